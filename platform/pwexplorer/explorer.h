// The host program's parts, kept apart from main() so tests can drive them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace explorer {

// The custom-module keys tried for the value "library", in order.
extern const char* const kModuleKeys[3];

// The module file the registry names (value "library"), checked to exist; false with a message
// that says how to install the add-in when it is not registered or not there. Reads only.
bool FindModule(std::string& library, std::string& error);
// Finds the module through the registry, loads it and calls CustomInitialize once.
// False with a message in error when the value is missing or the module cannot be loaded.
bool LoadModule(std::string& error);
// ExternalCommand of the loaded module; -1 with error when it does not export one.
int CallExternalCommand(const std::string& name, uint32_t projectId, uint32_t documentId,
                        std::string& error);

// A document found by its path "folder\name" (the name may itself hold "/").
struct DocRef {
  int32_t projectId = 0;
  int32_t documentId = 0;
  int32_t attRecordId = 0;
  std::string path;
};
bool ResolveFolder(const std::string& path, int32_t& projectId, std::string& error);
bool ResolveDocument(const std::string& path, DocRef& doc, std::string& error);
std::string FolderPath(int32_t projectId);   // "A\B", "" for none
// The documents of a folder whose names match a pattern (* any text, ? any one character, without
// regard to case), in the folder's order; false with error when none does.
bool MatchDocuments(const std::string& folder, const std::string& pattern, std::vector<DocRef>& found,
                    std::string& error);

// Text outputs (UTF-8).
std::string MenusText();
bool ListFolder(const std::string& path, std::string& out, std::string& error);
bool SearchText(const std::string& name, std::string& out, std::string& error);

// Runs the popup item of that label (or command id) on a folder or on documents; the result
// is the callback's. "LABEL#N" names the N-th of the items labelled LABEL (menus order); with
// several items of the label and no #N, the first runs and stderr names the others' forms. Returns false with error when no such item exists.
bool RunItem(const std::string& label, bool onFolder, int32_t projectId,
             const std::vector<DocRef>& docs, int& result, std::string& error);

// Whether a popup item of that label (or command id) exists for folders or for documents.
bool HasItem(const std::string& label, bool onFolder);

// The interactive session on in/out; returns the last command's result. After a command it shows
// the log's path and, when the command showed no box or dialog, the lines of its log that say how
// it ended (logending.h).
int Shell(std::FILE* in, std::FILE* out);

}  // namespace explorer
