// Progress of long operations. The toolkit reports how far it has come where it already pauses
// between rows or bands (the same places it looks for the Escape key); a program that wants a
// progress bar installs a hook. Without one, reporting costs a test and a return.
#pragma once

#include <cstdint>

// done of total units (rows, bands); done == total means the work has ended.
using ProgressHook = void (*)(uint32_t done, uint32_t total);

void SetProgressHook(ProgressHook hook);
void ReportProgress(uint32_t done, uint32_t total);
