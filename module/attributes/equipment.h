// The equipment register: "ADDEQ" (AddEquipment) and "ADDVALVE" (AddValve) create one ".eqn"
// document per equipment item or embedded valve, filled from the folder name or the parent's
// attributes and completed in rEquipDialog (equipdialog.h). The record both commands share,
// the client's site table and the creation paths live here.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

constexpr int kEquipFieldCount = 37;
constexpr int kEquipFieldSize = 256;

enum EquipField {
  EQ_TYPE, EQ_TYPE_MOD, EQ_SEQNO, EQ_SUFFIX, EQ_TAGNO, EQ_STATUS, EQ_COMMENTS, EQ_LEGACY, EQ_DUMMY,
  EQ_DESCR, EQ_SITE, EQ_SEQID, EQ_EQUIPVALVE, EQ_SITEDESC, EQ_DUTY, EQ_FUNCTION, EQ_EQUIPTYPE,
  EQ_EQUIPSIZE, EQ_CODE_TEXT, EQ_LEGACYNO, EQ_PARENT_TYPE_MODDESC, EQ_DRAWINGNO, EQ_TYPE_MODDESC,
  EQ_EQUIPNO, EQ_TYPE_COMBINED, EQ_DUMMY1, EQ_DUMMY2, EQ_COMPANY, EQ_CREATED, EQ_ENGINEER,
  EQ_AUTHORIZER, EQ_PROJECT, EQ_ASSET_GROUP, EQ_TYPE_MODDESC_SUB, EQ_SPARE, EQ_LEGACY_EQUIPNO,
  EQ_EQUIPNAME
};

// The field's name (the attribute name where one exists).
const char* EquipFieldName(int field);

extern char EquipRecord[kEquipFieldCount][kEquipFieldSize];
extern int EquipEmbeddedMode;
extern int32_t EquipProjectId;
extern int32_t EmbeddedProjectId;
extern int32_t EquipAppIds;
extern int EquipInitDone;

// The client's sites: a place name found in folder paths, the site code and its description.
struct EquipSite {
  const char* place;
  const char* code;
  const char* description;
};
extern const EquipSite EquipSites[2];
// The legacy site label of the lists, before which the site code is listed twice.
extern const char EquipLegacySiteLabel[];
extern const char EquipLegacySiteCode[];

// Sets a field, cut at 255 characters.
void EquipSet(int field, std::string_view value);
inline const char* EquipGet(int field) { return EquipRecord[field]; }

void InitEquipRecord();
void InitEquipOnce();
void FillSampleEquip();
int32_t FindApplicationId(const char* name);
void ReadParentAttributes(int32_t projectId, int32_t documentId);
void WriteEquipAttributes(int32_t projectId, int32_t documentId);
int SetLinkColumn(int32_t tableId, int32_t columnId, const char* text);
int StageEquipByPosition(int32_t tableId);
int StageEquipByColumnId(int32_t tableId);
int CreateEquipDocument(int32_t projectId, int32_t documentId, int32_t& newDocumentId);
int CreateValveDocument(int32_t projectId, int32_t documentId, int32_t* embeddedProjectId,
                        int32_t& newDocumentId);
// 1 when the file exists and was written in the same month of the same year as now, at most
// maxDays days of the month apart.
int IsFileRecent(std::string_view path, int maxDays);
int IsFileTimeRecent(std::time_t written, std::time_t now, int maxDays);
// Fills the folder-name defaults (type codes, description, status, asset group, site) from a
// '/' separated folder path; 0 when the path has no '/'.
int SetEquipFolderDefaults(const std::string& path);
