// Windows path texts mapped to Linux paths, and the file and folder calls that go through the
// mapping. Windows semantics kept here: names match without regard to case, a read-only file
// can be neither written nor deleted, a move or a "fail if exists" copy never replaces a file.
#include "winapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace win {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool HasHighBytes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Path and pattern texts are Windows-1252; a text that is valid UTF-8 with non-ASCII bytes
// came from a Linux shell or file system and is taken as UTF-8.
bool TextIsUtf8(std::string_view s) { return HasHighBytes(s) && IsValidUtf8(s); }
std::string PathTextToUtf8(std::string_view s) { return TextIsUtf8(s) ? std::string(s) : Cp1252ToUtf8(s); }

// A UTF-8 file name folded for comparison: the 1252 letters by the 1252 rules.
std::wstring FoldName(std::string_view utf8) {
  std::wstring w = Utf8ToWide(utf8);
  std::string b = Narrow(w);
  for (size_t i = 0; i < w.size(); ++i)
    if (b[i] != '?' || w[i] == L'?') w[i] = Widen(std::string(1, ToLower1252(b[i])))[0];
  return w;
}

// The names in a folder; with `types`, the kind of each as the folder gives it (DT_UNKNOWN when
// it does not).
std::vector<std::string> ListNames(const std::string& folder, std::vector<unsigned char>* types = nullptr) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
    if (types) types->push_back(e->d_type);
  }
  closedir(d);
  return names;
}

// Sorted as Windows lists: without regard to case, exact bytes to break ties.
bool NameLess(std::string_view a, std::string_view b) {
  int c = CompareNoCase(a, b);
  return c != 0 ? c < 0 : a < b;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

struct Split {
  std::string root;                     // "" for a relative path, else a Linux folder
  bool drive = false;                   // root is a drive's folder (made on first use)
  std::vector<std::string> components;  // UTF-8, "." and ".." resolved where possible
};

Split SplitPath(std::string_view text) {
  Split sp;
  size_t pos = 0;
  if (!text.empty() && text[0] == '/') {
    sp.root = "/";
    pos = 1;
  } else if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    sp.root = Prefix() + "/drive_" + static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    sp.drive = true;
    pos = 2;
  } else if (text.size() >= 2 && text[0] == '\\' && IsSep(text[1])) {
    sp.root = Prefix() + "/unc";
    pos = 2;
  } else if (!text.empty() && text[0] == '\\') {
    return SplitPath("C:" + std::string(text));
    pos = 1;
  }
  const bool absolute = !sp.root.empty();
  while (pos <= text.size()) {
    size_t end = pos;
    while (end < text.size() && !IsSep(text[end])) ++end;
    std::string comp(text.substr(pos, end - pos));
    pos = end + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!sp.components.empty() && sp.components.back() != "..")
        sp.components.pop_back();
      else if (!absolute)
        sp.components.push_back(comp);  // above the current folder
      continue;                          // above a root: stays at the root
    }
    sp.components.push_back(PathTextToUtf8(comp));
  }
  return sp;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Reading a folder costs about as much per this many bytes of its size as one look-up of a
// name that is not there.
constexpr uint64_t kLookupBytes = 768;
constexpr size_t kMaxLetters = 12;

// What a name is matched by: an ASCII name by its ASCII lower case (it can match only an ASCII
// entry), any other by its 1252 folding behind a '/', which no file name holds.
std::string MatchKey(std::string_view utf8) {
  if (!HasHighBytes(utf8)) {
    std::string key(utf8);
    for (char& c : key) c = AsciiLower(c);
    return key;
  }
  return "/" + WideToUtf8(FoldName(utf8));
}

// Folders larger than one block keep an index of their names between look-ups, so that placing
// many new files into one folder does not read the whole folder for each of them.
constexpr off_t kIndexedFolderBytes = 8192;
constexpr size_t kMaxIndexedFolders = 8;

