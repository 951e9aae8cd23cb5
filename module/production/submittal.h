// Submittal archives: the upload of an archive into a folder (unpacked by the unzip tool, checked
// against its properties file, one document per file with its attribute record) and the
// verification of a folder that an archive was uploaded into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mfc/afxwin.h"
#include "production/commands.h"   // the command entries
#include "shell/workfolder.h"

// The properties file (".P01"): the upload's confirmation lines, the list of the archive's files
// with their CRC-32, the report file's CRC and a running CRC over the checked files.
class SubmittalPropsBuffer {
 public:
  static constexpr size_t kSize = 1042400;
  static constexpr size_t kOldSize = 54400;  // the older layout's whole length
  static constexpr int kCapacity = 4000;
  static constexpr int kOldCapacity = 256;
  static constexpr size_t kListOffset = 2392;
  static constexpr size_t kEntrySize = 260;
  static constexpr size_t kNameSize = 256;
  static constexpr size_t kOldNameSize = 200;

  void Clear();
  // Line n (1 to 5) of the confirmation, up to its NUL or its field's end.
  std::string Line(int n) const;
  int32_t Count() const;
  // Entry k's name, up to its NUL or its field's end; empty outside 0..capacity-1.
  std::string Name(int k) const;
  uint32_t Crc(int k) const;
  void SetName(int k, std::string_view name);
  uint32_t ReportCrc() const;
  uint32_t TotalCrc() const;

  unsigned char* Bytes() { return bytes_; }

 private:
  std::string Text(size_t offset, size_t size) const;
  uint32_t U32(size_t offset) const;
  unsigned char bytes_[kSize] = {};
};

extern SubmittalPropsBuffer SubmittalProps;
// Filled by rGetPassword; never written to a file, log or transcript; cleared after each run.
extern std::string ArchivePassword;

// Reads a properties file into SubmittalProps: the whole layout, else the older one (oldLayout
// set). 0 when it cannot be opened (after a box), is short, or its Count is below 0 or past
// its layout's capacity.
int ReadSubmittalProps(std::string_view path, int& oldLayout);
// zlib's CRC-32 of the file's bytes, continued from startCrc; 0 when it cannot be opened.
uint32_t FileCrc32(uint32_t startCrc, std::string_view path);
// Deletes every file of the folder (sub-folders stay), read-only ones too; 0 only for an empty
// folder text.
int DeleteFolderFiles(std::string_view folder);

// Unpacks, reads and checks an archive into TempDir; 1 with its properties file read into
// SubmittalProps (its path in *propsPath when given).
int UnzipSubmittal(std::string_view archivePath, std::string* propsPath = nullptr);
int UploadSubmittalFiles(int32_t projectId);
int UploadSubmittalFile(std::string_view path, int32_t projectId);
int VerifySubmittal(int32_t projectId);
int WinZipFound();

// Deletes the files of the work folder TempDir (DeleteFolderFiles), logging it.
void ClearSubmittalFolder();

constexpr UINT IDD_GET_PASSWORD = 159;
constexpr int IDC_ARCHIVE_PASSWORD = 1028;

class rGetPassword : public CDialog {
 public:
  explicit rGetPassword(CWnd* parent = nullptr);
  CString m_Password;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
};
