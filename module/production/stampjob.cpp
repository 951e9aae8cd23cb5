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

bool Refuse(const char* text) {
  MessageBox(nullptr, text, kCaption, MB_OK | MB_ICONEXCLAMATION);
  return false;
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

// The design program's arguments, one by one: each stamp line reaches it whole, double quotes
// and blanks included.
std::vector<std::string> Arguments(const CancelRevJob& job, const std::string& design, const std::string& list) {
  return {"-wsMS_OTWREG_NOCHECK=1",
          "-wsPW_DISABLE_INTEGRATION=1",
          "-waREVQUASH",
          "-iD" + design,
          "-iF" + list,
          "-iH" + HomeDir,
          std::string("-iK") + job.Title,
          "-iL" + TempDir + "revquashma.log",
          std::string("-iA") + job.AuthBy,
          std::string("-iQ") + job.Date,
          std::string("-iW") + job.Subtitle};
}

// The same as one command-line text for a person to repeat by hand: each argument after the
// first two in double quotes, a double quote inside one written \".
std::string Parameters(const CancelRevJob& job, const std::string& design, const std::string& list) {
  const std::vector<std::string> arguments = Arguments(job, design, list);
  std::string text = arguments[0] + " " + arguments[1];
  for (size_t i = 2; i < arguments.size(); ++i) {
    text += " \"";
    for (char c : arguments[i]) text += c == '"' ? std::string("\\\"") : std::string(1, c);
    text += "\"";
  }
  return text;
}

// How long a program that removed its sentinel may take to end by itself before it is ended.
constexpr double kSentinelGraceMs = 2000;

// One design-program run with the sentinel written first; false when it could not start.
bool RunRevquash(const CancelRevJob& job, const std::string& design, const std::string& list, uint32_t limit) {
  const std::string sentinel = TempDir + "Finished.txt";
  WriteText(sentinel, "Finished yet?");
  int32_t status = 0;
  int r = RunUntilSentinel(UstnPath.c_str(), Arguments(job, design, list), &status, sentinel.c_str(), limit);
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

// The design program's path: the default when none is set, its program name added to a folder.
void SettleUstnPath() {
  if (UstnPath.empty()) {
    UstnPath = "c:\\program files\\bentley\\program\\microstation\\UStation.exe";
  } else {
    WriteLog("\n\tUstnPath was=%s\n", UstnPath.c_str());
    if (UstnPath.back() == '\\') UstnPath += "ustation.exe";
  }
}

// The stamping program and the seed files in HomeDir "sys", and the design program's two
// applications copied beside it; false (with its box) when one is missing.
bool Installed(const std::string& sys) {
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
  return true;
}

// What fails the job before anything is done: a stamp line unfit for the command line, or a
// listed file the worker has no way to stamp (passing it over would report an unstamped file
// as stamped). False with ErrorText set.
bool JobCanGo(CancelRevJob& job) {
  if (!UnfitStampLine(job).empty()) {
    WriteLog("\tA stamp line holds a control character\n");
    SetError(job, "CancelRev stamp text holds a control character");
    CloseSharedProgress();
    return false;
  }
  if (const std::string other = FirstUnstampable(job); !other.empty()) {
    std::string ext;
    GetFileExtension(other, ext);
    if (ext.size() > 16) ext.resize(16);
    WriteLog("\tcannot stamp %s: only PDF, TIF, DOC and DGN files\n", other.c_str());
    SetError(job, ("CancelRev cannot stamp a file of type '" + ext + "'").c_str());
    return false;
  }
  return true;
}

// The worker's share of the progress bar: from F over R points, for N files.
struct Span {
  int F, R, N;
};

// One listed file's working copy in the work folder: a PDF as its TIF image, a DOC beside a
// blank "DOC<name>.TIF", a TIF or DGN as it is. work gets the path TiffList.txt names; false
// when a PDF could not be copied.
bool WorkingCopy(const std::string& line, Kind kind, const std::string& sys, int percent, std::string& work) {
  const std::string name = NameOf(line);
  work = TempDir + name;
  if (kind == Kind::Pdf) {
    if (!CopyOver(line, work) || !FileExists(work)) return false;
    Ghostscript(work);
    SetSharedProgress(percent);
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
  return true;
}

// Pass 1: the working copies of the job's FileCount list lines, named in TiffList.txt; false
// when the list cannot be read or a PDF could not be copied.
bool MakeWorkingCopies(const CancelRevJob& job, const Span& s, const std::string& sys, const std::string& tiffList) {
  std::FILE* list = win::OpenFile(job.ListFile, "rb");
  if (!list) {
    CloseSharedProgress();
    return false;
  }
  std::string line;
  int taken = 0;
  std::string listed;   // TiffList.txt's text
  while (taken < job.FileCount && NextListLine(list, line)) {
    Kind kind = KindOf(line);
    if (kind == Kind::Other) continue;
    ++taken;
    ProgressText = NameOf(line);
    const int percent = s.F + s.R / 10 + taken * s.R / (3 * s.N);
    SetSharedProgress(percent);
    std::string work;
    if (!WorkingCopy(line, kind, sys, percent, work)) {
      std::fclose(list);
      return false;
    }
    listed += work + "\n";
  }
  std::fclose(list);
  WriteText(tiffList, listed);
  SetSharedProgress(s.F + s.R / 10 + s.R / 3);
  return true;
}

// Pass 2: a design-program run for each DGN of TiffList.txt, then one image run over the whole
// list when it names an image. started is false when a run could not start; false when
// TiffList.txt cannot be read.
bool RunStampingPrograms(const CancelRevJob& job, const Span& s, const std::string& sys, const std::string& tiffList,
                         bool& started) {
  ProgressText = "Processing DGNs";
  SetSharedProgress(s.F + s.R / 10 + s.R / 3 + s.R / 3);
  bool images = false;
  started = true;
  int j = 0;
  std::FILE* tl = win::OpenFile(tiffList, "rb");
  if (!tl) {
    CloseSharedProgress();
    return false;
  }
  std::string line;
  while (NextListLine(tl, line)) {
    if (KindOf(line) == Kind::Dgn) {
      const std::string second = TempDir + "SecondTifList.txt";
      WriteText(second, "dgnfile");
      started = RunRevquash(job, line, second, 36000) && started;
      SetSharedProgress(s.F + s.R / 10 + s.R / 3 + (j + 1) * s.R / (3 * s.N));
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
    SetSharedProgress(s.F + s.R / 10 + s.R / 3 + s.R / 3);
    // The last image run's command, for a person to repeat by hand; its failure does not matter.
    WriteText("c:\\it.bat", "\"" + UstnPath + "\" " + Parameters(job, dgn, tiffList) + "\npause");
    started = RunRevquash(job, dgn, tiffList, 12000) && started;
  }
  return true;
}

// A DOC's stamped PDF through Ghostscript, then the document itself stamped by inkwarden in
// the work folder and copied back; false with ErrorText set when either failed.
bool DocBack(CancelRevJob& job, const std::string& line, const std::string& stamped, bool present,
             const std::string& destination, const std::string& sys) {
  if (!present) {
    SetError(job, "CancelRev failed to create (doc) Pdf");
    return false;
  }
  Ghostscript(stamped);
  const std::string work = TempDir + NameOf(line);
  CopyOver(line, work);
  // The path is quoted: a blank in the work folder or the name works.
  int32_t status = 0;
  int r = RunAndWaitA((sys + "inkwarden.exe").c_str(), ("\"" + work + "\"").c_str(), &status, 12000);
  if (r != 0 || !CopyOver(work, destination)) {
    SetError(job, "CancelRev failed to stamp the document");
    return false;
  }
  return true;
}

// One listed file's stamped result copied back over it (under its next-revision name when the
// job says so); false with ErrorText set when the result is missing or could not go back.
bool ResultBack(CancelRevJob& job, const std::string& line, Kind kind, const std::string& sys) {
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
      return false;
    }
    win::DeleteFile(TempDir + "OUT00001.TIF");
    Ghostscript(stamped);
    if (!CopyOver(TempDir + "OUT00001.TIF", destination)) {
      SetError(job, "CancelRev failed to create Pdf");
      return false;
    }
  } else if (kind == Kind::Doc) {
    return DocBack(job, line, stamped, present, destination, sys);
  } else if (kind == Kind::Dgn) {
    CopyOver(TempDir + NameOf(line), destination);
  } else if (!present || !CopyOver(stamped, destination)) {
    // A PDF without its stamped PDF fails like an image: nothing unstamped goes back.
    SetError(job, "CancelRev failed to create Pdf");
    return false;
  }
  return true;
}

// Pass 3: the results back over the listed files; false when the list cannot be read or a
// result could not go back (ErrorText then says which).
bool CopyResultsBack(CancelRevJob& job, const Span& s, const std::string& sys) {
  std::FILE* list = win::OpenFile(job.ListFile, "rb");
  if (!list) {
    CloseSharedProgress();
    return false;
  }
  std::string line;
  int k = 0;
  while (k < job.FileCount && NextListLine(list, line)) {
    ++k;
    SetSharedProgress(s.F + s.R / 10 + 2 * s.R / 3 + (k + 1) * s.R / (4 * s.N));
    Kind kind = KindOf(line);
    if (kind == Kind::Other) continue;
    if (!ResultBack(job, line, kind, sys)) {
      std::fclose(list);
      return false;
    }
  }
  std::fclose(list);
  return true;
}

}  // namespace

bool CanStamp(const std::string& path) { return KindOf(path) != Kind::Other; }

std::string UnfitStampLine(const CancelRevJob& job) {
  for (const char* line : {job.Title, job.Subtitle, job.AuthBy, job.Date})
    for (const char* c = line; *c; ++c) {
      const unsigned char u = static_cast<unsigned char>(*c);
      if ((u < 32 && u != '\t') || u == 127) return line;
    }
  return {};
}

int StampInstallationReady() {
  SettleUstnPath();
  return Installed(HomeDir + "sys\\") ? 1 : 0;
}


int NextRevPath(std::string& path) {
  std::string out, revision;
  if (!NextRevision(path, 0, out, revision) || out.empty()) return 0;
  path = out;
  return 1;
}

int RunUntilSentinel(const char* program, const char* parameters, int32_t* status, const char* sentinel,
                     uint32_t timeout) {
  if (!win::CommandLineFault(parameters).empty()) {
    const std::string log = TempDir + "revquashma.log";
    if (win::IsFile(log)) win::DeleteFile(log);
    WriteLog("\tcommand line refused: %s\n", win::CommandLineFault(parameters).c_str());
    return -1;
  }
  return RunUntilSentinel(program, win::SplitCommandLine(parameters), status, sentinel, timeout);
}

int RunUntilSentinel(const char* program, const std::vector<std::string>& arguments, int32_t* status,
                     const char* sentinel, uint32_t timeout) {
  const std::string log = TempDir + "revquashma.log";
  if (win::IsFile(log)) win::DeleteFile(log);
  std::string error;
  win::ProcessHandle h = nullptr;
  const int started = StartHiddenProgram(program, arguments, h, error);
  if (started < 0) return -1;
  if (!started) {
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
      EndHiddenProgram(h);
      if (status) *status = -102;
      return 0;
    }
    if (!win::Exists(sentinel)) {
      // It may end by itself within the grace; then its own exit code counts.
      if (win::WaitForProcess(h, static_cast<unsigned>(std::min(graceMs, 4e9)), code) && code <= 255) break;
      win::TerminateProcess(h, -102);
      EndHiddenProgram(h);
      if (status) *status = 0;
      return 0;
    }
  }
  EndHiddenProgram(h);
  if (status) *status = 0;
  return code == 0 || code == 1 ? 1 : 0;
}

int StampJobFiles(CancelRevJob& job) {
  job.ErrorText[0] = 0;
  SettleUstnPath();
  const std::string sys = HomeDir + "sys\\";
  if (!Installed(sys)) return 0;
  const std::string tiffList = TempDir + "TiffList.txt";
  if (!WriteText(tiffList, "")) {
    Refuse("Error on temp folder");
    return 0;
  }
  if (SharedProgressDialog.GetSafeHwnd()) SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  if (!JobCanGo(job)) return 0;

  const Span span = {job.ProgressFrom, job.ProgressTo - job.ProgressFrom, job.FileCount > 0 ? job.FileCount : 1};
  if (job.FileCount < 3) {
    const unsigned pauses[] = {100, 100, 200};
    for (int s = 1; s <= 3; ++s) {
      SetSharedProgress(span.F + s * span.R / 10);
      win::Sleep(pauses[s - 1]);
    }
  }
  if (!MakeWorkingCopies(job, span, sys, tiffList)) return 0;
  bool started = true;
  if (!RunStampingPrograms(job, span, sys, tiffList, started)) return 0;
  if (!started) {
    SetError(job, "CancelRev could not start the stamping program");
    return 0;
  }
  return CopyResultsBack(job, span, sys) ? 1 : 0;
}
