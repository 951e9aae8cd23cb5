// Project and document look-ups, document properties and changes, and the extension table.
#include "data/lookup.h"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "data/attrecord.h"
#include "data/runjournal.h"
#include "shell/log.h"
#include "shell/progress.h"
#include "mfc/afxmsg.h"
#include "pwclient/aaapi.h"
#include "winapi/winapi.h"

namespace {

// Resolves folders, documents and applications through the client library, reads document texts
// and makes the changes to a document's properties and state. Reads mostly select one object and
// then take row 0 of the client's current selection, so a select slipped in between would redirect
// them. While a DocTextScope is open, name, file name, description and GUID come from a map filled
// by one selection per document. Paths are resolved a level at a time, FindProjectByPath calling
// FindSubProject with the id found so far. Changes that succeed are reported to NoteOwnWrite.
std::string S(std::string_view v) { return std::string(v); }

// The folder's name path with the given separator, at most 255 characters.
std::string NamePath(int32_t projectId, wchar_t separator) {
  wchar_t buffer[512] = {};
  // The length passed is one less than the zeroed buffer, which keeps the last element as
  // terminator. A failed call gives an empty text, not an error.
  if (!aaApi_GetProjectNamePath(projectId, 0, separator, buffer, 511)) return {};
  return PwText(buffer);
}

// One row ties a group of extensions to two application names, which FindAppId looks for as
// fragments of the names the client knows, the primary one first.
struct ExtensionApp {
  const char* extensions;   // '|' separated
  const char* primary;
  const char* secondary;
};

const ExtensionApp ExtensionAppTable[] = {
    {"DGN", "MicroStation", "Bentley"},
    {"DOC", "MicroSoft Word", "Word"},
    {"XLS", "MicroSoft Excel", "Excel"},
    {"PPT", "MicroSoft Powerpoint", "Powerpoint"},
    {"MPP", "MicroSoft Project", "MP Project"},
    {"VSD", "MicroSoft Visio", "Visio"},
    {"TXT", "Notepad", "Text"},
    {"PDF", "Acrobat", "Adobe"},
    {"ZIP", "Winzip", "PKZIP"},
    {"MSG", "Microsoft Outlook", "Outlook"},
    {"JPG|JPEG", "JPEG", "image"},
    {"TIF|TIFF", "TIFF", "image"},
    {"PNG", "PNG", "image"},
    {"COT", "Intergraph COT", "Image"},
    {"CIT", "Intergraph CIT", "Image"},
    {"TGA", "Targa", "image"},
    {"GIF", "GIF", "image"},
    {"BMP", "BMP", "image"},
    {"HTML|HTM", "HTML Page", "Web Page"},
    {"SHP|SHX", "ESRI Shape", "Shape"},
    {"BIL|BLW|BIP", "ESRI Raster", "ArcInfo Raster"},
    {"ADF|AGF|AIN|AIH|AVE|AVX|E00|FBN|FBX", "ArcInfo", "ESRI"},
    {"DTM", "GeoPAK DTM data", "GeoPAK"},
    {"TIN", "GeoPAK DTM", "GeoPAK"},
    {"DDB|X30", "GeoPAK D&C", "GeoPAK"},
};

// The selected document's GUID as text; nullopt when it has none.
std::optional<std::string> SelectedGuidText() {
  // Reads row 0, so the document must have been selected just before.
  const GUID* g = aaApi_GetDocumentGuidProperty(DOC_PROP_GUID, 0);
  if (!g) return std::nullopt;
  // The text takes 36 characters, 32 digits and four dashes, and so fits with its terminator.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X", g->Data1, g->Data2,
                g->Data3, g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4],
                g->Data4[5], g->Data4[6], g->Data4[7]);
  return std::string(buffer);
}

// The texts of one document as one selection gave them; a missing one is nullopt.
struct DocTexts {
  // nullopt keeps a missing property apart from an empty one: the readers return 0 for the first,
  // and 1 with empty text for the second.
  std::optional<std::string> name, fileName, description, guid;
};

