// The BIOS keyboard of the virtual PC (interrupt 16h).
//
// Keys wait in the BIOS data area's circular buffer: head pointer at 0040:001A, tail at 0040:001C,
// sixteen words from 0040:001E to 0040:003D (one slot always stays free, so fifteen keys fit).
// Each word is the character code in the low byte and the scan code in the high byte.
//   00h wait for a key and read it into AX    01h ZF clear and AX = the key when one is waiting,
//                                             ZF set when the buffer is empty
// When the buffer is empty, function 00h asks the key source (the host terminal or a script, set
// by the program); when that has nothing more, AX = 0 and the end of input is recorded. Function
// 01h with an empty buffer asks the key poll, which hands over a key the host has ready (waiting
// a moment for one, as a polling loop on a real machine would spend a clock tick). A poll that
// finds the end of input records it (KeyboardInputEnded), so that a program polling for a key can
// stop waiting for one that can never come.
#pragma once

#include <cstdint>

// Puts a key (scan code << 8 | character) at the tail of the buffer; false when it is full.
bool PushKey(uint16_t key);
// Puts a character with no particular scan code.
bool PushCharacter(char c);
// A source asked for keys when the buffer is empty: returns true and a key, or false at the end.
using KeySource = bool (*)(uint16_t* key);
void SetKeySource(KeySource source);
// A poll asked by function 01h when the buffer is empty: 1 and a key, 0 when none is there yet,
// -1 when input has ended.
using KeyPoll = int (*)(uint16_t* key);
void SetKeyPoll(KeyPoll poll);
// True once function 00h found neither a waiting key nor a key from the source, or the poll
// reported the end.
bool KeyboardInputEnded();

// Told when the program starts waiting for a key: function 00h with an empty buffer, or the
// first 01h of a run of polls that find the buffer empty. The presenter draws the screens then,
// when a DOS user would look at them. Null: nobody is told.
using KeyWaitHook = void (*)();
void SetKeyWaitHook(KeyWaitHook hook);

void ResetKeyboard();
