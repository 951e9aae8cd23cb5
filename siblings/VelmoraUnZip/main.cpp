// VelmoraUnZip "<archive>" "<target folder>" [-p "<password>"]
// Exit 0: every file unpacked into the target; 2: a password is needed (without -p the target
// gets only "z_password_needed.txt"; with one, the password does not open an entry or its bytes
// fail their CRC, and the target gets nothing); 3: an entry's encryption (AES) is not supported;
// 4: another run is unpacking into the target; 1: anything else. Except for the note, the target
// gets nothing unless the exit is 0; the reason goes to stderr.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "unpack.h"
#include "siblings/common/fault.h"
#include "siblings/common/help.h"
#include "winapi/winapi.h"

const char kUsage[] =
    "usage: VelmoraUnZip \"<archive>\" \"<target folder>\" [-p \"<password>\"]\n"
    "Unpacks every file of the archive into the target folder. Exit 0: done; 2: a password is\n"
    "needed (the target gets only z_password_needed.txt); 1: anything else.\n";

int main(int argc, char** argv) {
  if (sibling::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "-p")) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  velmora_unzip::Options options;
  if (argc == 5) {
    options.havePassword = true;
    options.password = argv[4];
  }
  options.hangMidway = sibling::Faults("VelmoraUnZip").count("hang") != 0;
  if (const char* hold = std::getenv("CORVANE_UNZIP_HOLD")) options.holdFifo = hold;

  std::string target = win::MapPath(argv[2]);
  std::string reason;
  velmora_unzip::Result r = velmora_unzip::Unpack(win::MapPath(argv[1]), target, options, reason);
  if (r == velmora_unzip::Result::PasswordNeeded && !options.havePassword) {
    std::string note = target;
    if (!note.empty() && note.back() != '/') note += '/';
    note += velmora_unzip::kPasswordNote;
    win::CreateFolderTree(argv[2]);
    if (std::FILE* f = std::fopen(note.c_str(), "wb")) {
      std::fprintf(f, "The archive holds encrypted files: give its password.\r\n");
      std::fclose(f);
    }
    std::fprintf(stderr, "VelmoraUnZip: %s\n", reason.c_str());
    return 2;
  }
  if (r != velmora_unzip::Result::Unpacked) {
    std::fprintf(stderr, "VelmoraUnZip: %s\n", reason.c_str());
    return static_cast<int>(r);
  }
  return 0;
}