// A count and not a flag, so that scopes can nest: an inner one ending must not drop what the
// outer one still uses.
int DocTextScopes = 0;
// Keyed by (project, document), filled only while a scope is open and emptied when the last one
// closes. Until then a text stays as it was first read.
std::map<std::pair<int32_t, int32_t>, DocTexts> RememberedDocTexts;

std::optional<std::string> SelectedText(LONG property) {
  const wchar_t* value = aaApi_GetDocumentStringProperty(property, 0);
  if (!value) return std::nullopt;
  return PwText(value);
}

// Inside a DocTextScope: the document's texts, read by one selection the first time they are
// asked for; nullptr when the document cannot be selected (not remembered: asked again later).
const DocTexts* RememberedDoc(int32_t projectId, int32_t documentId) {
  const auto key = std::make_pair(projectId, documentId);
  auto it = RememberedDocTexts.find(key);
  if (it != RememberedDocTexts.end()) return &it->second;
  if (aaApi_SelectDocument(projectId, documentId) != 1) return nullptr;
  // All four texts are taken from the selection made above, before anything else can select
  // another document.
  DocTexts texts{SelectedText(DOC_PROP_NAME), SelectedText(DOC_PROP_FILENAME), SelectedText(DOC_PROP_DESC),
                 SelectedGuidText()};
  // Inserting into a std::map does not move its other entries, so the pointer handed out stays
  // valid until the last scope closes.
  return &RememberedDocTexts.emplace(key, std::move(texts)).first->second;
}

// The remembered text of the property; false when it is not one the scope keeps.
bool RememberedText(int32_t projectId, int32_t documentId, LONG property, int& result, std::string& text) {
  if (DocTextScopes == 0) return false;
  // Picks the member that holds the property. Anything else, such as the version, gives null, and
  // the caller then has to select the document itself.
  const std::optional<std::string> DocTexts::*field =
      property == DOC_PROP_NAME       ? &DocTexts::name
      : property == DOC_PROP_FILENAME ? &DocTexts::fileName
      : property == DOC_PROP_DESC     ? &DocTexts::description
      : property == DOC_PROP_GUID     ? &DocTexts::guid
                                      : nullptr;
  if (!field) return false;
  const DocTexts* texts = RememberedDoc(projectId, documentId);
  // True is returned even when result is 0: the question has been answered, so the caller does not
  // select again. The text is then left alone, which is why callers clear it first.
  result = texts && (texts->*field).has_value() ? 1 : 0;
  if (result) text = *(texts->*field);
  return true;
}

// Selects one document and reads one of its text properties.
int DocText(int32_t projectId, int32_t documentId, LONG property, std::string& text) {
  // Cleared before anything can fail, so no text of an earlier document is left behind when 0 is
  // returned.
  text.clear();
  int remembered = 0;
  if (RememberedText(projectId, documentId, property, remembered, text)) return remembered;
  if (aaApi_SelectDocument(projectId, documentId) != 1) return 0;
  const wchar_t* value = aaApi_GetDocumentStringProperty(property, 0);
  if (!value) return 0;
  text = PwText(value);
  return 1;
}

}  // namespace

// ---- folders ---------------------------------------------------------------------------------

int32_t FindSubProject(int32_t parentProjectId, std::string_view path) {
  WriteLog("\tsubseek '%s'\n", S(path).c_str());
  // Parent 0 means the top level of the folder tree, so 0 cannot also be passed on as a failed
  // look-up.
  const LONG n = parentProjectId == 0 ? aaApi_SelectTopLevelProjects()
                                      : aaApi_SelectChildProjects(parentProjectId);
  // The ids are collected first because reading the name paths makes further client calls while
  // the list is being walked.
  std::vector<LONG> ids;
  for (LONG i = 0; i < n; ++i) ids.push_back(aaApi_GetProjectId(i));
  for (LONG id : ids)
    if (win::EqualNoCase(NamePath(id, L'\\'), path)) return id;
  WriteLog("\n\tNot fnd  '%s'\n", S(path).c_str());
  return 0;
}

