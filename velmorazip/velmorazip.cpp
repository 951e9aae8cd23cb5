#include "velmorazip.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include <zlib.h>

#include "winapi/winapi.h"

namespace velmora {

tm_zip DosTime(std::time_t mtime) {
  tm_zip z{};
  if (mtime == 0) return z;
  std::tm t{};
  if (!localtime_r(&mtime, &t)) return z;
  const int year = t.tm_year + 1900;
  if (year < 1980) {
    z.tm_year = 1980;
    z.tm_mday = 1;
    return z;
  }
  if (year > 2107) {
    z = tm_zip{58, 59, 23, 31, 11, 2107};
    return z;
  }
  z.tm_sec = static_cast<uInt>(t.tm_sec > 59 ? 59 : t.tm_sec);
  z.tm_min = static_cast<uInt>(t.tm_min);
  z.tm_hour = static_cast<uInt>(t.tm_hour);
  z.tm_mday = static_cast<uInt>(t.tm_mday);
  z.tm_mon = static_cast<uInt>(t.tm_mon);
  z.tm_year = static_cast<uInt>(year);
  return z;
}

unsigned PackThreads(std::FILE* err) {
  unsigned cores = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    cores = static_cast<unsigned>(CPU_COUNT(&set));
  else if (std::thread::hardware_concurrency() > 0)
    cores = std::thread::hardware_concurrency();
  cores = std::min(cores, kMaxPackThreads);
  const char* given = std::getenv("VELMORAZIP_THREADS");
  if (!given) return cores;
  char* end = nullptr;
  const unsigned long n = std::strtoul(given, &end, 10);
  if (*given >= '0' && *given <= '9' && end && *end == '\0' && n >= 1 && n <= kMaxPackThreads)
    return static_cast<unsigned>(n);
  std::fprintf(err, "VelmoraZip: VELMORAZIP_THREADS=%s is not a whole number from 1 to %u; using %u threads\n", given,
               kMaxPackThreads, cores);
  return cores;
}

namespace {

// minizip's stdio file functions with the archive's path taken through the path mapping.
voidpf ZCALLBACK OpenMapped(voidpf, const void* filename, int mode) {
  if (!filename) return nullptr;
  const char* how = nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    how = "rb";
  else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
    how = "r+b";
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
    how = "wb";
  return how ? win::OpenFile(static_cast<const char*>(filename), how) : nullptr;
}

// Opens a listed file for binary reading. Folders and other non-regular files count as
// files that cannot be opened (fopen on Linux would open a folder, and wait on a pipe).
std::FILE* OpenSource(const std::string& path, struct stat& st) {
  if (!win::IsFile(path)) return nullptr;
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return nullptr;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// An entry with a UTF-8 name is marked as made on NTFS (host 11, version 2.0): Info-ZIP's
// unzip takes the names of entries made on MS-DOS as OEM code page text whatever bit 11 says.
constexpr uLong kMadeByNtfs = (11u << 8) | 20u;

// What packing one listed file hands to the archive, in the order it happens: messages, the
// opening of the entry, its compressed data, and its end (or the stop).
struct Event {
  enum Kind { kText, kBegin, kData, kEnd, kPartial, kFail };
  explicit Event(Kind k, std::string b = std::string()) : kind(k), bytes(std::move(b)) {}
  Kind kind;
  std::string bytes;      // kText: the message; kData: compressed bytes
  std::time_t mtime = 0;  // kBegin
  uint64_t size = 0;      // kBegin: file size; kEnd, kPartial: bytes compressed
  uLong crc = 0;          // kEnd, kPartial
  uLong internalFa = 0;   // kBegin: 1 for text
};

// Takes a file's events; false when the run has stopped and the file need not go on.
class EventSink {
 public:
  virtual bool Put(Event&& e) = 0;

 protected:
  ~EventSink() = default;
};

// Raw deflate at level 5, window 15, memory level 8, default strategy: the stream minizip makes
// for an entry, so each entry's bytes do not depend on which thread made them.
struct Deflater {
  z_stream zs{};
  bool ok = false;
  Deflater() {
    ok = deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ok) deflateEnd(&zs);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

// Compresses `len` bytes (flush Z_FINISH at the end) into `chunk`, handing each full chunk on.
bool Compress(Deflater& d, const char* data, std::size_t len, int flush, std::string& chunk, std::size_t& used,
              EventSink& sink) {
  d.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  d.zs.avail_in = static_cast<uInt>(len);
  for (;;) {
    if (used == chunk.size()) {
      if (!sink.Put(Event(Event::kData, std::move(chunk)))) return false;
      chunk.assign(kOutputChunkBytes, '\0');
      used = 0;
    }
    d.zs.next_out = reinterpret_cast<Bytef*>(chunk.data() + used);
    d.zs.avail_out = static_cast<uInt>(chunk.size() - used);
    const int rc = deflate(&d.zs, flush);
    used = chunk.size() - d.zs.avail_out;
    if (rc == Z_STREAM_END) return true;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (flush == Z_NO_FLUSH && d.zs.avail_in == 0 && d.zs.avail_out > 0) return true;
  }
}

// The events of one entry from its opening on. The opening waits for the entry's first
// compressed bytes (or its end), since it carries what deflate found the data to be (text or
// binary, from the first block), which the central directory records; messages that come
// meanwhile wait with it, so the order stays that of the work.
class EntryEvents final : public EventSink {
 public:
  EntryEvents(EventSink& sink, const Deflater& d, Event begin) : sink_(sink), d_(d), begin_(std::move(begin)) {}
  bool Put(Event&& e) override {
    if (!begun_ && e.kind == Event::kText) {
      held_.push_back(std::move(e));
      return true;
    }
    if (!begun_ && !Begin()) return false;
    return sink_.Put(std::move(e));
  }

 private:
  bool Begin() {
    begun_ = true;
    begin_.internalFa = d_.zs.data_type == Z_TEXT ? 1 : 0;
    bool going = sink_.Put(std::move(begin_));
    for (Event& e : held_) going = going && sink_.Put(std::move(e));
    held_.clear();
    return going;
  }
  EventSink& sink_;
  const Deflater& d_;
  Event begin_;
  std::vector<Event> held_;
  bool begun_ = false;
};

// Reads and compresses one listed file into events. The messages and their order are those of
// reading the file block by block: the size line once it opens, a read message for each short
// read, and the stop when a read gets nothing before the end. The source file is opened and its
// first block read before the entry is opened, so a file that cannot be read leaves no entry.
void PackFile(const std::string& path, Deflater& d, char* buffer, EventSink& sink) {
  struct stat st {};
  std::FILE* src = OpenSource(path, st);
  if (!src) {
    sink.Put(Event(Event::kText, "error in opening " + path + " for reading\n"));
    sink.Put(Event(Event::kFail));
    return;
  }
  char line[64];
  std::snprintf(line, sizeof line, " is %lld bytes\n", static_cast<long long>(st.st_size));
  bool going = sink.Put(Event(Event::kText, "File : " + path + line));

  EventSink* to = &sink;
  auto readBlock = [&](bool& error) {
    std::size_t n = std::fread(buffer, 1, kCopyBufferSize, src);
    error = n < kCopyBufferSize && !std::feof(src);
    if (error) going = to->Put(Event(Event::kText, "error in reading " + path + "\n")) && going;
    return n;
  };
  bool error = false;
  std::size_t got = going ? readBlock(error) : 0;
  if (!going || (error && got == 0)) {
    std::fclose(src);
    sink.Put(Event(Event::kFail));
    return;
  }
  Event begin(Event::kBegin);
  begin.mtime = st.st_mtime;
  begin.size = static_cast<uint64_t>(st.st_size);
  deflateReset(&d.zs);
  EntryEvents entry(sink, d, std::move(begin));
  to = &entry;

  // A block of one or more bytes is compressed whether or not its read fell short; a read that
  // gets nothing ends the file: at its end the entry is closed, after an error the run stops.
  uLong crc = crc32(0, nullptr, 0);
  uint64_t total = 0;
  // A small file's output fits a chunk of its own size.
  const uLong bound = deflateBound(&d.zs, static_cast<uLong>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kOutputChunkBytes)));
  std::string chunk(std::min<std::size_t>(bound + 64, kOutputChunkBytes), '\0');
  std::size_t used = 0;
  while (going && got > 0) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
    total += got;
    going = Compress(d, buffer, got, Z_NO_FLUSH, chunk, used, entry);
    if (going) got = readBlock(error);
  }
  std::fclose(src);
  // The stream is finished either way: after a failed read the archive keeps what was read, as
  // an open entry that the archive's close completes.
  going = going && Compress(d, nullptr, 0, Z_FINISH, chunk, used, entry);
  chunk.resize(used);
  if (going && !chunk.empty()) going = entry.Put(Event(Event::kData, std::move(chunk)));
  if (!going) {
    sink.Put(Event(Event::kFail));
    return;
  }
  Event end(error ? Event::kPartial : Event::kEnd);
  end.crc = crc;
  end.size = total;
  entry.Put(std::move(end));
}

// Writes the events of the listed files, one file after the other in list order, into the
// archive with its messages; stops for good at the first file that fails.
class ArchiveWriter {
 public:
  ArchiveWriter(zipFile zf, std::FILE* out) : zf_(zf), out_(out) {}

