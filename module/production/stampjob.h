// The legacy stamping worker: places the four stamp lines on the files named in a list (design
// files by the batch design program in place, published PDFs and TIF images through Ghostscript
// and the design program's image run, word-processor documents through inkwarden) and copies
// each stamped result back over the listed file. The legacy-version command fills `LegacyJob`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CancelRevJob {
  char ListFile[512];     // the list of files to stamp, one a line
  char Title[512];        // stamp line 1 (256 used)
  char AuthBy[256];       // stamp line 3
  char Subtitle[256];     // stamp line 2
  char Date[256];         // stamp line 4
  int NextRevName;        // 1: the result replaces the file under its next-revision name
  int ProgressFrom;       // the worker's share of the progress bar
  int ProgressTo;
  int FileCount;          // list lines taken
  char ErrorText[256];    // out: empty, or why the stamp failed
};
extern CancelRevJob LegacyJob;

// Replaces path by the one NextRevision forms with the numeric rule; 0 (path kept) when the
// name has no revision to advance.
int NextRevPath(std::string& path);

// Starts the design program hidden and waits until it exits, its sentinel disappears (the
// program then gets 2 s to end by itself, else it is ended) or `timeout` seconds pass (ended,
// status -102); both waits are real time times $CORVANE_TIMEOUT_SCALE. 1 when it exited with 0
// or 1; 0 otherwise; -1 when the program is missing or its command line was refused.
int RunUntilSentinel(const char* program, const char* parameters, int32_t* status, const char* sentinel,
                     uint32_t timeout);
// The same with the arguments given one by one: each reaches the program whole (a stamp line's
// double quotes and blanks included).
int RunUntilSentinel(const char* program, const std::vector<std::string>& arguments, int32_t* status,
                     const char* sentinel, uint32_t timeout);

// What the worker checks first, for a caller to check before it changes anything: the stamping
// program, the seed files and the design program's applications in place (each missing piece
// shows the worker's box). 1 when all are.
int StampInstallationReady();
// The first of the job's four stamp lines that holds a control character (a tab aside), which no
// stamp can show; "" when all four are fit. A double quote is fit: it reaches the stamp whole.
std::string UnfitStampLine(const CancelRevJob& job);

// True when the worker can stamp a file of that name: its extension is PDF, TIF, DOC or DGN
// (compared without regard to case).
bool CanStamp(const std::string& path);

// 1 when all passes ran; 0 on an installation or work-folder problem, an unreadable list, a
// listed file of a type it cannot stamp (nothing is done then), a PDF that could not be copied,
// a stamping run that could not start or a missing stamped result (ErrorText then says which).
int StampJobFiles(CancelRevJob& job);