int32_t FindProjectByPath(std::string_view path) {
  std::string walk(path);   // a copy: the caller's text stays as it is
  for (char& c : walk)
    if (c == '/') c = '\\';
  if (walk.empty()) return 0;
  // One trailing separator is allowed. A path that was nothing but a separator is empty after
  // this, and the level test below turns it away.
  if (walk.back() == '\\') walk.pop_back();
  int32_t id = 0;
  size_t start = 0;
  for (;;) {
    const size_t sep = walk.find('\\', start);
    const std::string level = walk.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    // A leading or doubled separator leaves an empty level, and the whole look-up fails instead of
    // skipping it.
    if (level.empty()) return 0;
    // The path grows with each round: "dmsSystem/Lookup List/Company" asks for "dmsSystem", then
    // "dmsSystem\Lookup List", then the whole text. At the last level sep is npos, so substr takes
    // everything.
    const std::string upTo = walk.substr(0, sep);
    id = FindSubProject(id, upTo);
    // Must stop here: going on with id 0 would start the next level again from the top of the
    // tree.
    if (id == 0) return 0;
    if (sep == std::string::npos) return id;
    start = sep + 1;
  }
}

int32_t FindProjectByName(std::string_view name) {
  const std::wstring wide = win::Widen(name);
  const LONG n = aaApi_SelectProjectsByProp(nullptr, wide.c_str(), nullptr, nullptr);
  // Zero hits and a negative error count are both reported as no folder. With several folders of
  // that name the first row is taken.
  if (n <= 0) return 0;
  WriteLog("\tnprojsfnd is %d\n", n);
  return aaApi_GetProjectId(0);
}

int GetProjectPath(int32_t projectId, std::string& path) {
  // The return value is 1 even when the client gives no path, so a caller that needs to know has
  // to test the text for empty.
  path = NamePath(projectId, L'/');
  return 1;
}