// The names of large folders by match key, kept true by inotify: the index is built after its
// watch is set, and every event (made here or by any other process) is applied before a look-up,
// in order, so an entry made or removed before the look-up is seen as a read of the folder would
// see it. A folder replaced under its path (other device or inode), an overflow of the event
// queue, or a watch that cannot be set drop the index; without inotify every look-up reads the
// folder as before.
class FolderIndexes {
 public:
  // Whether `folder` has an index now (it may still be dropped at its next look-up).
  bool Holds(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_);
    return indexes_.count(folder) != 0;
  }

  // 1 with the match in `hit` (the name as spelled when it is there), 0 when nothing matches, -1
  // when there is no index to answer.
  int Find(const std::string& folder, const struct stat& st, const std::string& name, std::string& hit) {
    std::lock_guard<std::mutex> lock(m_);
    if (fd_ == -2) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return -1;
    Drain();
    auto it = indexes_.find(folder);
    if (it != indexes_.end() && (it->second.dev != st.st_dev || it->second.ino != st.st_ino)) {
      Drop(it);
      it = indexes_.end();
    }
    if (it == indexes_.end()) {
      if (indexes_.size() >= kMaxIndexedFolders) Drop(indexes_.begin());
      const int wd = inotify_add_watch(fd_, folder.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK);
      if (wd < 0) return -1;
      Index index;
      index.dev = st.st_dev;
      index.ino = st.st_ino;
      index.wd = wd;
      for (const std::string& n : ListNames(folder)) index.names[MatchKey(n)].push_back(n);
      folderOf_[wd] = folder;
      it = indexes_.emplace(folder, std::move(index)).first;
      Drain();   // what changed while the folder was read
      it = indexes_.find(folder);
      if (it == indexes_.end()) return -1;
    }
    const auto match = it->second.names.find(MatchKey(name));
    if (match == it->second.names.end() || match->second.empty()) return 0;
    if (std::find(match->second.begin(), match->second.end(), name) != match->second.end()) {
      hit = name;
      return 1;
    }
    hit = *std::min_element(match->second.begin(), match->second.end(),
                            [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    return 1;
  }

 private:
  struct Index {
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;
    std::unordered_map<std::string, std::vector<std::string>> names;   // match key -> entries
  };
  using Indexes = std::unordered_map<std::string, Index>;

  void Drop(Indexes::iterator it) {
    inotify_rm_watch(fd_, it->second.wd);
    folderOf_.erase(it->second.wd);
    indexes_.erase(it);
  }

  void Drain() {
    alignas(inotify_event) char buf[65536];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      // A read that left room for the largest event took every event queued: no second read.
      const bool drained = sizeof buf - static_cast<size_t>(n) >= sizeof(inotify_event) + NAME_MAX + 1;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
          while (!indexes_.empty()) Drop(indexes_.begin());
          continue;
        }
        const auto f = folderOf_.find(e->wd);
        if (f == folderOf_.end()) continue;
        const auto it = indexes_.find(f->second);
        if (it == indexes_.end()) continue;
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          Drop(it);
          continue;
        }
        if (e->len == 0) continue;
        const std::string entry(e->name);
        std::vector<std::string>& same = it->second.names[MatchKey(entry)];
        const auto had = std::find(same.begin(), same.end(), entry);
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
          if (had == same.end()) same.push_back(entry);
        } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
          if (had != same.end()) same.erase(had);
        }
      }
      if (drained) return;
    }
  }

  std::mutex m_;
  int fd_ = -2;   // the inotify descriptor; -2 before first use, -1 when there is none
  Indexes indexes_;
  std::unordered_map<int, std::string> folderOf_;
};

FolderIndexes& Indexes() {
  static FolderIndexes* indexes = new FolderIndexes();   // never destroyed: used up to the end
  return *indexes;
}

