// Document searches: by name anywhere by nature, under earlier revisions, native and
// published twins; and the two folder reads the list refreshers use.
#include <vector>

#include "data/attbyname.h"
#include "data/attrecord.h"
#include "data/lists.h"
#include "shell/log.h"
#include "data/lookup.h"
#include "mfc/afxmsg.h"
#include "shell/names.h"
#include "pwclient/aaapi.h"
#include "winapi/winapi.h"

namespace {

// Finds documents by name through client calls that select rows and then read them by index, and
// tells native from published by the DOCUMENT_NATURE attribute or by the folder path. SeekDoc and
// SeekDocInProject share one walk: FirstSeekName builds the starting name, NextSeekName steps it
// back a revision, and a bounded loop tries the candidates anywhere or in one folder. The client's
// selection is shared state, so ids are read out before the next look-up. An id of 0 stands for no
// folder or no document.
std::string S(std::string_view v) { return std::string(v); }

// The first candidate name of a revision search.
std::string FirstSeekName(std::string_view name, std::string_view needle) {
  // An empty needle would be found at position 0 and cut the whole name away, so it is treated as
  // not found.
  const size_t at = needle.empty() ? std::string_view::npos : name.find(needle);
  if (at == std::string_view::npos) {
    std::string previous;
    PrevRevision(name, previous);
    return previous;
  }
  std::string revision;
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) {
    revision = S(name.substr(slash));
  } else {
    // Without a slash the revision is taken after the last underscore and cut at its first dot:
    // "AB-12-X_03.dgn" with needle "-X" gives "/03", hence "AB-12/03".
    const size_t underscore = name.rfind('_');
    if (underscore != std::string_view::npos) {
      revision = "/" + S(name.substr(underscore + 1));
      const size_t dot = revision.find('.');
      if (dot != std::string::npos) revision.resize(dot);
    }
  }
  // Everything from the needle on is dropped and only the revision is put back: "AB-12-X/03" with
  // needle "-X" becomes "AB-12/03". With neither slash nor underscore the result is just the text
  // before the needle.
  return S(name.substr(0, at)) + revision;
}

// When there is no earlier revision the same name comes back, so a caller must bound its loop by a
// number of tries and not wait for the name to run out.
std::string NextSeekName(const std::string& name) {
  std::string previous;
  return PrevRevision(name, previous) && !previous.empty() ? previous : name;
}

}  // namespace

int ListFolderDocNames(int32_t projectId, std::vector<std::pair<int32_t, std::string>>& docs) {
  docs.clear();
  const LONG n = aaApi_SelectDocumentsByProjectId(projectId);
  // Both reads use row i of the selection made above; another select inside this loop would change
  // what the rows mean. A negative count skips the loop and leaves the list empty.
  for (LONG i = 0; i < n; ++i)
    docs.emplace_back(aaApi_GetDocumentNumericProperty(DOC_PROP_ID, i),
                      PwText(aaApi_GetDocumentStringProperty(DOC_PROP_NAME, i)));
  return static_cast<int>(docs.size());
}

int32_t ProjectIdByNamePath(std::string_view path) {
  const LONG id = aaApi_GetProjectIdByNamePath(win::Widen(path).c_str());
  return id > 0 ? id : 0;
}

int FindDocAnywhere(std::string_view name, int wantPublished, int32_t& projectId, int32_t& documentId) {
  projectId = documentId = 0;
  const std::string n(name);
  WriteLog("\tFind DOC %s anywhere ... ", n.c_str());
  const LONG count = aaApi_SelectDocumentsByName(win::Widen(name).c_str());
  if (count <= 0) {
    WriteLog("\tfound none %d \n", count);
    return 0;
  }
  // The ids are copied out before the attribute look-ups below, so whatever those do to the
  // client's selection cannot shift the rows being walked.
  std::vector<std::pair<LONG, LONG>> docs;   // (project, document)
  for (LONG i = 0; i < count; ++i)
    docs.emplace_back(aaApi_GetDocumentNumericProperty(DOC_PROP_PROJECTID, i),
                      aaApi_GetDocumentNumericProperty(DOC_PROP_ID, i));
  for (const auto& [p, d] : docs) {
    projectId = p;
    documentId = d;
    const int32_t record = GetAttRecordId(p, d);
    std::string nature;
    GetDocAtt(p, d, record, "DOCUMENT_NATURE", nature);
    // The nature is read from the document directly when there is no attribute record or the
    // record gives no nature.
    if (record == 0 || nature.empty()) {
      treatdocdirect(p, d, "DOCUMENT_NATURE", nature, 0);
      WriteLog("\tegain found selection att '%s' \n", nature.c_str());
    }
    nature = win::Upper(std::move(nature));
    if ((wantPublished && nature.find("PUBLISHED") != std::string::npos) ||
        (!wantPublished && nature.find("NATIVE") != std::string::npos))
      return 1;
  }
  // The out ids were overwritten for each candidate, so they must be cleared when none had the
  // wanted nature.
  projectId = documentId = 0;
  return 0;
}