int GetProjectShortName(int32_t projectId, std::string& name) {
  const std::string path = NamePath(projectId, L'/');
  std::vector<std::string> levels;
  size_t start = 0;
  for (;;) {
    const size_t sep = path.find('/', start);
    levels.push_back(path.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  // The last n levels that exist, joined with '_'.
  auto lastLevels = [&levels](size_t n) {
    // Counts back from the end: for "A/B/C/D" and n = 3, first is 4 - 3 = 1 and the result is
    // "B_C_D". With n levels or fewer all of them are joined.
    const size_t first = levels.size() > n ? levels.size() - n : 0;
    std::string joined;
    for (size_t i = first; i < levels.size(); ++i) {
      if (i > first) joined += '_';
      joined += levels[i];
    }
    return joined;
  };
  if (levels.size() == 1) {
    name = path;
    return 1;
  }
  name = lastLevels(3);
  // Each word is exactly seven characters, the length compared; a word of another length would
  // never match. Case counts.
  for (const char* word : {"Bridge-", "Archite", "Mechani", "Electri"})
    if (name.compare(0, 7, word) == 0) {
      // One more level goes in front: for "P/Vol/Bridge-2/Dwg/Sht" the three levels
      // "Bridge-2_Dwg_Sht" become "Vol_Bridge-2_Dwg_Sht". A path of only three levels keeps its
      // name.
      name = lastLevels(4);
      break;
    }
  return 1;
}

// ---- documents -------------------------------------------------------------------------------

int Finddocname(const char* name, int32_t projectId, const char* fileName, const char* description,
                int32_t& documentId) {
  documentId = 0;
  LogHold hold;   // a search changes nothing: its lines go out together when it ends
  WriteLog("\tfindocnSeeking %s in proj %d\n", name ? name : "", projectId);
  if (!name) return 0;
  const std::wstring wideName = win::Widen(name);
  // With a name alone the plain selection is tried first. A negative count, or a hit whose id
  // reads 0, falls through to the buffer search below.
  if (!fileName && !description) {
    const LONG count = aaApi_SelectDocumentsByNameProp(projectId, nullptr, wideName.c_str(), nullptr, nullptr);
    if (count > 0) {
      documentId = aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0);
      if (documentId != 0) return 1;
    } else {
      WriteLog("\tFinddocname srch failed\n");
      // The search below, with no file name and no description, asks for the same name in the
      // same folder: a search that ran and found none has answered it.
      if (count == 0) return 0;
    }
  }
  // Null texts become empty strings here, as the buffer search is given text for all three
  // criteria.
  const std::wstring wideFile = win::Widen(fileName ? fileName : "");
  const std::wstring wideDesc = win::Widen(description ? description : "");
  HAADMSBUFFER buffer = aaApi_SelectDocumentDataBufferByNameProp(projectId, wideFile.c_str(),
                                                                 wideName.c_str(), wideDesc.c_str(), nullptr);
  if (!buffer) return 0;
  // The id comes from this search's own buffer, not from the document selection.
  if (aaApi_DmsDataBufferGetCount(buffer) > 0)
    documentId = aaApi_DmsDataBufferGetNumericProperty(buffer, DOC_PROP_ID, 0);
  // The buffer belongs to this function and is freed on the one path that got it, after the id has
  // been read out.
  aaApi_DmsDataBufferFree(buffer);
  return documentId != 0 ? 1 : 0;
}

// The client's count is returned as it is, negative included, and the hits stay selected for the
// caller to read by index before anything else selects.
int32_t FindDocsByFileName(int32_t projectId, std::string_view fileName) {
  const std::wstring wide = win::Widen(fileName);
  return aaApi_SelectDocumentsByNameProp(projectId, wide.c_str(), nullptr, nullptr, nullptr);
}

// Like FindDocsByFileName but matching the document's name, which goes in the second text argument
// instead of the first. FindDocInProject relies on the selection left here.
int32_t FindDocsByName(int32_t projectId, std::string_view name) {
  const std::wstring wide = win::Widen(name);
  return aaApi_SelectDocumentsByNameProp(projectId, nullptr, wide.c_str(), nullptr, nullptr);
}

int GetDocName(int32_t projectId, int32_t documentId, std::string& text) {
  return DocText(projectId, documentId, DOC_PROP_NAME, text);
}

int GetDocFileName(int32_t projectId, int32_t documentId, std::string& text) {
  // The one pair held in the TestDoc variables is answered with a fixed file name and without
  // asking the client, so no such document has to exist.
  if (projectId == TestDocProjectId && documentId == TestDocDocumentId) {
    text = "TEST.DGN";
    return 1;
  }
  return DocText(projectId, documentId, DOC_PROP_FILENAME, text);
}

int GetDocDescription(int32_t projectId, int32_t documentId, std::string& text) {
  return DocText(projectId, documentId, DOC_PROP_DESC, text);
}

int GetDocDescriptionW(int32_t projectId, int32_t documentId, std::wstring& text) {
  // Takes the client's wide text as it is, without the conversion PwText makes. The remembered
  // texts are already converted, so this reader selects the document even inside a scope.
  text.clear();
  if (aaApi_SelectDocument(projectId, documentId) != 1) return 0;
  const wchar_t* value = aaApi_GetDocumentStringProperty(DOC_PROP_DESC, 0);
  if (!value) return 0;
  text = value;
  return 1;
}

int GetDocVersion(int32_t projectId, int32_t documentId, std::string& text) {
  // The version is not among the remembered texts, so each call selects the document, with or
  // without a scope.
  return DocText(projectId, documentId, DOC_PROP_VERSION, text);
}

int GetDocGuidText(int32_t projectId, int32_t documentId, std::string& text) {
  text.clear();
  int remembered = 0;
  // The same order as DocText, written out because the GUID is not a string property and needs its
  // own reader.
  if (RememberedText(projectId, documentId, DOC_PROP_GUID, remembered, text)) return remembered;
  if (aaApi_SelectDocument(projectId, documentId) != 1) return 0;
  const std::optional<std::string> guid = SelectedGuidText();
  if (!guid) return 0;
  text = *guid;
  return 1;
}

DocTextScope::DocTextScope() { ++DocTextScopes; }

DocTextScope::~DocTextScope() {
  // Only the end of the outermost scope empties the map; later reads then go to the client again.
  if (--DocTextScopes == 0) RememberedDocTexts.clear();
}

// held_ records whether the client granted the read span, so that End gives back only what was
// really begun.
ReadSpan::ReadSpan() : held_(aaClient_BeginReads() != 0) {}

void ReadSpan::End() {
  if (held_) aaClient_EndReads();
  // Cleared so that a second End does nothing and the client's begin and end calls stay paired.
  held_ = false;
}

void ReleaseForCancelQuestion(ReadSpan& reads) {
  // The span is given up only once a cancel has been asked for; otherwise it goes on. It is not
  // begun again here, so later reads run without it.
  if (!ProgressCancelled) return;
  reads.End();
}

int GetDocStateName(int32_t projectId, int32_t documentId, std::string& text) {
  text.clear();
  if (aaApi_SelectDocument(projectId, documentId) != 1) return 0;
  // The state id has to be read while the document is selected; the name then comes from a second
  // selection, that of the state.
  const LONG stateId = aaApi_GetDocumentNumericProperty(DOC_PROP_STATEID, 0);
  if (aaApi_SelectState(stateId) != 1) return 0;
  const wchar_t* name = aaApi_GetStateStringProperty(STATE_PROP_NAME, 0);
  if (!name) return 0;
  text = PwText(name);
  return 1;
}

int GetDocAppName(int32_t projectId, int32_t documentId, std::string& text) {
  text.clear();
  if (aaApi_SelectDocument(projectId, documentId) != 1) {
    WriteLog("\tTYPE not foind, doc not fnd %d\n", aaApi_SelectDocument(projectId, documentId));
    return 0;
  }
  const LONG appId = aaApi_GetDocumentNumericProperty(DOC_PROP_APPLICATIONID, 0);
  // A document with no application, id 0, returns 0 without a log line.
  if (appId == 0 || aaApi_SelectApplication(appId) != 1) return 0;
  const wchar_t* name = aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0);
  if (!name) {
    WriteLog("\ttYPE not foind, app %d not fnd\n", appId);
    return 0;
  }
  text = PwText(name);
  WriteLog("\tapp %d = %s\n", appId, text.c_str());
  return 1;
}

