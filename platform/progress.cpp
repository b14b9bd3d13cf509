// The progress hook: a no-op until a program installs one.
#include "platform/progress.h"

namespace {
ProgressHook progressHook = nullptr;
}

void SetProgressHook(ProgressHook hook) {
  progressHook = hook;
}

void ReportProgress(uint32_t done, uint32_t total) {
  if (progressHook != nullptr) progressHook(done, total);
}
