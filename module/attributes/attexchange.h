// Attribute download and upload: documents and their attribute records (one record file per
// document) moved between the datasource and the file system, and the record logger.
#pragma once

#include <cstdint>
#include <string_view>

// Writes every element of the record file to the log as "\t\t<tag>:\t<value>"; 1 when the record
// could be opened. The ids are not used.
int LogDocRecord(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view recordPath);
