// The title-block report run: each design document's file copied out, its attribute record
// exported, nine values read back and handed to blockpeek, which appends the drawing's line to
// "c:\temp\DGNreport.csv". Nothing in the add-in leads here; the entries are kept callable.
#pragma once

#include <cstdint>
#include <string>

// Where the run copies blockpeek, the drawings and the records: TEMP + "\dgnlist\", else
// HomeDir + "temp\dgnlist\" (a folder of its own, so no user's file is touched).
std::string DgnListWorkFolder();

// 0 when done or cancelled; 2 when the user declines.
int DgnListFolder(int32_t projectId);
int DgnListSelection(const uint32_t* projectIds, const uint32_t* documentIds, const uint32_t* attRecordIds,
                     int count);
void CheckTitleBlockOfDoc(int32_t projectId, int32_t documentId);
// One line of 31 fields: the two texts, 28 empty fields and ".", ended by CR LF as blockpeek ends
// its lines. A text holding a comma, a double quote or a line break is quoted (RFC 4180) as
// blockpeek writes its fields, so every reader sees 31 fields. Every line the add-in writes to
// "c:\temp\DGNreport.csv" goes through here.
void AppendDgnReportLine(const std::string& first, const std::string& second);
