// The host side of the virtual PC's console: how a person (or a script) reaches the keyboard and
// sees the text screen.
//
// Interactive (standard input and output are both terminals): the terminal is put in raw mode,
// keys become BIOS key codes (Enter 1C0Dh, Backspace 0E08h, Escape 011Bh, Tab 0F09h, arrows,
// Home/End, Page Up/Down, Insert/Delete and F1-F12 as extended keys with their scan codes), and
// the text screen is drawn in the terminal with its colours and cursor whenever the program waits
// for a key (not character by character); the bell rings the terminal bell. Ctrl-C raises SIGINT
// as DOS's Ctrl-C ends a program. The terminal is restored on every way out: a normal exit,
// SIGINT, SIGTERM, SIGHUP, and the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT).
//
// Scripted (standard input is not a terminal, or standard output is not one): keys come from
// standard input byte by byte (a line feed or a carriage return is Enter, a CR LF pair one Enter;
// bytes 8 and 7Fh Backspace, 1Bh Escape, 03h Ctrl-C), and everything the program writes to the
// console goes to standard output as plain text: a carriage return ends the output line (a line
// feed, unless the line is still empty), and so does a cursor move (function 02h: what follows
// appears elsewhere on the screen); the bell is written as the BEL byte (07h), and no
// screen drawing is done. When standard input ends the keyboard reports the end of input.
#pragma once

#include <cstdint>

enum class HostConsoleMode { Interactive, Scripted };

// The presenter's part in the console (platform/presenter/), each optional (null: none): while
// ScreenCovered answers true the terminal shows a picture and the text screen is not drawn;
// KeyTaken is offered every key typed at the terminal and keeps the ones that are its own (F12,
// the screenshot key); WindowKey gives the keys typed into the presenter's window, and the
// console also waits on WindowKeyDescriptor (readable while such keys wait).
struct HostPresenterHooks {
  bool (*ScreenCovered)() = nullptr;
  bool (*KeyTaken)(uint16_t key) = nullptr;
  bool (*WindowKey)(uint16_t* key) = nullptr;
  int (*WindowKeyDescriptor)() = nullptr;
};
void SetHostPresenterHooks(const HostPresenterHooks& hooks);

// Chooses the mode from the standard handles, connects the key source, the key poll, the console
// sink and the bell, and arranges for the terminal to be restored on exit. Starts the machine if
// it has not started yet; call once, after InstallTempFileCleanup.
HostConsoleMode StartHostConsole();
// Draws the text screen now (interactive mode; nothing in scripted mode).
void DrawHostScreen();
// Restores the terminal and writes out what is pending (also run at exit).
void StopHostConsole();
