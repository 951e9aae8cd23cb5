// A document's environment attribute record, read and written one column at a time by the
// column position of each known attribute name. The positions are looked up per environment
// table and kept for the module's life; opening a record makes its table's positions the
// current ones in AttColumnIndex.
// Results are 1 for success and 0 for failure unless said. Texts are 8-bit, at most 255
// characters; longer texts are cut there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the data layer addresses a document.
struct DocRef {
  int32_t projectId = 0;
  int32_t documentId = 0;
  int32_t attRecordId = 0;   // the record's A_ATTRNO; 0 when none has been found
};

// The attribute names the commands know, each with a field of AttColumnIndex.
#define CORVANE_KNOWN_ATTS(X) \
  X(DOCUMENT_TYPE) \
  X(TITLE1) \
  X(TITLE2) \
  X(WATERMARK_KRLMN_CONSULTANT) \
  X(CAD_BUILD_REVISION_NO) \
  X(WATERMARK_CONSULTANT) \
  X(LINK1) \
  X(MICROFILMED) \
  X(ARCHIVE_FILE_LOCATION) \
  X(REVISION_DATE) \
  X(REVISION_COMMENT) \
  X(TITLE3) \
  X(TITLE4) \
  X(VENDOR_DOCUMENT_NO) \
  X(CONTRACT_NUMBER) \
  X(VENDOR_NAME) \
  X(DRAWN_BY) \
  X(PROJECT_NAME) \
  X(COMMENTS) \
  X(KEYWORDS) \
  X(VENDOR_SHORT_CODE) \
  X(HEADER3) \
  X(HEADER2) \
  X(HEADER1) \
  X(ARCHIVE_FILE) \
  X(EQUIPMENT_NO) \
  X(ARCHIVE_BOX_MANUAL_DOCS) \
  X(ARCHIVE_FURTHER_INFO) \
  X(ARCHIVE_DATE_MANUAL_DOCS) \
  X(PLANT_AREA_NAME) \
  X(DISCIPLINE_CODE) \
  X(SEQNO) \
  X(DRAWING_NO) \
  X(DOC_NO_AKA_DRAWING_NO) \
  X(LOCATION) \
  X(SUBLOCATION) \
  X(APPROVAL_STATUS) \
  X(PLANT_AREA_CODE) \
  X(REVISION_NO) \
  X(DOCUMENT_TYPE_CODE) \
  X(LOCATION_PREFIX) \
  X(SHEET_VOLUME_NO) \
  X(REVISION_STATUS) \
  X(PURCHASE_ORDER_NO) \
  X(AUTHORISING_PERSON) \
  X(TRANSMITTAL_NO) \
  X(DISCIPLINE) \
  X(PROJECTION) \
  X(SCALE) \
  X(MINE_SITE) \
  X(COMPANY_NAME) \
  X(CERTIFIED_DATE) \
  X(ARCHIVE_ID) \
  X(FILENAME) \
  X(HELD_BY_COMPANY) \
  X(ISSUE_REASON) \
  X(ISSUED_TO) \
  X(MEDIUM) \
  X(OWNER_NAME) \
  X(PLANT_SUBAREA_CODE) \
  X(PLANT_SUBAREA_NAME) \
  X(PROJECT_CODE) \
  X(DCTM_CREATION_DATE) \
  X(DCTM_OBJECT_ID) \
  X(DCTM_OBJECT_TYPE) \
  X(SUBJECT) \
  X(VENDOR_REVISION_DATE) \
  X(VENDOR_REVISION_NO) \
  X(DOCUMENT_NO) \
  X(HELD_BY_PERSON) \
  X(ISSUE_DATE) \
  X(SPATIAL_POSITION_X_LOW) \
  X(SPATIAL_POSITION_X_UPPER) \
  X(SPATIAL_POSITION_Y_LOW) \
  X(SPATIAL_POSITION_Y_UPPER) \
  X(A_CONTENT_TYPE) \
  X(DOCUMENT_NATURE) \
  X(EDF_2_TAG_PLANT_AREA_CODE) \
  X(EDF_2_TAG_REVISION_NO) \
  X(EDF_2_TAG_SEQNO) \
  X(ARCGIS_VERSION_NUMBER) \
  X(DATUM) \
  X(DATA_SET_SOURCE) \
  X(ENTERPRISE_STATUS) \
  X(CDROM_NUMBER) \
  X(R_CREATION_DATE) \
  X(DOCUMENT_ID) \
  X(COMPANY_SHORT_CODE) \
  X(A_ATTRNO) \
  X(SUPPLIER) \
  X(SCANNED_COMPANY) \
  X(ASSET_GROUP) \
  X(REVISION_DATE_VIEW) \
  X(RVD_BY_1) \
  X(RVD_BY_2) \
  X(RVD_BY_3) \
  X(RVD_BYCOMP_1) \
  X(RVD_BYCOMP_2) \
  X(RVD_BYCOMP_3) \
  X(RVD_CONTACT_1) \
  X(RVD_CONTACT_2) \
  X(RVD_CONTACT_3) \
  X(RVD_PURPOSE_1) \
  X(RVD_PURPOSE_2) \
  X(RVD_PURPOSE_3) \
  X(RVD_REQDATE_1) \
  X(RVD_REQDATE_2) \
  X(RVD_REQDATE_3) \
  X(RVD_RTNDATE_1) \
  X(RVD_REQUESTEDDATE_1) \
  X(RVD_REQUESTEDDATE_2) \
  X(RVD_REQUESTEDDATE_3) \
  X(BEING_REVISED_DATE) \
  X(BOOKING_COMMENTS) \
  X(SEARCH_TAG) \
  X(GSAP_CODE) \
  X(PROJECT_MODIFY) \
  X(PROJECT_MODIFY_ORAFUNCTION) \
  X(PROJECT_MODIFY_SITE) \
  X(PROJECT_MODIFY_SUBSITE) \
  X(PROJECT_MODIFY_SYNC) \
  X(PROJECT_MODIFY_S) \
  X(PROJECT_MODIFY_SITE_S) \
  X(PROJECT_MODIFY_WBS_S) \
  X(PROJECT_MODIFY_SUBSITE_S) \
  X(BEING_REVISED_JOBNO) \
  X(PROJECT_MODIFY_WBS)