int GetAppName(int32_t applicationId, std::string& text) {
  if (HAADMSBUFFER buffer = aaApi_SelectApplicationDataBuffer()) aaApi_DmsDataBufferFree(buffer);
  // On failure the text keeps what the caller had in it, unlike the document readers above, which
  // clear it first.
  if (aaApi_SelectApplication(applicationId) == 1) {
    if (const wchar_t* name = aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0)) {
      text = PwText(name);
      return 1;
    }
  }
  WriteLog("\t\tapp %d is not defined\n", applicationId);
  return 0;
}

int32_t FindAppId(std::string_view text) {
  // The first character is taken to be the dot and dropped: ".dgn" gives "dgn". A text of one
  // character or none becomes "ZZZ", which no table row lists.
  const std::string ext = text.size() > 1 ? std::string(text.substr(1)) : std::string("ZZZ");
  // These names are searched for like the table's own when the extension has no row, so in
  // practice the extension itself decides.
  std::string primary = "notfound", secondary = "No appname 2";
  for (const ExtensionApp& row : ExtensionAppTable) {
    // Bars around both sides make it a whole-entry test: "|jpg|jpeg|" holds "|jpg|" and "|jpeg|",
    // but not "|jp|".
    const std::string list = std::string("|") + row.extensions + "|";
    if (win::Lower(list).find("|" + win::Lower(ext) + "|") != std::string::npos) {
      primary = row.primary;
      secondary = row.secondary;
      break;
    }
  }
  // The applications as a walk of ids from 0 meets them: every id up to 9999, then on while the
  // ids run on without a gap. Read in one query (a walk asks for each id, 10,000 queries a name).
  std::vector<std::pair<LONG, std::string>> apps;
  if (HAADMSBUFFER buffer = aaApi_SelectApplicationDataBuffer()) {
    LONG next = 10000;
    for (LONG i = 0, n = aaApi_DmsDataBufferGetCount(buffer); i < n; ++i) {
      const LONG id = aaApi_DmsDataBufferGetNumericProperty(buffer, APP_PROP_ID, i);
      if (id < 0) continue;
      // next advances only for ids above 9999, since the first test cuts the second short. With
      // ids 12, 10000, 10001 and 10003 the last one meets next = 10002 and ends the list.
      if (id > 9999 && id != next++) break;   // in id order: the walk stops at the first gap
      apps.emplace_back(id, win::Lower(PwText(aaApi_DmsDataBufferGetStringProperty(buffer, APP_PROP_NAME, i), 511)));
    }
    aaApi_DmsDataBufferFree(buffer);
    // The wanted name is the outer loop, so a primary match on a high id beats a secondary match
    // on a low one. For ".dgn" the order is "MicroStation", "Bentley", "dgn".
    for (const std::string& wanted : {primary, secondary, ext})
      for (const auto& [id, name] : apps)
        if (name.find(win::Lower(wanted)) != std::string::npos) {
          aaApi_SelectApplication(id);   // the found application stays selected, as after a walk
          return id;
        }
    // A list that was read and held no match is final; the walk below is only for when the client
    // gave no buffer.
    return -1;
  }
  for (const std::string& wanted : {primary, secondary, ext}) {
    const std::string needle = win::Lower(wanted);
    for (LONG id = 0;; ++id) {
      if (aaApi_SelectApplication(id) != 1) {
        // Gaps up to 9999 are stepped over; from 10000 on the first id that cannot be selected
        // ends the walk for this name. Without this test the loop would have no end.
        if (id > 9999) break;
        continue;
      }
      if (win::Lower(PwText(aaApi_GetApplicationStringProperty(APP_PROP_NAME, 0), 511)).find(needle) !=
          std::string::npos)
        return id;
    }
  }
  return -1;
}

