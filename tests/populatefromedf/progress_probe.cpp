// Whether the shared progress window exists (kept apart: the UI framework's header and the
// client's host header cannot meet in one file).
#include "shell/progress.h"

bool ProgressWindowOpen() { return SharedProgressDialog.GetSafeHwnd() != nullptr; }
