// sheetprobe: writes the text report of one design file.
//   sheetprobe v8dgnfilename levelname color weight style outfile [bitmapfile]
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dgnwalk/dgnwalk.h"
#include "winapi/winapi.h"

namespace {

// atoi-style: leading blanks, an optional sign, digits up to the first other character.
long ReadNumber(const char* s) {
  errno = 0;
  long v = std::strtol(s, nullptr, 10);
  return v;
}

// The process id in a run folder's name "sheetprobe.<pid>" or "sheetprobe.<pid>.<n>"; 0 for
// any other name.
pid_t RunFolderPid(const std::string& name) {
  static const std::string kPrefix = "sheetprobe.";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  const char* digits = name.c_str() + kPrefix.size();
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  if (end == digits || *digits < '1' || *digits > '9' || errno != 0 || pid > INT_MAX) return 0;
  if (*end == '.') {
    const char* n = end + 1;
    std::strtol(n, &end, 10);
    if (end == n || *n < '0' || *n > '9') return 0;
  }
  return *end == '\0' ? pid_t(pid) : 0;
}

// Removes the run folders under `base` whose process is gone (a run that was killed cannot
// remove its own). A folder of a process that lives, or whose state cannot be told, stays.
void RemoveDeadRunFolders(const std::string& base) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t pid = RunFolderPid(it->path().filename().string());
    if (pid <= 0 || pid == getpid() || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// A folder of this run alone under `base`: sheetprobe.<pid>[.<n>], created fresh.
std::string MakeRunFolder(const std::string& base) {
  for (int n = 0; n < 1000; ++n) {
    std::string name = base + "/sheetprobe." + std::to_string(getpid());
    if (n) name += "." + std::to_string(n);
    if (::mkdir(name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) break;
  }
  return std::string();
}

// The Linux path of a path text as seen from the current folder, made absolute, so that it still
// names the same file once the run has moved into its working folder.
std::string ResolvedNow(const char* given) {
  std::string p = win::MapPath(given);
  if (p.empty() || p[0] == '/') return p;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + p : p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc - 1 < 6) {
    std::printf("Usage is dgnlens v8dgnfilename levelname color weight style outfile [bitmapfile]. Exit...\n");
    return -1;
  }
  std::string levelName = std::string(argv[2]).substr(0, 4095);
  (void)levelName;
  long color = ReadNumber(argv[3]), weight = ReadNumber(argv[4]), style = ReadNumber(argv[5]);
  if (color < 0 || color > 255) {
    std::printf("color must be in range 0..255. Exit...\n");
    return -4;
  }
  if (weight < 0 || weight > 31) {
    std::printf("weight must be in range 0..31. Exit...\n");
    return -5;
  }
  if (style < 0 || style > 7) {
    std::printf("style must be in range 0..7. Exit...\n");
    return -6;
  }
  // Every path of the command line is resolved before the run changes its folder.
  const std::string designPath = ResolvedNow(argv[1]);
  const std::string outPath = ResolvedNow(argv[6]);
  const std::string bitmapPath = argc - 1 == 7 ? ResolvedNow(argv[7]) : std::string();
  std::FILE* out = outPath.empty() ? nullptr : win::OpenFile(outPath, "wb");
  if (!out) {
    std::printf("Could not create %s. Exit...\n", argv[6]);
    return -2;
  }
  dgnwalk::Report report(out);

  std::string temp;
  if (!win::GetEnv("TEMP", temp)) temp = "c:\\TEMP";
  temp = temp.substr(0, 259);
  if (::chdir(win::MapPath(temp).c_str()) != 0) {
    // The run goes on in the folder it was started in.
  }
  char cwd[PATH_MAX];
  std::string base = getcwd(cwd, sizeof cwd) ? cwd : ".";
  RemoveDeadRunFolders(base);
  std::string work = MakeRunFolder(base);
  if (work.empty()) {
    std::fprintf(stderr, "sheetprobe: could not create a working folder in %s\n", base.c_str());
    std::fclose(out);
    return -3;
  }

  dgnwalk::DesignFileReader reader(work);
  try {
    const int extracted = reader.ExtractStreams(designPath);
    if (extracted == dgnwalk::kNotV8) {
      std::fprintf(stderr, "sheetprobe: %s: %s\n", argv[1], reader.why.c_str());
      report.Printf("Not a V8 dgn file.\n");
      std::fclose(out);
      reader.CleanUp();
      return -2;
    }
    // The record keeps the path as given.
    if (extracted == 0 && reader.LoadDesignFile(argv[1])) {
      reader.WriteDesignFileReport(report);
      const int thumbnail = argc - 1 == 7 ? reader.WriteThumbnail(bitmapPath) : 0;
      if (thumbnail != dgnwalk::kDamaged) {
        reader.WriteElementCounts(report);
        std::fclose(out);
        reader.CleanUp();
        if (thumbnail < 0) {
          std::printf("Could not create %s. Exit...\n", argv[7]);
          return -2;
        }
        return 0;
      }
    }
    std::fprintf(stderr, "sheetprobe: %s\n", reader.why.c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sheetprobe: out of memory\n");
  }
  // A run that could not read the file whole leaves no report: a part of one would read as complete.
  std::fclose(out);
  win::DeleteFile(outPath);
  reader.CleanUp();
  return -3;
}