// ---- changes ---------------------------------------------------------------------------------

int SetDocNameFileDesc(int32_t projectId, int32_t documentId, std::string_view name,
                       std::string_view fileName, std::string_view description) {
  // The converted texts are kept in locals so that the pointers passed below stay valid during the
  // call.
  const std::wstring n = win::Widen(name), f = win::Widen(fileName), d = win::Widen(description);
  // The client takes the file name before the document name, the reverse of this function's own
  // parameters. All three texts are passed, so an empty argument goes out as empty text and not as
  // null.
  const int result = aaApi_ModifyDocument(projectId, documentId, 0, 0, 0, 0, 0, f.c_str(), n.c_str(), d.c_str());
  if (result) NoteOwnWrite(projectId, documentId);
  return result;
}

int ChangeDocFileName(int32_t projectId, int32_t documentId, std::string_view fileName) {
  const std::wstring f = win::Widen(fileName);
  // Name and description go out as null and not as empty text, because only the file name is to be
  // changed.
  const int result = aaApi_ModifyDocument(projectId, documentId, 0, 0, 0, 0, 0, f.c_str(), nullptr, nullptr);
  if (result) NoteOwnWrite(projectId, documentId);
  WriteLog("\tnewfn returns %d\n", result);
  if (!result) ShowPwError("CHANGE FN:");
  return result;
}