// The entry of `folder` that matches `name` without regard to case: `name` itself when it is
// there as spelled, else the first in Windows order when several match; false when none does.
// An ASCII name can match only an ASCII entry of the same length (the 1252 rules never fold a
// letter outside ASCII into it), that is one of its spellings: in a large folder those are
// looked up one by one, which costs the same however many entries the folder holds; otherwise
// the folder is read entry by entry, most passed over on their length alone, keeping only the
// best match so far. Any other name compares by the 1252 rules, against entries with bytes
// above ASCII only. `folderStat`, when the caller has it (an lstat of the folder), lets a large
// folder's index answer without opening the folder.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& hit,
                const struct stat* folderStat = nullptr) {
  if (folderStat && S_ISDIR(folderStat->st_mode) && folderStat->st_size >= kIndexedFolderBytes) {
    const int indexed = Indexes().Find(folder.empty() ? "." : folder, *folderStat, name, hit);
    if (indexed >= 0) return indexed == 1;
  }
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false, exact = false;
  auto offer = [&](std::string_view n) {
    if (exact) return;
    exact = n == name;
    if (!found || exact || NameLess(n, hit)) hit.assign(n);
    found = true;
  };
  const bool asciiWant = !HasHighBytes(name);
  std::string lowered;
  std::wstring folded;
  if (asciiWant) {
    lowered = name;
    for (char& c : lowered) c = AsciiLower(c);
  } else {
    folded = FoldName(name);
  }
  struct stat st;
  const bool statted = fstat(fd, &st) == 0;
  if (statted && st.st_size >= kIndexedFolderBytes) {
    const int indexed = Indexes().Find(folder.empty() ? "." : folder, st, name, hit);
    if (indexed >= 0) {
      close(fd);
      return indexed == 1;
    }
  }
  std::vector<size_t> letters;
  for (size_t k = 0; asciiWant && k < lowered.size(); ++k)
    if (lowered[k] >= 'a' && lowered[k] <= 'z') letters.push_back(k);
  if (asciiWant && letters.size() <= kMaxLetters && statted &&
      (uint64_t{1} << letters.size()) * kLookupBytes < static_cast<uint64_t>(st.st_size)) {
    std::string spelling = lowered;
    for (uint64_t mask = 0; mask < (uint64_t{1} << letters.size()); ++mask) {
      for (size_t b = 0; b < letters.size(); ++b)
        spelling[letters[b]] = static_cast<char>(lowered[letters[b]] - ((mask >> b & 1) ? 32 : 0));
      if (fstatat(fd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) offer(spelling);
    }
    close(fd);
    return found;
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return false;
  }
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    const size_t len = std::strlen(n);
    bool same;
    if (asciiWant) {
      same = len == lowered.size();
      for (size_t k = 0; same && k < len; ++k) same = AsciiLower(n[k]) == lowered[k];
    } else {
      const std::string_view nv(n, len);
      same = HasHighBytes(nv) && FoldName(nv) == folded;
    }
    if (same) offer(std::string_view(n, len));
  }
  closedir(d);
  return found;
}

std::string JoinAll(const Split& sp, size_t count) {
  std::string out = sp.root;
  for (size_t i = 0; i < count; ++i) out = Join(out, sp.components[i]);
  return out;
}

// Joins the components onto the root, each existing one spelled as it is on disk.
// `wholeMissing`: the whole path as spelled needs no look-up here (the caller's lstat of it has
// just failed, or its folder's index answers for its last name). `missing`, when given, says that
// the result is known not to exist (its last name, or a folder above it, was not found), so that
// the caller need not look it up again.
std::string Resolve(const Split& sp, size_t count, bool wholeMissing = false, bool* missing = nullptr) {
  std::string out = sp.root;
  size_t first = 0;
  bool lastMissing = false;
  struct stat st, parentSt;
  if (missing) *missing = false;
  // Most paths exist as spelled, or all of them but the last name (a file about to be made):
  // one look-up of each settles that without a look-up per component. Neither changes the
  // result: a name found as spelled is the one taken.
  if (count > 0 && !wholeMissing) {
    std::string whole = JoinAll(sp, count);
    if (lstat(whole.c_str(), &st) == 0) return whole;
  }
  if (count > 1) {
    std::string parent = JoinAll(sp, count - 1);
    if (lstat(parent.c_str(), &parentSt) == 0) {
      out = std::move(parent);
      first = count - 1;
      lastMissing = true;
    }
  }
  // A drive's root always exists on Windows; its folder is made on first use. A path found
  // below it has shown that it is there.
  if (sp.drive && !lastMissing && stat(sp.root.c_str(), &st) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(sp.root, ec);
  }
  bool parentExists = true;
  for (size_t i = first; i < count; ++i) {
    const std::string& comp = sp.components[i];
    std::string name = comp;
    if (parentExists && comp != "..") {
      const bool last = i + 1 == count && lastMissing;
      if (last || lstat(Join(out, comp).c_str(), &st) != 0) {
        std::string hit;
        if (FindNoCase(out, comp, hit, last ? &parentSt : nullptr))
          name = std::move(hit);
        else
          parentExists = false;  // nothing below a missing entry can exist
      }
    }
    out = Join(out, name);
  }
  if (missing) *missing = !parentExists;
  if (out.empty()) out = ".";
  return out;
}