  // False once the run has stopped (this event or an earlier one).
  bool Handle(const std::string& path, Event& e) {
    if (stopped_) return false;
    switch (e.kind) {
      case Event::kText:
        std::fputs(e.bytes.c_str(), out_);
        return true;
      case Event::kBegin: {
        zip_fileinfo info{};
        info.tmz_date = DosTime(e.mtime);
        info.internal_fa = e.internalFa;
        bool utf8 = false;
        const std::string name = StoredName(EntryName(path), utf8);
        const int zip64 = NeedsZip64(e.size) ? 1 : 0;
        if (zipOpenNewFileInZip4_64(zf_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    kDeflateLevel, 1 /* raw: compressed here */, -MAX_WBITS, 8,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, utf8 ? kMadeByNtfs : 0 /* MS-DOS */,
                                    utf8 ? kUtf8NameFlag : 0, zip64) != ZIP_OK) {
          std::fprintf(out_, "error in opening %s in zipfile\n", path.c_str());
          return Stop();
        }
        open_ = true;
        return true;
      }
      case Event::kData:
        if (zipWriteInFileInZip(zf_, e.bytes.data(), static_cast<unsigned>(e.bytes.size())) != ZIP_OK) {
          std::fprintf(out_, "error in writing %s in the zipfile\n", path.c_str());
          return Stop();
        }
        return true;
      case Event::kEnd:
        open_ = false;
        if (zipCloseFileInZipRaw64(zf_, e.size, e.crc) != ZIP_OK) {
          std::fprintf(out_, "error in closing %s in the zipfile\n", path.c_str());
          return Stop();
        }
        ++packed_;
        return true;
      case Event::kPartial:
        partial_ = e;
        return Stop();
      case Event::kFail:
        return Stop();
    }
    return Stop();
  }

