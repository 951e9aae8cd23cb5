// Attribute download and upload: documents and their attribute records (one record file per
// document) moved between the datasource and the file system, and the record logger.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Writes every element of the record file to the log as "\t\t<tag>:\t<value>"; 1 when the record
// could be opened. The ids are not used.
int LogDocRecord(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view recordPath);

// Small files under TEMP (job files, remembered paths): written owner-only and read without
// following a link, so a link planted there is refused (false / null).
bool WritePrivateFile(const std::string& path, const std::string& text);
std::FILE* OpenPrivateFileForRead(const std::string& path);