// Position of a known name that the environment table lacks: reads and writes through it fail.
constexpr int32_t AttColumnMissing = -1;

struct AttColumnIndexFields {
#define CORVANE_ATT_FIELD(name) int32_t name = AttColumnMissing;
  CORVANE_KNOWN_ATTS(CORVANE_ATT_FIELD)
#undef CORVANE_ATT_FIELD
};

// The positions of the table of the record opened (or index loaded) last.
extern AttColumnIndexFields AttColumnIndex;
// Set by the first LoadAttColumnIndex and never cleared.
extern int AttColumnIndexLoaded;
// Position of the A_ATTRNO column as GetAttRecordId (data/attbyname) found it last (0: to be
// looked up again); the dispatcher resets it to 0 before every command.
extern int AttrNoColumn;

std::wstring CharToWide(std::string_view text);    // at most 255 characters
std::string WideToChar(std::wstring_view text);    // at most 255 characters
// A text the client returned (null: empty) as 8-bit text of at most max characters.
std::string PwText(const wchar_t* wide, size_t max = 255);

// Looks up the positions of the project's environment table, once per table; a later call
// for a table already loaded only makes it current again.
void LoadAttColumnIndex(int32_t projectId, int32_t documentId);
// Discards every pending link-data insert and update, looks up the project's environment
// table, makes its positions current and selects the record's link data. The table id
// (for writing) or 1 (for reading); 0 on failure.
int32_t OpenAttRecordForWrite(int32_t projectId, int32_t documentId, int32_t attRecordId);
int OpenAttRecord(int32_t projectId, int32_t documentId, int32_t attRecordId);
// 1 when the column of the record selected last has a value; value emptied first.
int GetAttColValue(int32_t columnIndex, std::string& value);
// Sets one column of the selected record as a pending update.
int SetAttColValue(int32_t tableId, int32_t columnIndex, std::string_view value);
int SetAttColValueDirect(int32_t tableId, int32_t columnIndex, std::string_view value);
// Writes the pending updates to the record and then discards the client's descriptors.
int FlushAttRecord(int32_t tableId, int32_t attRecordId);
// Splits a document number into its code attributes and sets them, the document id and the
// drawing number as pending updates; nothing is flushed.
int SetCodeAttsFromDocNo(int32_t tableId, std::string_view documentNumber);

// Test-only: forgets every loaded index (the module's just-loaded state).
void ResetAttColumnIndexForTest();
