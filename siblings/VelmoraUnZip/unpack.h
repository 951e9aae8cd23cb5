// Unpacking a submittal archive: every file entry flat (base names only) into a target folder,
// all or nothing.
#pragma once

#include <string>

namespace velmora_unzip {

enum class Result {
  Unpacked = 0,        // every file entry is in the target folder
  Refused = 1,         // nothing was put into the target folder; reason says why
  PasswordNeeded = 2,  // an encrypted entry could not be read with the password given (or none)
  Unsupported = 3,     // an entry's encryption (AES) is not supported; nothing was put into the target
  Busy = 4,            // another run is unpacking into the same target; nothing was touched
};

struct Options {
  bool havePassword = false;
  std::string password;
  // Test switch: stop for good after half of the files were moved into the target.
  bool hangMidway = false;
  // Test switch: a FIFO; once the target is held, "held" is written to it and the run waits
  // until the reader closes it.
  std::string holdFifo;
};

// The name the target gets when a password is needed: "z_" keeps it out of checks and uploads.
constexpr const char* kPasswordNote = "z_password_needed.txt";

// archive and target are Linux paths. The files are unpacked into a staging folder beside the
// target and moved in only when every entry was read whole with a good CRC. The staging folder
// is locked for the run, so a second run into the same target is refused (Busy) while the first
// lives; what a killed run left in it is removed first. A file of the target that an entry
// replaces is put back when a later move fails.
Result Unpack(const std::string& archive, const std::string& target, const Options& options, std::string& reason);

// The entry name as Windows-1252 text: UTF-8 when the entry's flag bit 11 says so, else CP437.
std::string EntryNameTo1252(const std::string& raw, bool utf8Flag);

// The base name of an entry name that is safe to unpack flat; empty with reason set when the
// name is absolute, names a drive, has a ".." component or is "." itself; empty without reason
// for a folder.
std::string SafeBaseName(const std::string& name1252, std::string& reason);

}  // namespace velmora_unzip
