// The DOS console of the virtual PC: the keyboard through DOS and output to the text screen.
//
// Interrupt 21h functions answered here (dispatched by DOS):
//   02h write DL, Ctrl-C checked        06h DL < FFh: write DL; DL = FFh: a key if one waits (ZF
//   08h read a key without echo,        clear, AL), else ZF set
//       Ctrl-C checked                  40h on handle 1 (standard output) or 2: write CX bytes
// Console output goes through the BIOS teletype onto the active page and is also handed to the
// console sink, the host side's copy of what the program writes (standard output when the
// program is scripted). An extended key (no character, a scan code only) reads as 0 and then its
// scan code, as DOS gives it. Ctrl-C read by a checking function ends the program as DOS does:
// it raises SIGINT, whose handler (InstallTempFileCleanup) removes the temporary files and
// restores the host terminal on the way out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/registers.h"

// Function 08h: the character, 0 then the scan code for an extended key, -1 at the end of input.
int16_t DosReadKeyNoEcho();
// Function 06h with a character: direct console output.
void DosDirectOutput(char character);
// The run-time library's console write in text mode: each line feed goes out as CR LF.
void ConsoleWriteText(const char* text, size_t count);

// The host side's copy of the console output, byte by byte as the program writes them (null: the
// output only reaches the text screen).
using ConsoleSink = void (*)(const char* bytes, size_t count);
void SetConsoleSink(ConsoleSink sink);

// Used by DOS for functions 02h, 06h, 08h and the console handles of 40h.
void ConsoleService(Registers* r);
// Writes `count` bytes to the console (the body of 40h on a console handle).
void ConsoleWrite(const uint8_t* bytes, size_t count);

// Machine reset: no pending scan code.
void ResetConsole();
