// Windows path texts mapped to Linux paths, and the file and folder calls that go through the
// mapping. Windows semantics kept here: names match without regard to case, a read-only file
// can be neither written nor deleted, a move or a "fail if exists" copy never replaces a file.
#include "winapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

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

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

// Sorted as Windows lists: without regard to case, exact bytes to break ties.
bool NameLess(const std::string& a, const std::string& b) {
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
    // A drive's root always exists on Windows; its folder is made on first use.
    struct stat st;
    if (stat(sp.root.c_str(), &st) != 0) {
      std::error_code ec;
      std::filesystem::create_directories(sp.root, ec);
    }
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

// Joins the components onto the root, each existing one spelled as it is on disk.
std::string Resolve(const Split& sp, size_t count) {
  std::string out = sp.root;
  bool parentExists = true;
  for (size_t i = 0; i < count; ++i) {
    const std::string& comp = sp.components[i];
    std::string name = comp;
    if (parentExists && comp != "..") {
      struct stat st;
      if (lstat(Join(out, comp).c_str(), &st) != 0) {
        // One pass over the folder keeps the match first in Windows order. Two ASCII names
        // compare by ASCII case alone; any other pair by the 1252 rules.
        const std::wstring want = FoldName(comp);
        const bool asciiWant = !HasHighBytes(comp);
        auto same = [&](const std::string& n) {
          if (!asciiWant || HasHighBytes(n)) return FoldName(n) == want;
          if (n.size() != comp.size()) return false;
          for (size_t k = 0; k < n.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(n[k])) != std::tolower(static_cast<unsigned char>(comp[k])))
              return false;
          return true;
        };
        const std::vector<std::string> names = ListNames(out);
        const std::string* hit = nullptr;
        for (const std::string& n : names)
          if (same(n) && (!hit || NameLess(n, *hit))) hit = &n;
        if (hit)
          name = *hit;
        else
          parentExists = false;  // nothing below a missing entry can exist
      }
    }
    out = Join(out, name);
  }
  if (out.empty()) out = ".";
  return out;
}

std::string CutAtNul(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

bool StatPath(std::string_view path, struct stat& st) {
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

bool CopyContents(const std::string& src, const std::string& dst, bool failIfExists) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  // Written beside the target and renamed into place, so a failed copy leaves the old file.
  std::string dir = dst.substr(0, dst.rfind('/') == std::string::npos ? 0 : dst.rfind('/') + 1);
  std::string tmp = dir + ".cvcopy.XXXXXX";
  int out = mkstemp(tmp.data());
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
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
  // Windows keeps the attributes and the last write time with the copy.
  if (ok) ok = fchmod(out, st.st_mode & 07777) == 0;
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = futimens(out, times) == 0;
  }
  if (close(out) != 0) ok = false;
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

bool CreateFolder(std::string_view path) {
  std::string p = MapPath(path);
  if (p.empty()) return false;
  if (mkdir(p.c_str(), 0777) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolderTree(std::string_view path) {
  std::string p = MapPath(path);
  if (p.empty()) return false;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i).c_str(), 0777);
  }
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFolder(std::string_view path) {
  std::string p = MapPath(path);
  return !p.empty() && rmdir(p.c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  std::string p = MapPath(path);
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && ReadOnlyMode(st)) return false;  // access denied, as on Windows
  return unlink(p.c_str()) == 0;
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  std::string src = MapPath(from), dst = MapPath(to);
  if (src.empty() || dst.empty()) return false;
  struct stat ss, ds;
  if (stat(src.c_str(), &ss) != 0 || !S_ISREG(ss.st_mode)) return false;
  if (stat(dst.c_str(), &ds) == 0) {
    if (failIfExists || !S_ISREG(ds.st_mode) || ReadOnlyMode(ds)) return false;
    if (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino) return false;  // onto itself
  }
  return CopyContents(src, dst, failIfExists);
}

bool MoveFile(std::string_view from, std::string_view to) {
  std::string src = MapPath(from), parent, name;
  struct stat ss, ds;
  if (src.empty() || lstat(src.c_str(), &ss) != 0) return false;
  if (!MapParentAndName(to, parent, name)) return false;
  std::string dst = MapPath(to);
  if (lstat(dst.c_str(), &ds) == 0) {
    // Only a change of case of the same entry may land on an existing name.
    if (ds.st_dev != ss.st_dev || ds.st_ino != ss.st_ino) return false;
    dst = Join(parent, name);
    if (dst == src) return true;
    return rename(src.c_str(), dst.c_str()) == 0;
  }
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {  // file system without no-replace renames
    if (lstat(dst.c_str(), &ds) == 0) return false;
    if (rename(src.c_str(), dst.c_str()) == 0) return true;
  }
  if (errno != EXDEV) return false;
  // Another file system: copy, then remove the original only when the copy is complete.
  namespace fs = std::filesystem;
  std::error_code ec;
  if (S_ISDIR(ss.st_mode)) {
    fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      fs::remove_all(dst, ec);
      return false;
    }
    fs::remove_all(src, ec);
    return true;
  }
  if (!CopyContents(src, dst, true)) return false;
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
  std::string p = MapPath(path);
  struct stat st;
  if (p.empty() || stat(p.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return chmod(p.c_str(), mode) == 0;
}

std::time_t FileTime(std::string_view path) {
  struct stat st;
  return StatPath(path, st) ? st.st_mtime : 0;
}

std::FILE* OpenFile(std::string_view path, const char* mode) {
  std::string p = MapPath(path);
  if (p.empty() || !mode) return nullptr;
  // Keep what fopen knows; Windows-only flags ("t", "c", "n", ",ccs=...") are dropped.
  std::string m;
  for (const char* c = mode; *c && *c != ','; ++c)
    if (std::strchr("rwa+bx", *c)) m += *c;
  if (m.empty()) return nullptr;
  bool writes = m.find_first_of("wa+") != std::string::npos;
  struct stat st;
  if (stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || (writes && ReadOnlyMode(st))) {
      errno = EACCES;
      return nullptr;
    }
  }
  return std::fopen(p.c_str(), m.c_str());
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

std::vector<FindEntry> FindFiles(std::string_view pattern) {
  std::vector<FindEntry> found;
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
  if (namePattern.empty()) return found;
  if (TextIsUtf8(text)) namePattern = Utf8ToCp1252(namePattern);
  std::string folder = folderText.empty() ? std::string(".") : MapPath(folderText);
  for (const std::string& diskName : ListNames(folder)) {
    std::string name = Utf8ToCp1252(diskName);
    if (!WildcardMatch(namePattern, name)) continue;
    struct stat st;
    std::string full = Join(folder, diskName);
    if (stat(full.c_str(), &st) != 0) continue;  // a dangling link
    FindEntry e;
    e.name = name;
    e.isFolder = S_ISDIR(st.st_mode);
    e.size = e.isFolder ? 0 : static_cast<int64_t>(st.st_size);
    e.mtime = st.st_mtime;
    e.readOnly = ReadOnlyMode(st);
    found.push_back(std::move(e));
  }
  std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) { return NameLess(a.name, b.name); });
  return found;
}

}  // namespace win
