// Compound-file (structured storage) writer beside the reader: a tree of storages and streams in,
// a version 3 file (512-byte sectors) out. ReadTree turns a file the reader opened back into such
// a tree, so a program can change one stream and write the file again with every other stream's
// bytes as they were.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "olestorage/olestorage.h"

namespace ole {

struct Node {
  std::u16string name;
  bool storage = false;
  std::string data;              // streams only
  std::vector<Node> children;    // storages only
};

// Version 3, 512-byte sectors; streams under 4,096 bytes go to the mini stream; the FAT extension
// chain is written when the file needs more than 109 FAT sectors. Names are kept to 31 characters.
std::string WriteCompoundFile(const std::vector<Node>& rootChildren);

// The root's children of an open file, every stream read whole. False (and `out` empty) when a
// stream's chain ends before its size or the tree holds a storage twice: such a file is not
// written again, as that would drop bytes.
bool ReadTree(const CompoundFile& file, std::vector<Node>& out);

std::u16string U16(std::string_view ascii);   // byte-wise widening (0x05 stays 0x05)
Node StreamNode(std::u16string name, std::string data);
Node StorageNode(std::u16string name);
// The child of `storage` with this name (exact), or null.
Node* FindChild(std::vector<Node>& children, std::u16string_view name);

}  // namespace ole