  // Closes the archive, with an entry left open by a failed read completed first.
  bool Close() {
    bool ok = true;
    if (open_ && partial_.kind == Event::kPartial)
      ok = zipCloseFileInZipRaw64(zf_, partial_.size, partial_.crc) == ZIP_OK;
    return zipClose(zf_, nullptr) == ZIP_OK && ok;
  }

  bool stopped() const { return stopped_; }
  std::size_t packed() const { return packed_; }

 private:
  bool Stop() {
    stopped_ = true;
    return false;
  }
  zipFile zf_;
  std::FILE* out_;
  bool stopped_ = false, open_ = false;
  Event partial_{Event(Event::kFail)};
  std::size_t packed_ = 0;
};

// One thread: each file's events go straight into the archive.
void PackSerial(const std::vector<const std::string*>& files, ArchiveWriter& writer, char* buffer) {
  struct Direct final : EventSink {
    ArchiveWriter& w;
    const std::string* path = nullptr;
    explicit Direct(ArchiveWriter& writer) : w(writer) {}
    bool Put(Event&& e) override { return w.Handle(*path, e); }
  } sink(writer);
  Deflater d;
  for (const std::string* path : files) {
    if (writer.stopped()) break;
    sink.path = path;
    if (!d.ok) {
      Event fail(Event::kFail);
      writer.Handle(*path, fail);
      break;
    }
    PackFile(*path, d, buffer, sink);
  }
}

// Several threads compress files ahead of the one being written; this thread writes them in
// list order. File k goes into slot k % slots once file k - slots is written. A file's events
// reach its slot a chunk of compressed data at a time (a small file's all at once).
class ParallelPacker {
 public:
  ParallelPacker(const std::vector<const std::string*>& files, ArchiveWriter& writer, unsigned threads)
      : files_(files), writer_(writer), slots_(std::size_t{threads} * kEntriesInFlightPerThread) {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
  }

