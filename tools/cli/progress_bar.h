// A progress bar on standard error for the orva tool, drawn only when standard error is a
// terminal and only for work that lasts more than a moment.
#pragma once

// Installs the bar as the toolkit's progress hook when standard error is a terminal.
void StartProgressBar(const char* label);
// Clears the bar's line (if one was drawn) and removes the hook.
void StopProgressBar();