int SetDocDescriptionW(int32_t projectId, int32_t documentId, std::wstring_view description) {
  // A string_view need not end in a terminator, so it is copied before its text is passed as a C
  // string.
  const std::wstring d(description);
  const int result = aaApi_ModifyDocument(projectId, documentId, 0, 0, 0, 0, 0, nullptr, nullptr, d.c_str());
  if (result) NoteOwnWrite(projectId, documentId);
  return result;
}

int SetDocAppByExt(int32_t projectId, int32_t documentId, std::string_view extensionText) {
  const LONG appId = FindAppId(extensionText);
  const std::string ext(extensionText);
  // Only -1 means no application was found. The document is then left unchanged and no error box
  // is shown.
  if (appId == -1) {
    WriteLog("\tnApp '%s' not fnd\n", ext.c_str());
    return 0;
  }
  const int result = aaApi_ModifyDocument(projectId, documentId, 0, 0, appId, 0, 0, nullptr, nullptr, nullptr);
  if (result) NoteOwnWrite(projectId, documentId);
  WriteLog(result ? "\tnApp '%s (%d) set OK\n" : "\tnApp '%s (%d) NOT SET\n", ext.c_str(), appId);
  return result;
}

void ShowPwError(std::string_view prefix) {
  // Shows the client's last error detail, so it has to be called before another client call can
  // replace that detail.
  AfxMessageBox((S(prefix) + PwText(aaApi_GetLastErrorDetail(), 511)).c_str(), MB_OK);
}

int SetDocStateByName(int32_t projectId, int32_t documentId, int32_t /*attRecordId*/,
                      std::string_view stateText) {
  const LONG selected = aaApi_SelectDocument(projectId, documentId);
  // A document that cannot be selected gives workflow 0. The function still goes on, and the log
  // shows both the failed selection and the id.
  const LONG workflowId = selected == 1 ? aaApi_GetDocumentNumericProperty(DOC_PROP_WORKFLOWID, 0) : 0;
  const LONG workflows = aaApi_SelectWorkflow(workflowId);
  WriteLog("\n\tLONGSET DOCWORKFLOW %d selected, wkflwid is %d, wcount %d \n", selected, workflowId,
           aaApi_GetWorkflowCount());
  if (workflows > 0 && workflowId > 0)
    WriteLog("\n\tCHGWORKFLOW     %d. WKID %d=%s \n", workflows, workflowId,
             PwText(aaApi_GetWorkflowStringProperty(WORKFLOW_PROP_NAME, 0)).c_str());
  else
    WriteLog("\n\tCHGWORKFLOW ERR %d. WKID %d\n", workflows, workflowId);
  // This selection is the one the loop below indexes; the workflow selected above serves only the
  // log lines.
  const LONG states = aaApi_SelectStatesByWorkflow(workflowId);
  for (LONG i = 0; i < states; ++i) {
    // Matches a fragment, with case counting, and the first state in the client's order wins:
    // "Approved" would also match a state named "Not Approved" if that came earlier. An empty
    // stateText matches the first state.
    if (PwText(aaApi_GetStateStringProperty(STATE_PROP_NAME, i)).find(stateText) == std::string::npos)
      continue;
    const LONG stateId = aaApi_GetStateId(i);
    const int result = aaApi_SetDocumentState(0, projectId, documentId, workflowId, stateId, L"Corvane");
    if (result) NoteOwnWrite(projectId, documentId);
    WriteLog("\tState returns %d\n", result);
    if (!result) WriteLog("\n\tstate SETTING ERRR %d\n", stateId);
    // The first matching state settles the result, even when setting it failed; later matches are
    // not tried.
    return result;
  }
  WriteLog("\n\tstate NOTFND WERRR %d\n", states);
  return 0;
}
