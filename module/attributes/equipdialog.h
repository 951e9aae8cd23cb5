// rEquipDialog, the form in which the user completes an equipment or valve entry of the
// equipment register (equipment.h), and the text rules its handlers share.
#pragma once

#include <string>
#include <vector>

constexpr unsigned IDD_EQUIP_REGISTER = 149;

// Runs the dialog modally over EquipRecord; IDOK or IDCANCEL.
int RunEquipDialog();

// The series number of an allocation entry: after its first '-' up to the next " - ".
std::string EquipSeriesNumber(const std::string& entry);
// The zeros in front of a series number: one for three characters, two for fewer.
std::string EquipZeroFill(const std::string& series);
// SEQID from the allocation entry text.
std::string EquipSeqIdFromAllocation(const std::string& text);
// The text the existing-records list searches for under an equipment code.
std::string EquipSearchText(const std::string& code);
// The description of an allocation entry after its second '-', without one following blank;
// empty when there is none.
bool EquipSecondDashDescription(const std::string& text, std::string& description);
// Sub-allocation entries of an allocation entry (empty when it has none).
void EquipSubAllocations(const std::string& entry, std::vector<std::string>& subs);
// The names of the documents of EquipProjectId that begin with text, or "none" (the dialog's
// listing of matching records); the number found.
int ListEquipDocsMatching(const std::string& text, std::vector<std::string>& names);
// The existing-records list under an equipment code: the names of the documents of
// EquipProjectId that contain its search text (case-sensitive), in document order.
void EquipSeriesRecords(const std::string& code, std::vector<std::string>& names);
// The numbers "001" to "019" for which EmbeddedProjectId holds no document "base-suffixNNN".
void EquipFreeSequenceNumbers(const std::string& base, const std::string& suffix, std::vector<std::string>& numbers);
// Resets the once-per-load note of a failed list (tests).
void ResetEquipListFailureForTest();
