// Attribute access by document and column name: single-attribute setters and getter, the
// export of a whole record to an XML document record and its import, attribute records and
// their ids, and treatdocdirect, the direct reader and writer of one attribute.
// The setters and the import's resets leave the names of NoTouchAtts alone (compared with
// case); treatdocdirect and the column-position path do not consult that list.
// Ids are signed 32-bit; texts 8-bit. Results are 1 / 0 unless said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/environment.h"   // StringList

struct DocRecordElements;   // data/xmlrecord.h

// Column names of the first environment table asked for, in table order.
extern StringList AttColumnNames;

// Sets one attribute and writes it at once (everything pending before is discarded).
int SetDocAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view name,
              std::string_view value);
// Sets one attribute of the document's row as a pending update.
int PresetDocAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view name,
                 std::string_view value);
// Discards everything pending, then sets the attribute to its environment default (a default
// that starts with "SELECT " is run as a query); value receives what was set.
int preSetdefaultdocat(int32_t projectId, int32_t documentId, int32_t attRecordId,
                       std::string_view name, std::string& value);
// Writes the pending updates to a record linked to the document: attRecordId when it is one
// of the document's records, else the document's first (attRecordId alone when no document is
// named).
int FlushDocAtts(int32_t projectId, int32_t documentId, int32_t attRecordId);
// Whether the folder's environment table has a column of that name (any case); false when the
// folder has no environment.
bool EnvHasColumn(int32_t projectId, std::string_view name);
// The document's current value of the named attribute; 0 with value empty when it has none.
int GetDocAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view name,
              std::string& value);
int GetStrings(int32_t projectId, int32_t documentId);
// Writes the document's attributes as an XML document record, each value whole (letters outside
// the code page as character references); a value the record cannot carry whole fails the export
// (0, no record file left) and is named in ExportRefusedAtt. With leaveOutEmpty an attribute without a value gets no
// element, so that a reader of the record can tell it from a value given (a value of blanks is
// given).
int ExportAttsToXml(int32_t projectId, int32_t documentId, int32_t attRecordId,
                    std::string_view recordPath, bool leaveOutEmpty = false);
// The attribute whose value the last ExportAttsToXml could not carry whole; empty when none.
extern std::string ExportRefusedAtt;
// While an AttExportScope lives, ExportAttsToXml reads a folder's environment (its table, the
// check of its attribute and GUI definitions, its columns) once and keeps it for the folder's
// later documents until the outermost scope ends: for runs that change no environment.
class AttExportScope {
 public:
  AttExportScope();
  ~AttExportScope();
  AttExportScope(const AttExportScope&) = delete;
  AttExportScope& operator=(const AttExportScope&) = delete;
};
// Sets the document's attributes from an XML document record, each value whole as the record
// carries it: 1 when every value was set, 0 when some could not be (a name the environment lacks,
// a record not read whole), -1 when the client refused a write (a value, the flush, the file
// name, the description): the document may hold part of the record. The record's own lines
// (DocRecordOwnLines) give the document's file name and description (whole, where it differs from
// the document's); an element of their names among the attributes is the attribute. With
// handedOut (the record as it was given to an editor) only the values and own lines that differ
// from it are set: the others were not touched and the document keeps them as they are.
int ImportAttsFromXml(int32_t projectId, int32_t documentId, int32_t attRecordId,
                      std::string_view recordPath, const DocRecordElements* handedOut = nullptr);
// What the last ImportAttsFromXml could not store, in the record's order: the attributes' names,
// "the file name" followed by the name, "the description".
extern std::vector<std::string> ImportUnsetAtts;
int ResetDocAtt(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string_view name);
int ResetDocClassAtts(int32_t projectId, int32_t documentId, int32_t attRecordId);
// The document's attribute record id (its A_ATTRNO), 0 when it has none.
int32_t GetAttRecordId(int32_t projectId, int32_t documentId);
// Gives the document its attribute record: attRecordId = the record linked to it already (the
// one its creation made; attRecordId itself when that is one of them), else a new one. A
// document never gets a second record.
int CreateAttRecord(int32_t& attRecordId, int32_t projectId, int32_t documentId);
void DeleteAttRecord(int32_t attRecordId, int32_t projectId);
// Discards every pending link-data insert and update.
void FreeLinkDataDescs();
// Position of the first column of the current column list named a_attrno, -1 when none.
int FindAttrNoColumn(int32_t columnCount);
// write 0: value = the attribute's value (unchanged when the document lacks the column);
// write nonzero: discards what is pending, sets the attribute and writes it at once.
void treatdocdirect(int32_t projectId, int32_t documentId, std::string_view columnName,
                    std::string& value, int write);
// Reads the document name into name and sets the document back to a superseded single drawing
// (file name from the name with ".DOC", description "Superseded by volumes", DRAWING_NO the
// name, REVISION_NO "~"). Nothing calls it.
void RestoreDrawingName(int32_t projectId, int32_t documentId, int32_t attRecordId, std::string& name);