  void Run() {
    bool going = true;
    for (std::size_t k = 0; going && k < files_.size(); ++k) {
      Slot& slot = slots_[k % slots_.size()];
      bool done = false;
      while (going && !done) {
        std::vector<Event> events;
        {
          std::unique_lock<std::mutex> lock(m_);
          writerWaiting_ = true;
          writerCv_.wait(lock, [&] { return !slot.events.empty() || slot.done; });
          writerWaiting_ = false;
          events.swap(slot.events);
          slot.held = 0;
          done = slot.done;
          if (slot.waiting) slot.cv.notify_one();
        }
        for (Event& e : events)
          if (!(going = writer_.Handle(*files_[k], e))) break;
      }
      // A thread may be waiting for a file to take.
      std::lock_guard<std::mutex> lock(m_);
      if (!going) break;
      slot.done = false;
      ++head_;
      if (takersWaiting_ > 0) takeCv_.notify_one();
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      takeCv_.notify_all();
      for (Slot& slot : slots_) slot.cv.notify_all();
    }
    for (std::thread& t : workers_) t.join();
  }

 private:
  struct Slot {
    std::vector<Event> events;
    std::size_t held = 0;        // compressed bytes waiting
    bool done = false;           // the file has handed over its last event
    bool waiting = false;        // its thread waits for room or for its turn
    std::condition_variable cv;  // ... here
  };

  // Gathers a file's events and hands them to its slot with each chunk of data and at the end;
  // it waits while its slot holds kHeldOutputBytes or more (until its turn comes, for a file
  // ahead of the one being written, or until the writer catches up).
  class SlotSink final : public EventSink {
   public:
    SlotSink(ParallelPacker& packer, std::size_t file) : p_(packer), k_(file) {}
    bool Put(Event&& e) override {
      const bool data = e.kind == Event::kData;
      bytes_ += e.bytes.size();
      batch_.push_back(std::move(e));
      return !data || Hand(false);
    }
    // Hands over what is gathered; with `last` the file is done. False once the run stopped.
    bool Hand(bool last) {
      std::unique_lock<std::mutex> lock(p_.m_);
      Slot& slot = p_.slots_[k_ % p_.slots_.size()];
      auto mayPut = [&] { return p_.stop_ || slot.held < kHeldOutputBytes; };
      if (!mayPut()) {
        slot.waiting = true;
        slot.cv.wait(lock, mayPut);
        slot.waiting = false;
      }
      if (!p_.stop_) {
        slot.held += bytes_;
        if (slot.events.empty())
          slot.events.swap(batch_);
        else
          for (Event& e : batch_) slot.events.push_back(std::move(e));
      }
      batch_.clear();
      bytes_ = 0;
      if (last) slot.done = true;
      if (k_ == p_.head_ && p_.writerWaiting_) p_.writerCv_.notify_one();
      return !p_.stop_;
    }

   private:
    ParallelPacker& p_;
    std::size_t k_;
    std::vector<Event> batch_;
    std::size_t bytes_ = 0;
  };

