// The legacy stamping application (REVQUASH). It needs "mdlapps\revquash.ma" beside the program,
// marked as this application, and "mdlsys\asneeded\sheetaid3.dll". With an -iF file holding
// "dgnfile" the -iD drawing is stamped in place with the four stamp lines (dgnstamp.*);
// otherwise each -iF line names an image, and a PDF holding the four stamp lines is written into
// the work folder (the -iL file's folder) under the image's name with the extension PDF and its
// revision advanced.
#include <filesystem>
#include <string>
#include <vector>

#include "dgnstamp.h"
#include "shell/names.h"
#include "ustation.h"
#include "winapi/winapi.h"

namespace ustation {
namespace {

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string() + "/";
}

// PDF text strings: backslashes and parentheses escaped, control characters dropped.
std::string PdfString(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    if (static_cast<unsigned char>(c) >= 32) out += c;
  }
  return out;
}

// A one-page PDF with the four lines as text, its cross-reference table exact.
std::string StampPdf(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 24 Tf 72 760 Td 30 TL\n";
  for (const std::string& l : lines) content += "(" + PdfString(l) + ") Tj T*\n";
  content += "ET\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t at : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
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
    std::string pdf = work + BaseName(out) + ".PDF", why;
    if (std::FILE* f = win::OpenFile(pdf, "wb")) {
      const std::string bytes = StampPdf(stamp);
      bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      ok = std::fclose(f) == 0 && ok;
      run.Log("%s -> %s%s\n", image.c_str(), pdf.c_str(), ok ? "" : " (write failed)");
    } else {
      run.Log("%s: cannot write %s\n", image.c_str(), pdf.c_str());
    }
  }
}

}  // namespace ustation