int32_t FindDocInProject(std::string_view name, int32_t projectId) {
  WriteLog("\tFind DOC %s in proj %d, ", S(name).c_str(), projectId);
  // FindDocsByName leaves its hits as the current selection, which is what row 0 below refers to;
  // nothing may select in between.
  if (FindDocsByName(projectId, name) > 0) {
    const int32_t id = aaApi_GetDocumentNumericProperty(DOC_PROP_ID, 0);
    WriteLog(" - doc %d\n", id);
    return id;
  }
  WriteLog(" - not dounff\n");
  return 0;
}

int SeekDoc(std::string_view name, std::string_view needle, int wantPublished, int32_t& projectId,
            int32_t& documentId) {
  std::string candidate = FirstSeekName(name, needle);
  // Five tries cover the first candidate and up to four steps back. The ids go through locals, so
  // the caller's values stay untouched when nothing is found.
  for (int tries = 0; tries < 5; ++tries) {
    int32_t p = 0, d = 0;
    if (FindDocAnywhere(candidate, wantPublished, p, d)) {
      WriteLog("\n\tSeek %s Found KRLDOC proj %d doc %d\n", S(name).c_str(), p, d);
      projectId = p;
      documentId = d;
      return 1;
    }
    candidate = NextSeekName(candidate);
  }
  return 0;
}

int FindNativePublishedTwins(int32_t projectId, int32_t documentId, int32_t& nativeProjectId,
                             int32_t& nativeDocumentId, int32_t& publishedProjectId,
                             int32_t& publishedDocumentId) {
  nativeProjectId = nativeDocumentId = publishedProjectId = publishedDocumentId = 0;
  std::string name, path;
  GetDocName(projectId, documentId, name);
  GetProjectPath(projectId, path);
  // Lower case lets the single test below catch any spelling of "Published"; the folder look-up
  // ignores case, so the lowered path still resolves.
  path = win::Lower(path);
  WriteLog("\tdocname %s inpath %s", name.c_str(), path.c_str());
  if (path.find("published") != std::string::npos) {
    WriteLog("\tpub\n");
    publishedProjectId = projectId;
    publishedDocumentId = FindDocInProject(name, projectId);
    // Without the published level "published/"; a shorter path has no native twin folder.
    const std::string nativePath = path.size() > 10 ? path.substr(10) : std::string();
    nativeProjectId = nativePath.empty() ? 0 : FindProjectByPath(nativePath);
    if (nativeProjectId) nativeDocumentId = FindDocInProject(name, nativeProjectId);
  } else {
    WriteLog("\tnative\n");
    nativeProjectId = projectId;
    nativeDocumentId = FindDocInProject(name, projectId);
    publishedProjectId = FindProjectByPath("Published/" + path);
    if (publishedProjectId) publishedDocumentId = FindDocInProject(name, publishedProjectId);
  }
  return 0;
}

int32_t SeekDocInProject(std::string_view name, int32_t projectId, std::string_view needle) {
  WriteLog("\n\tRev0doc from %s\n", S(name).c_str());
  static const char* const kLogs[] = {"\tRev0doc2seek1 %s result ", "\tRev0doc2seek2 %s result ",
                                      "\tRev0doc3seek2 %s result ", "\tRev0doc4seek2 %s result "};
  std::string candidate = FirstSeekName(name, needle);
  int32_t found = 0;
  // The number of log texts is also the number of tries: adding one to kLogs makes the search go
  // one revision further back.
  for (const char* line : kLogs) {
    WriteLog(line, candidate.c_str());
    found = FindDocInProject(candidate, projectId);
    WriteLog("\t%d\n", found);
    if (found) break;
    candidate = NextSeekName(candidate);
  }
  WriteLog("\n\tSeek %s Found rev0doc proj %d doc %d\n", S(name).c_str(), projectId, found);
  return found;
}

int MoveToPublishedFolder(int32_t projectId, int32_t documentId, int32_t& newDocumentId,
                          std::string_view description) {
  WriteLog("\nFIND PROJECT?\n");
  std::string path;
  GetProjectPath(projectId, path);
  WriteLog("\tOrigproj is %s\n", path.c_str());
  const size_t native = path.find("Native");
  std::string target = path;
  // "A/Native/B" becomes "A/Published\Native/B"; the mixed separators do no harm because
  // FindProjectByPath turns them all into backslashes.
  if (native != std::string::npos) target.insert(native, "Published\\");
  WriteLog("\tpublished proj is %s \n", target.c_str());
  // Without "Native" in the path the target is still the document's own folder, so the look-up is
  // skipped and the move cannot go there.
  const int32_t targetId = native == std::string::npos ? 0 : FindProjectByPath(target);
  if (targetId) {
    WriteLog("\tFind lpub returned proj no %d\n", targetId);
    WriteLog("\tMOVING TO p %d\n", targetId);
    LONG moved = documentId;
    const std::wstring desc = win::Widen(description);
    const BOOL ok = aaApi_MoveDocument(projectId, documentId, targetId, &moved, nullptr, nullptr,
                                       nullptr, desc.c_str(), 0);
    // The id is handed back even when the move fails, so the caller must go by the return value.
    // When the folder is missing, newDocumentId is not written at all.
    newDocumentId = moved;
    return ok ? 1 : 0;
  }
  MessageBox(nullptr, ("Unable to locate project in Published folder\n" + target).c_str(),
             "Corvane Create Volumes", MB_OK | MB_ICONEXCLAMATION);
  WriteLog("\tUnable to find Published project %d\n", projectId);
  return 0;
}
