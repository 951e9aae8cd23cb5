// Unpacking a submittal archive: every file entry flat (base names only) into a target folder,
// all or nothing.
#pragma once

#include <string>

namespace velmora_unzip {

enum class Result {
  Unpacked = 0,        // every file entry is in the target folder
  Refused = 1,         // nothing was put into the target folder; reason says why
  PasswordNeeded = 2,  // an encrypted entry could not be read with the password given (or none)
};

struct Options {
  bool havePassword = false;
  std::string password;
  // Test switch: stop for good after half of the files were moved into the target.
  bool hangMidway = false;
};

// The name the target gets when a password is needed: "z_" keeps it out of checks and uploads.
constexpr const char* kPasswordNote = "z_password_needed.txt";

// archive and target are Linux paths. The files are unpacked into a staging folder beside the
// target (left over from a killed run: removed first) and moved in only when every entry was
// read whole with a good CRC.
Result Unpack(const std::string& archive, const std::string& target, const Options& options, std::string& reason);

// The entry name as Windows-1252 text: UTF-8 when the entry's flag bit 11 says so, else CP437.
std::string EntryNameTo1252(const std::string& raw, bool utf8Flag);

// The base name of an entry name that is safe to unpack flat; empty with reason set when the
// name is absolute, names a drive or has a ".." component; empty without reason for a folder.
std::string SafeBaseName(const std::string& name1252, std::string& reason);

}  // namespace velmora_unzip