  void Work() {
    Deflater d;
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> lock(m_);
        auto mayTake = [&] { return stop_ || next_ >= files_.size() || next_ < head_ + slots_.size(); };
        if (!mayTake()) {
          ++takersWaiting_;
          takeCv_.wait(lock, mayTake);
          --takersWaiting_;
        }
        if (stop_ || next_ >= files_.size()) return;
        k = next_++;
      }
      SlotSink sink(*this, k);
      if (d.ok)
        PackFile(*files_[k], d, buffer.data(), sink);
      else
        sink.Put(Event(Event::kFail));
      sink.Hand(true);
    }
  }

  const std::vector<const std::string*>& files_;
  ArchiveWriter& writer_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable writerCv_, takeCv_;
  std::size_t head_ = 0, next_ = 0;
  unsigned takersWaiting_ = 0;
  bool writerWaiting_ = false, stop_ = false;
};

// An empty file of this run's own in the archive's folder, named after the archive; its Linux
// path, or empty when the folder cannot take it. It gets the mode a new archive would get.
std::string CreateTempBeside(const std::string& archive) {
  const std::string target = win::MapPath(archive);
  if (target.empty()) return {};
  std::string folder = ".", base = target;
  const std::size_t slash = target.find_last_of('/');
  if (slash != std::string::npos) {
    folder = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  std::string path = folder + "/." + base + ".XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return path;
}

}  // namespace

int Run(int argc, const char* const* argv, std::FILE* out, bool& packed) {
  packed = false;
  std::fprintf(out, "Velmora Zip Utility v.1.0\n");
  if (argc < 3) {
    std::fprintf(out, "USAGE: VelmoraZip.exe [zip file path] [path to filelist]");
    return 0;
  }
  const char* listPath = argv[2];
  std::vector<std::string> entries;
  if (!ReadZipFileList(listPath, entries)) {
    std::fprintf(out, "Error opening %s\n", listPath);
    return 1;
  }
  // A list of options alone names no file either.
  bool namesAFile = false;
  for (const std::string& e : entries) namesAFile = namesAFile || !IsOptionEntry(e);
  if (!namesAFile) {
    std::fprintf(out, "error: no files listed in %s\n", listPath);
    return 1;
  }
  char* buffer = static_cast<char*>(std::malloc(kCopyBufferSize));
  if (!buffer) {
    std::fprintf(out, "Error allocating memory\n");
    return -104;
  }

  const std::string archive = ArchivePath(argv[1]);
  const std::string temp = CreateTempBeside(archive);
  zlib_filefunc64_def io;
  fill_fopen64_filefunc(&io);
  io.zopen64_file = OpenMapped;
  zipFile zf = temp.empty() ? nullptr : zipOpen2_64(temp.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (zf)
    std::fprintf(out, "creating %s\n", archive.c_str());
  else
    std::fprintf(out, "error opening %s\n", archive.c_str());

  bool failed = zf == nullptr;
  std::size_t packedEntries = 0;
  bool closed = false;
  if (zf) {
    std::vector<const std::string*> files;
    for (const std::string& e : entries)
      if (!IsOptionEntry(e)) files.push_back(&e);
    ArchiveWriter writer(zf, out);
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(PackThreads(stderr), files.size()));
    if (threads <= 1)
      PackSerial(files, writer, buffer);
    else
      ParallelPacker(files, writer, threads).Run();
    failed = writer.stopped();
    packedEntries = writer.packed();
    closed = writer.Close();
  }
  // Only an archive with at least one entry replaces the one that may be there already.
  if (closed && packedEntries > 0) closed = std::rename(temp.c_str(), win::MapPath(archive).c_str()) == 0;
  if (!closed) std::fprintf(out, "error in closing %s\n", archive.c_str());
  if (!temp.empty()) ::unlink(temp.c_str());   // gone already when it was renamed
  std::fflush(out);
  packed = true;
  std::free(buffer);
  return failed || !closed || packedEntries == 0 ? kPackingFailed : 0;
}

}  // namespace velmora
