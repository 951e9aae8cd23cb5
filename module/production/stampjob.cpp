// The legacy stamping worker and its starter of the batch design program.
#include "production/stampjob.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mfc/afxmsg.h"
#include "shell/environment.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/names.h"
#include "shell/progress.h"
#include "shell/runner.h"
#include "winapi/process.h"
#include "winapi/winapi.h"

CancelRevJob LegacyJob;

namespace {

constexpr const char* kCaption = "Corvane CancelRev";

void Progress(int percent) {
  ProgressPercent = percent;
  if (SharedProgressDialog.GetSafeHwnd())
    SendNotifyMessage(SharedProgressDialog.GetSafeHwnd(), WM_PROGRESS_UPDATE, 0, 0);
}

void CloseProgress() {
  if (SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.DestroyWindow();
}

int Refuse(const char* text) {
  MessageBox(nullptr, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

void SetError(CancelRevJob& job, const char* text) {
  std::snprintf(job.ErrorText, sizeof job.ErrorText, "%s", text);
}

// True when both texts name one existing file (the check-out lies in the work folder, so a
// copy may be asked onto itself).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  std::string la = win::MapPath(a), lb = win::MapPath(b);
  return !la.empty() && !lb.empty() && stat(la.c_str(), &sa) == 0 && stat(lb.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies over the destination; a copy onto itself is a no-op that succeeds.
bool CopyOver(const std::string& from, const std::string& to) {
  if (SameFile(from, to)) return true;
  return win::CopyFile(from, to, false);
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = win::OpenFile(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// A list line: at most 510 characters, up to two trailing control characters cut.
bool NextListLine(std::FILE* f, std::string& line) {
  ReadLineBytes(f, line);
  if (line.empty()) return false;
  if (line.size() > 510) line.resize(510);
  for (int i = 0; i < 2 && !line.empty() && static_cast<unsigned char>(line.back()) < 32; ++i) line.pop_back();
  return true;
}

enum class Kind { Other, Pdf, Tif, Doc, Dgn };
Kind KindOf(const std::string& path) {
  std::string ext;
  GetFileExtension(path, ext);
  if (win::EqualNoCase(ext, "PDF")) return Kind::Pdf;
  if (win::EqualNoCase(ext, "TIF")) return Kind::Tif;
  if (win::EqualNoCase(ext, "DOC")) return Kind::Doc;
  if (win::EqualNoCase(ext, "DGN")) return Kind::Dgn;
  return Kind::Other;
}

std::string NameOf(const std::string& path) {
  std::string name;
  FileNameFromPath(path, name);
  return name;
}

// Ghostscript turns a PDF into TempDir "OUT00001.TIF" (G4, 400 dpi); its exit code is not judged.
// The output path is quoted: a work folder with a blank works.
void Ghostscript(const std::string& pdf) {
  const std::string program = HomeDir + "bin\\gswin32c.exe";
  const std::string parameters = "-sDEVICE=tiffg4 -q -dBATCH -dNOPAUSE -dSAFER -r400 \"-sOUTPUTFILE=" + TempDir +
                                 "OUT00001.TIF\" \"" + pdf + "\"";
  int32_t status = 0;
  RunAndWaitA(program.c_str(), parameters.c_str(), &status, 12000);
}

std::string Parameters(const CancelRevJob& job, const std::string& design, const std::string& list) {
  return "-wsMS_OTWREG_NOCHECK=1 -wsPW_DISABLE_INTEGRATION=1 \"-waREVQUASH\" \"-iD" + design + "\" \"-iF" + list +
         "\" \"-iH" + HomeDir + "\" \"-iK" + job.Title + "\" \"-iL" + TempDir + "revquashma.log\" \"-iA" + job.AuthBy +
         "\" \"-iQ" + job.Date + "\" \"-iW" + job.Subtitle + "\"";
}

// The stamp lines go onto a command line in quotes: one holding a double quote or a control
// character would change what the line says.
bool StampLinesSafe(const CancelRevJob& job) {
  for (const char* line : {job.Title, job.Subtitle, job.AuthBy, job.Date})
    if (!win::CommandLineFault(std::string("\"") + line + "\"").empty() || std::strchr(line, '"')) return false;
  return true;
}

// How long a program that removed its sentinel may take to end by itself before it is ended.
constexpr double kSentinelGraceMs = 2000;

// One design-program run with the sentinel written first; false when it could not start.
bool RunRevquash(const CancelRevJob& job, const std::string& design, const std::string& list, uint32_t limit) {
  const std::string sentinel = TempDir + "Finished.txt";
  WriteText(sentinel, "Finished yet?");
  int32_t status = 0;
  int r = RunUntilSentinel(UstnPath.c_str(), Parameters(job, design, list).c_str(), &status, sentinel.c_str(), limit);
  if (r < 0) WriteLog("\tcould not start %s\n", UstnPath.c_str());
  return r >= 0;
}

// The first of the job's FileCount list lines that the worker cannot stamp; empty when all can
// be (or the list cannot be read: pass 1 reports that).
std::string FirstUnstampable(const CancelRevJob& job) {
  std::FILE* list = win::OpenFile(job.ListFile, "rb");
  if (!list) return "";
  std::string line, found;
  for (int k = 0; k < job.FileCount && NextListLine(list, line); ++k)
    if (KindOf(line) == Kind::Other) {
      found = line;
      break;
    }
  std::fclose(list);
  return found;
}

}  // namespace

bool CanStamp(const std::string& path) { return KindOf(path) != Kind::Other; }

int NextRevPath(std::string& path) {
  std::string out, revision;
  if (!NextRevision(path, 0, out, revision) || out.empty()) return 0;
  path = out;
  return 1;
}

int RunUntilSentinel(const char* program, const char* parameters, int32_t* status, const char* sentinel,
                     uint32_t timeout) {
  const std::string log = TempDir + "revquashma.log";
  if (win::IsFile(log)) win::DeleteFile(log);
  std::string exe;
  if (!win::CommandLineFault(parameters).empty()) {
    WriteLog("\tcommand line refused: %s\n", win::CommandLineFault(parameters).c_str());
    return -1;
  }
  if (win::ResolveProgram(program, exe) != win::ProgramKind::Program) return -1;
  std::string error;
  win::ProcessHandle h = win::StartProcess(exe, win::SplitCommandLine(parameters), true, false, &error);
  if (!h) {
    if (status) *status = 0;
    WriteLog("\tstart failed: %s\n", error.c_str());
    return 0;
  }
  int code = win::STILL_ACTIVE;
  // Both waits are real time (times $CORVANE_TIMEOUT_SCALE), never counted in polls: the time-out
  // of `timeout` seconds, and the grace a program that removed its sentinel gets to end by itself
  // (its exit may take a while on a busy machine; one that stays is ended).
  const double scale = win::TimeoutScale();
  const double timeoutMs = 1000.0 * timeout * scale;
  const double graceMs = kSentinelGraceMs * scale;
  const auto began = std::chrono::steady_clock::now();
  auto waitedMs = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  };
  for (;;) {
    // Each poll waits on the child for 250 ms: its end is seen at once, not at the interval's end.
    if (win::WaitForProcess(h, 250, code) && code <= 255) break;
    if (timeout != 0 && waitedMs() >= timeoutMs) {
      win::TerminateProcess(h, -102);
      win::CloseHandle(h);
      if (status) *status = -102;
      return 0;
    }
    if (!win::Exists(sentinel)) {
      // It may end by itself within the grace; then its own exit code counts.
      if (win::WaitForProcess(h, static_cast<unsigned>(std::min(graceMs, 4e9)), code) && code <= 255) break;
      win::TerminateProcess(h, -102);
      win::CloseHandle(h);
      if (status) *status = 0;
      return 0;
    }
  }
  win::CloseHandle(h);
  if (status) *status = 0;
  return code == 0 || code == 1 ? 1 : 0;
}

int StampJobFiles(CancelRevJob& job) {
  job.ErrorText[0] = 0;
  if (UstnPath.empty()) {
    UstnPath = "c:\\program files\\bentley\\program\\microstation\\UStation.exe";
  } else {
    WriteLog("\n\tUstnPath was=%s\n", UstnPath.c_str());
    if (UstnPath.back() == '\\') UstnPath += "ustation.exe";
  }
  const std::string sys = HomeDir + "sys\\";
  if (!FileExists(sys + "inkwarden.exe")) return Refuse("Quashel Sys Files must be installed");
  if (!FileExists(sys + "empty.dgn") || !FileExists(sys + "empty.tif"))
    return Refuse("Quashel Seed Files must be installed");
  size_t slash = UstnPath.rfind('\\');
  if (slash != std::string::npos) {
    const std::string folder = UstnPath.substr(0, slash);
    win::CopyFile(sys + "revquash.ma", folder + "\\mdlapps\\revquash.ma", false);
    if (!FileExists(folder + "\\mdlapps\\revquash.ma")) return Refuse("MicroStation App must be installed");
    win::CopyFile(sys + "sheetaid3.dll", folder + "\\mdlsys\\asneeded\\sheetaid3.dll", false);
    if (!FileExists(folder + "\\mdlsys\\asneeded\\sheetaid3.dll")) return Refuse("MicroStation App must be installed");
  }
  const std::string tiffList = TempDir + "TiffList.txt";
  if (!WriteText(tiffList, "")) return Refuse("Error on temp folder");
  if (SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  if (!StampLinesSafe(job)) {
    WriteLog("\tA stamp line holds a double quote or a control character\n");
    SetError(job, "CancelRev stamp text holds a double quote or a control character");
    CloseProgress();
    return 0;
  }

  // A file the worker has no way to stamp fails the job before anything is done: passing it over
  // would report an unstamped file as stamped.
  if (const std::string other = FirstUnstampable(job); !other.empty()) {
    std::string ext;
    GetFileExtension(other, ext);
    if (ext.size() > 16) ext.resize(16);
    WriteLog("\tcannot stamp %s: only PDF, TIF, DOC and DGN files\n", other.c_str());
    SetError(job, ("CancelRev cannot stamp a file of type '" + ext + "'").c_str());
    return 0;
  }

  const int F = job.ProgressFrom, R = job.ProgressTo - job.ProgressFrom;
  const int N = job.FileCount > 0 ? job.FileCount : 1;
  if (job.FileCount < 3) {
    const unsigned pauses[] = {100, 100, 200};
    for (int s = 1; s <= 3; ++s) {
      Progress(F + s * R / 10);
      win::Sleep(pauses[s - 1]);
    }
  }

  // Pass 1: working copies in the work folder.
  std::FILE* list = win::OpenFile(job.ListFile, "rb");
  if (!list) {
    CloseProgress();
    return 0;
  }
  std::string line;
  int taken = 0;
  std::string listed;   // TiffList.txt's text
  while (taken < job.FileCount && NextListLine(list, line)) {
    Kind kind = KindOf(line);
    if (kind == Kind::Other) continue;
    ++taken;
    const std::string name = NameOf(line);
    ProgressText = name;
    Progress(F + R / 10 + taken * R / (3 * N));
    std::string work = TempDir + name;
    if (kind == Kind::Pdf) {
      if (!CopyOver(line, work) || !FileExists(work)) {
        std::fclose(list);
        return 0;
      }
      Ghostscript(work);
      Progress(F + R / 10 + taken * R / (3 * N));
      SetFileExtension(work, "TIF");
      if (win::IsFile(work)) win::DeleteFile(work);
      if (!RenameFile(TempDir + "OUT00001.TIF", work)) MessageBox(nullptr, "TIF RENAME ERROR", "REVQUASH", MB_OK);
    } else if (kind == Kind::Doc) {
      CopyOver(line, work);
      work = TempDir + "DOC" + name;
      SetFileExtension(work, "TIF");
      CopyOver(sys + "empty.tif", work);
    } else {
      // A TIF keeps its case: the stamped PDF's name is formed from it.
      CopyOver(line, work);
    }
    listed += work + "\n";
  }
  std::fclose(list);
  WriteText(tiffList, listed);
  Progress(F + R / 10 + R / 3);

  // Pass 2: the design-program runs.
  ProgressText = "Processing DGNs";
  Progress(F + R / 10 + R / 3 + R / 3);
  bool images = false, started = true;
  int j = 0;
  std::FILE* tl = win::OpenFile(tiffList, "rb");
  if (!tl) {
    CloseProgress();
    return 0;
  }
  while (NextListLine(tl, line)) {
    if (KindOf(line) == Kind::Dgn) {
      const std::string second = TempDir + "SecondTifList.txt";
      WriteText(second, "dgnfile");
      started = RunRevquash(job, line, second, 36000) && started;
      Progress(F + R / 10 + R / 3 + (j + 1) * R / (3 * N));
      ++j;
    } else {
      images = true;
    }
  }
  std::fclose(tl);
  if (images) {
    const std::string dgn = TempDir + "dgn.dgn";
    CopyOver(sys + "empty.dgn", dgn);
    ProgressText = "Creating texts";
    Progress(F + R / 10 + R / 3 + R / 3);
    // The last image run's command, for a person to repeat by hand; its failure does not matter.
    WriteText("c:\\it.bat", "\"" + UstnPath + "\" " + Parameters(job, dgn, tiffList) + "\npause");
    started = RunRevquash(job, dgn, tiffList, 12000) && started;
  }
  if (!started) {
    SetError(job, "CancelRev could not start the stamping program");
    return 0;
  }

  // Pass 3: results back over the listed files.
  list = win::OpenFile(job.ListFile, "rb");
  if (!list) {
    CloseProgress();
    return 0;
  }
  int k = 0;
  while (k < job.FileCount && NextListLine(list, line)) {
    ++k;
    Progress(F + R / 10 + 2 * R / 3 + (k + 1) * R / (4 * N));
    Kind kind = KindOf(line);
    if (kind == Kind::Other) continue;
    std::string destination = line;
    if (job.NextRevName) NextRevPath(destination);
    const std::string name = NameOf(destination);
    std::string stamped = TempDir + (kind == Kind::Doc ? "DOC" : "") + name;
    SetFileExtension(stamped, "PDF");
    const bool advanced = NextRevPath(stamped) != 0;
    const bool present = advanced && FileExists(stamped);
    if (kind == Kind::Tif) {
      if (!present) {
        SetError(job, "CancelRev failed to create Pdf");
        std::fclose(list);
        return 0;
      }
      win::DeleteFile(TempDir + "OUT00001.TIF");
      Ghostscript(stamped);
      if (!CopyOver(TempDir + "OUT00001.TIF", destination)) {
        SetError(job, "CancelRev failed to create Pdf");
        std::fclose(list);
        return 0;
      }
    } else if (kind == Kind::Doc) {
      if (!present) {
        SetError(job, "CancelRev failed to create (doc) Pdf");
        std::fclose(list);
        return 0;
      }
      Ghostscript(stamped);
      const std::string work = TempDir + NameOf(line);
      CopyOver(line, work);
      // The path is quoted: a blank in the work folder or the name works.
      int32_t status = 0;
      int r = RunAndWaitA((sys + "inkwarden.exe").c_str(), ("\"" + work + "\"").c_str(), &status, 12000);
      if (r != 0 || !CopyOver(work, destination)) {
        SetError(job, "CancelRev failed to stamp the document");
        std::fclose(list);
        return 0;
      }
    } else if (kind == Kind::Dgn) {
      CopyOver(TempDir + NameOf(line), destination);
    } else {
      // A PDF without its stamped PDF fails like an image: nothing unstamped goes back.
      if (!present || !CopyOver(stamped, destination)) {
        SetError(job, "CancelRev failed to create Pdf");
        std::fclose(list);
        return 0;
      }
    }
  }
  std::fclose(list);
  return 1;
}