std::string CutAtNul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

// Whether the folder of the path's last name has an index. A name about to be made there (so most
// likely missing) then needs only the folder's look-up: the index names it as spelled when it is
// there, without a failed look-up of its own.
bool InIndexedFolder(const Split& sp) {
  const size_t count = sp.components.size();
  return count > 1 && Indexes().Holds(JoinAll(sp, count - 1));
}

// The mapped path of an entry that exists as spelled, with its stat (lstat when `link`), found by
// one look-up: what MapPath would give, since it takes a path found as spelled as it is. Empty
// when the path is not there as spelled (MapPath then matches its names without regard to case).
std::string MapAsSpelled(std::string_view path, struct stat& st, bool link) {
  std::string text = CutAtNul(path);
  if (text.empty()) return {};
  const Split sp = SplitPath(text);
  if (sp.components.empty()) return {};
  std::string whole = JoinAll(sp, sp.components.size());
  if ((link ? lstat(whole.c_str(), &st) : stat(whole.c_str(), &st)) != 0) return {};
  return whole;
}

bool StatPath(std::string_view path, struct stat& st) {
  if (!MapAsSpelled(path, st, false).empty()) return true;
  std::string p = MapPath(path);
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

bool ReadOnlyMode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// The mapped folder of a path and its last component as given (for a new name or a rename
// that changes only the case).
bool MapParentAndName(std::string_view path, std::string& parent, std::string& name) {
  Split sp = SplitPath(CutAtNul(path));
  if (sp.components.empty() || sp.components.back() == "..") return false;
  name = sp.components.back();
  parent = Resolve(sp, sp.components.size() - 1);
  return true;
}

// The process's file-creation mask, read once from /proc (nothing here changes it). Reading it
// with umask() would set it for a moment under other threads' feet; when /proc does not say, the
// whole mask is assumed, so that every copy sets its mode afterwards.
mode_t CreationMask() {
  static const mode_t mask = [] {
    mode_t m = 0777;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value = 0;
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          m = static_cast<mode_t>(value & 0777);
          break;
        }
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

// Copies src to dst with its attributes and last write time, as Windows does. A target that is
// not there is written in place, made exclusively (so nothing that appears meanwhile is
// overwritten) and removed again when the copy fails. A target that is there is replaced by a
// temporary file written beside it and renamed into place, so a failed copy leaves the old file.
// `in` is the source opened for reading, `st` its stat; it is closed here.
bool CopyContents(int in, const struct stat& st, const std::string& dst, bool failIfExists, bool targetExists,
                  bool keepTimes = true) {
  std::string tmp;  // empty while writing the target itself
  int out = -1;
  // A new target made with the source's mode when the file-creation mask leaves it whole, so
  // that it needs no change of mode afterwards.
  const mode_t mode = st.st_mode & 07777;
  const bool madeWithMode = !targetExists && (mode & ~0777) == 0 && (mode & CreationMask()) == 0;
  if (!targetExists) {
    out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, madeWithMode ? mode : 0600);
    if (out < 0 && (errno != EEXIST || failIfExists)) {
      close(in);
      return false;
    }
  }
  if (out < 0) {
    std::string dir = dst.substr(0, dst.rfind('/') == std::string::npos ? 0 : dst.rfind('/') + 1);
    tmp = dir + ".cvcopy.XXXXXX";
    out = mkstemp(tmp.data());
    if (out < 0) {
      close(in);
      return false;
    }
  }
  bool ok = true;
  // The size the source had when it was opened is copied inside the kernel; a file system that
  // cannot copy so, and a file that tells no size, is read and written through a buffer.
  off_t copied = 0;
  bool buffered = st.st_size == 0;
  while (copied < st.st_size) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(st.st_size - copied), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                                 errno == EBADF || errno == EPERM)) {
      buffered = true;
      break;
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    copied += n;
  }
  char buf[1 << 16];
  for (; buffered;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  if (ok && !(madeWithMode && out >= 0 && tmp.empty())) ok = fchmod(out, mode) == 0;
  if (ok && keepTimes) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0;
  }
  struct stat made;
  const bool madeKnown = tmp.empty() && !ok && fstat(out, &made) == 0;
  if (close(out) != 0) ok = false;
  if (tmp.empty()) {
    // Removed only while the name is still the file made here.
    struct stat now;
    if (!ok && madeKnown && lstat(dst.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
      unlink(dst.c_str());
    return ok;
  }
  if (ok) {
    if (failIfExists) {
      ok = link(tmp.c_str(), dst.c_str()) == 0;  // never replaces an existing file
      unlink(tmp.c_str());
    } else {
      ok = rename(tmp.c_str(), dst.c_str()) == 0;
    }
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// The regular file at `path` opened for reading, with its stat; -1 when it cannot be opened or
// is not a regular file. Opened without waiting, so that a pipe in its place cannot block.
int OpenRegular(const std::string& path, struct stat& st) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

std::string Prefix() {
  const char* p = std::getenv("CORVANE_PREFIX");
  std::string prefix;
  if (p && *p) {
    prefix = p;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    prefix = std::string(home) + "/.corvane";
  }
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

std::string MapPath(std::string_view winPath) {
  std::string text = CutAtNul(winPath);
  if (text.empty()) return {};
  Split sp = SplitPath(text);
  return Resolve(sp, sp.components.size());
}

bool Exists(std::string_view path) {
  struct stat st;
  return StatPath(path, st);
}

bool IsFolder(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsFile(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

// The file calls below leave errno saying why when they refuse, as the system calls do, also
// where the refusal is their own (a folder where a file is asked for, a read-only file).

bool CreateFolder(std::string_view path) {
  std::string p = MapPath(path);
  if (p.empty()) return errno = ENOENT, false;
  if (mkdir(p.c_str(), 0777) == 0) return true;
  struct stat st;
  if (errno != EEXIST) return false;
  if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = EEXIST;  // a file in the way
  return false;
}

bool CreateFolderTree(std::string_view path) {
  std::string p = MapPath(path);
  if (p.empty()) return errno = ENOENT, false;
  struct stat st;
  if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;   // there already: one look-up
  int refused = 0;  // the last level's refusal other than "exists"
  for (size_t i = 1; i <= p.size(); ++i) {
    if ((i == p.size() || p[i] == '/') && mkdir(p.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST)
      refused = errno;
  }
  if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = refused != 0 ? refused : ENOTDIR;
  return false;
}

bool RemoveFolder(std::string_view path) {
  std::string p = MapPath(path);
  if (p.empty()) return errno = ENOENT, false;
  return rmdir(p.c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  struct stat st;
  std::string p = MapAsSpelled(path, st, true);
  if (p.empty() && ((p = MapPath(path)).empty() || lstat(p.c_str(), &st) != 0)) {
    if (p.empty()) errno = ENOENT;
    return false;
  }
  if (S_ISDIR(st.st_mode)) return errno = EISDIR, false;
  if (S_ISREG(st.st_mode) && ReadOnlyMode(st)) return errno = EACCES, false;  // access denied, as on Windows
  return unlink(p.c_str()) == 0;
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists, bool keepTimes) {
  // The source is opened as spelled when it is there so (one look-up gives the file and its
  // stat), else by its mapped path; a target whose mapping found it missing is not looked up
  // again.
  struct stat ss, ds;
  int in = -1;
  {
    const std::string text = CutAtNul(from);
    if (text.empty()) return errno = ENOENT, false;
    const Split sp = SplitPath(text);
    if (sp.components.empty()) return errno = ENOENT, false;
    in = OpenRegular(JoinAll(sp, sp.components.size()), ss);
    if (in < 0 && errno != ENOENT && errno != ENOTDIR) return false;
    if (in < 0) {
      const std::string src = Resolve(sp, sp.components.size(), true);
      if (src.empty() || (in = OpenRegular(src, ss)) < 0) return false;
    }
  }
  bool dstMissing = false;
  std::string dst;
  if (const std::string text = CutAtNul(to); !text.empty()) {
    const Split sp = SplitPath(text);
    dst = Resolve(sp, sp.components.size(), InIndexedFolder(sp), &dstMissing);
  }
  bool targetExists = false;
  if (!dst.empty()) targetExists = !dstMissing && stat(dst.c_str(), &ds) == 0;
  if (dst.empty() || (targetExists && (failIfExists || !S_ISREG(ds.st_mode) || ReadOnlyMode(ds) ||
                                       (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino)))) {
    close(in);  // no target, or one that may not be replaced (read-only, or the source itself)
    // errno says why, for the caller's message.
    errno = dst.empty() ? ENOENT
            : failIfExists ? EEXIST
            : !S_ISREG(ds.st_mode) ? EISDIR
            : ReadOnlyMode(ds) ? EACCES
            : EINVAL;
    return false;
  }
  return CopyContents(in, ss, dst, failIfExists, targetExists, keepTimes);
}

bool MoveFile(std::string_view from, std::string_view to) {
  std::string src = MapPath(from), parent, name;
  struct stat ss, ds;
  if (src.empty()) return errno = ENOENT, false;
  if (lstat(src.c_str(), &ss) != 0) return false;
  if (!MapParentAndName(to, parent, name)) return errno = EINVAL, false;
  std::string dst = MapPath(to);
  if (lstat(dst.c_str(), &ds) == 0) {
    // Only a change of case of the same entry may land on an existing name.
    if (ds.st_dev != ss.st_dev || ds.st_ino != ss.st_ino) return errno = EEXIST, false;
    dst = Join(parent, name);
    if (dst == src) return true;
    return rename(src.c_str(), dst.c_str()) == 0;
  }
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {  // file system without no-replace renames
    if (lstat(dst.c_str(), &ds) == 0) return errno = EEXIST, false;
    if (rename(src.c_str(), dst.c_str()) == 0) return true;
  }
  if (errno != EXDEV) return false;
  // Another file system: copy, then remove the original only when the copy is complete.
  namespace fs = std::filesystem;
  std::error_code ec;
  if (S_ISDIR(ss.st_mode)) {
    fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      const int why = ec.value();
      fs::remove_all(dst, ec);
      errno = why;
      return false;
    }
    fs::remove_all(src, ec);
    return true;
  }
  const int in = OpenRegular(src, ss);
  if (in < 0 || !CopyContents(in, ss, dst, true, false)) return false;
  return unlink(src.c_str()) == 0;
}

int64_t FileSize(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st)) return -1;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

bool IsReadOnly(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && ReadOnlyMode(st);
}

bool SetReadOnly(std::string_view path, bool readOnly) {
  struct stat st;
  std::string p = MapAsSpelled(path, st, false);
  if (p.empty() && ((p = MapPath(path)).empty() || stat(p.c_str(), &st) != 0)) {
    if (p.empty()) errno = ENOENT;
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return chmod(p.c_str(), mode) == 0;
}

std::time_t FileTime(std::string_view path) {
  struct stat st;
  return StatPath(path, st) ? st.st_mtime : 0;
}

namespace {

// fopen of a mapped path with the mode letters in `known` kept (Windows-only flags such as "t",
// "c", "n" and ",ccs=..." are dropped); a folder, or a read-only file opened to write, is refused.
// `found` is the path's stat when the caller has it already.
std::FILE* OpenMappedWith(const std::string& p, const char* mode, const char* known,
                          const struct stat* found = nullptr, bool missing = false) {
  if (p.empty() || !mode) return errno = p.empty() ? ENOENT : EINVAL, nullptr;
  std::string m;
  for (const char* c = mode; *c && *c != ','; ++c)
    if (std::strchr(known, *c)) m += *c;
  if (m.empty()) return errno = EINVAL, nullptr;
  bool writes = m.find_first_of("wa+") != std::string::npos;
  struct stat st;
  if (found) st = *found;
  if (found || (!missing && stat(p.c_str(), &st) == 0)) {
    if (S_ISDIR(st.st_mode) || (writes && ReadOnlyMode(st))) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return nullptr;
    }
  }
  return std::fopen(p.c_str(), m.c_str());
}

}  // namespace

std::FILE* OpenFile(std::string_view path, const char* mode) {
  // One lstat settles a path there as spelled (a link is followed by a stat); one that is not
  // is matched without regard to case, and a new name is opened without a look-up of its own.
  // A file opened to be written anew in a folder with an index is settled by the folder's
  // look-up and its index instead.
  const std::string text = CutAtNul(path);
  if (text.empty()) return errno = ENOENT, nullptr;
  const Split sp = SplitPath(text);
  if (sp.components.empty()) return OpenMappedWith(MapPath(path), mode, "rwa+bx");
  const size_t count = sp.components.size();
  const bool indexed = mode && mode[0] == 'w' && InIndexedFolder(sp);
  std::string p;
  if (!indexed) {
    struct stat st;
    p = JoinAll(sp, count);
    if (lstat(p.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return OpenMappedWith(p, mode, "rwa+bx", &st);
      if (stat(p.c_str(), &st) == 0) return OpenMappedWith(p, mode, "rwa+bx", &st);
      return OpenMappedWith(p, mode, "rwa+bx");
    }
  }
  bool missing = false;
  p = Resolve(sp, count, true, &missing);
  if (!missing) return OpenMappedWith(p, mode, "rwa+bx");
  return OpenMappedWith(p, mode, "rwa+bx", nullptr, true);
}

std::FILE* OpenMappedFile(const std::string& mapped, const char* mode) {
  return OpenMappedWith(mapped, mode, "rwa+bxe");
}

std::FILE* OpenPrivateFile(std::string_view path, const char* mode) {
  const std::string real = MapPath(path);
  const bool writes = mode && mode[0] == 'w';
  if (real.empty() || !mode || (!writes && mode[0] != 'r')) return nullptr;
  const int fd = writes ? open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                        : open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, writes ? "wb" : "rb");
  if (!f) close(fd);
  return f;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Trailing ".*" may match nothing ("*.*" and "a.*" match "a"); a trailing "." matches a
  // name without an extension ("*." matches "a").
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      WildcardMatch(pattern.substr(0, pattern.size() - 2), name))
    return true;
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string_view::npos &&
      pattern.find_first_not_of('.') != std::string_view::npos)
    pattern.remove_suffix(1);
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || ToLower1252(pattern[p]) == ToLower1252(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// A listing's folder (as on disk) and the name pattern of its last component (empty: nothing
// to list).
struct ListingOf {
  std::string folder;
  std::string namePattern;
};

ListingOf SplitListing(std::string_view pattern) {
  std::string text = CutAtNul(pattern);
  size_t cut = text.find_last_of("\\/");
  std::string folderText, namePattern;
  if (cut != std::string::npos) {
    folderText = text.substr(0, cut + 1);
    namePattern = text.substr(cut + 1);
  } else if (text.size() >= 2 && text[1] == ':') {
    folderText = text.substr(0, 2);
    namePattern = text.substr(2);
  } else {
    namePattern = text;
  }
  if (namePattern.empty()) return {};
  if (TextIsUtf8(text)) namePattern = Utf8ToCp1252(namePattern);
  return {folderText.empty() ? std::string(".") : MapPath(folderText), namePattern};
}

}  // namespace

std::vector<FindEntry> FindFiles(std::string_view pattern) {
  std::vector<FindEntry> found;
  const auto [folder, namePattern] = SplitListing(pattern);
  if (namePattern.empty()) return found;
  // Each entry is looked at in the folder opened here, without a walk of its whole path.
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return found;
  for (const std::string& diskName : ListNames(folder)) {
    std::string name = Utf8ToCp1252(diskName);
    if (!WildcardMatch(namePattern, name)) continue;
    struct stat st;
    if (fstatat(dir, diskName.c_str(), &st, 0) != 0) continue;  // a dangling link
    FindEntry e;
    e.name = name;
    e.isFolder = S_ISDIR(st.st_mode);
    e.size = e.isFolder ? 0 : static_cast<int64_t>(st.st_size);
    e.mtime = st.st_mtime;
    e.readOnly = ReadOnlyMode(st);
    found.push_back(std::move(e));
  }
  close(dir);
  std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) { return NameLess(a.name, b.name); });
  return found;
}

std::vector<std::string> FindFileNames(std::string_view pattern) {
  std::vector<std::string> found;
  const auto [folder, namePattern] = SplitListing(pattern);
  if (namePattern.empty()) return found;
  std::vector<unsigned char> types;
  const std::vector<std::string> names = ListNames(folder, &types);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = Utf8ToCp1252(names[i]);
    if (!WildcardMatch(namePattern, name)) continue;
    // The folder's own kind settles a plain file or folder; a link or an unknown kind is looked
    // at (a dangling link is left out, as FindFiles leaves it).
    if (types[i] != DT_REG) {
      struct stat st;
      if (types[i] != DT_UNKNOWN && types[i] != DT_LNK) continue;
      if (stat(Join(folder, names[i]).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end(), NameLess);
  return found;
}

}  // namespace win
