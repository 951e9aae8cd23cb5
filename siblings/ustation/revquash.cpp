// The legacy stamping application (REVQUASH). It needs "mdlapps\revquash.ma" beside the program,
// marked as this application, and "mdlsys\asneeded\sheetaid3.dll". With an -iF file holding
// "dgnfile" the -iD drawing is stamped in place with the four stamp lines (dgnstamp.*);
// otherwise each -iF line names an image, and a PDF holding the four stamp lines is written into
// the work folder (the -iL file's folder) under the image's name with the extension PDF and its
// revision advanced: one page per TIFF page at its size, the page image and the four lines
// (tiffpdf.*). An image that cannot be read gets no PDF.
#include <filesystem>
#include <string>
#include <vector>

#include "dgnstamp.h"
#include "shell/names.h"
#include "tiffpdf.h"
#include "ustation.h"
#include "winapi/winapi.h"

namespace ustation {
namespace {

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string() + "/";
}

// The whole file, or false when it is no plain file, cannot be read or is over 1 GiB.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::FILE* f = win::IsFile(path) ? win::OpenFile(path, "rb") : nullptr;
  if (!f) return false;
  bytes.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= (size_t{1} << 30)) bytes.append(buf, n);
  const bool ok = !std::ferror(f) && bytes.size() <= (size_t{1} << 30);
  std::fclose(f);
  return ok;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::FILE* f = win::OpenFile(path, "rb");
  if (!f) return lines;
  std::string line;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n' || c == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (line.size() < 4096) {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::fclose(f);
  return lines;
}

}  // namespace

bool RevquashReady(Run& run) {
  const std::string folder = ProgramFolder();
  if (!FileHolds(folder + "mdlapps/revquash.ma", "REVQUASH")) {
    run.Log("mdlapps\\revquash.ma is missing or not the REVQUASH application\n");
    return false;
  }
  if (!win::IsFile(folder + "mdlsys/asneeded/sheetaid3.dll")) {
    run.Log("mdlsys\\asneeded\\sheetaid3.dll is missing\n");
    return false;
  }
  if (run.Input('L').empty() || run.Input('F').empty()) {
    run.Log("no -iL or -iF given\n");
    return false;
  }
  return true;
}

void RevquashWork(Run& run) {
  const std::string work = FolderOf(run.Input('L'));
  const std::vector<std::string> stamp = {run.Input('K'), run.Input('W'), run.Input('A'), run.Input('Q')};
  const std::string list = run.Input('F');
  if (FileHolds(list, "dgnfile")) {
    // The drawing itself is stamped in place: the four lines as texts of one cell.
    std::string why;
    const std::string drawing = run.Input('D');
    if (StampLines(drawing, stamp, why)) run.Log("design file %s: stamped\n", drawing.c_str());
    else run.Log("design file %s: not stamped (%s)\n", drawing.c_str(), why.c_str());
    return;
  }
  for (const std::string& image : ReadLines(list)) {
    std::string name = image.substr(FolderOf(image).size()), out, revision;
    if (!NextRevision(name, 0, out, revision) || out.empty()) {
      run.Log("%s: no revision to advance, no PDF\n", image.c_str());
      continue;
    }
    const std::string pdf = work + BaseName(out) + ".PDF";
    std::string tiff, why;
    std::vector<TiffPage> pages;
    if (!ReadWhole(image, tiff)) {
      run.Log("%s: cannot read the image, no PDF\n", image.c_str());
      continue;
    }
    if (!ReadTiffPages(tiff, pages, why)) {
      run.Log("%s: %s, no PDF\n", image.c_str(), why.c_str());
      continue;
    }
    // Written beside and renamed over, so the worker never finds half a PDF under its name.
    if (ReplaceFile(pdf, ImagePdf(tiff, pages, stamp), why))
      run.Log("%s -> %s, %zu page(s)\n", image.c_str(), pdf.c_str(), pages.size());
    else
      run.Log("%s: cannot write %s: %s\n", image.c_str(), pdf.c_str(), why.c_str());
  }
}

}  // namespace ustation
