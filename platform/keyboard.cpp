// BIOS keyboard buffer in the BIOS data area, and interrupt 16h functions 00h and 01h.
#include "platform/keyboard.h"

#include "platform/address_space.h"
#include "platform/registers.h"

namespace {

// Serves keys out of a ring buffer in emulated memory, refilling it through callbacks. PushKey
// adds at the tail, while KeyboardService takes or peeks at the head and turns to the source or
// poll when both pointers are equal. ResetKeyboard must run before use, since it sets the pointers
// and installs the service.
constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kHead = 0x001A;
constexpr uint16_t kTail = 0x001C;
constexpr uint16_t kBufferStart = 0x001E;
constexpr uint16_t kBufferEnd = 0x003E;  // one past the last slot

KeySource keySource = nullptr;
KeyPoll keyPoll = nullptr;
KeyWaitHook keyWaitHook = nullptr;
bool inputEnded = false;
bool polledEmpty = false;  // the last call was a 01h that found no key

void TellWaiting() {
  if (keyWaitHook != nullptr) keyWaitHook();
}

// Slots are two bytes wide: 001E moves to 0020, while 003C moves to 003E, the end, and so wraps to
// 001E.
uint16_t Advance(uint16_t slot) {
  slot = static_cast<uint16_t>(slot + 2);
  return slot == kBufferEnd ? kBufferStart : slot;
}

bool BufferEmpty() {
  return PeekWord(kBiosData, kHead) == PeekWord(kBiosData, kTail);
}

uint16_t TakeKey() {
  uint16_t head = PeekWord(kBiosData, kHead);
  uint16_t key = PeekWord(kBiosData, head);
  PokeWord(kBiosData, kHead, Advance(head));
  return key;
}

void KeyboardService(Registers* r) {
  switch (r->a.b.h) {
    case 0x00:
    case 0x10: {
      polledEmpty = false;
      if (BufferEmpty()) {
        TellWaiting();
        uint16_t key = 0;
        // A key from the source goes straight into AX and bypasses the buffer.
        if (keySource != nullptr && keySource(&key)) {
          r->a.x = key;
        } else {
          inputEnded = true;
          r->a.x = 0;
        }
        return;
      }
      r->a.x = TakeKey();
      return;
    }
    case 0x01:
    case 0x11:
      if (BufferEmpty()) {
        if (!polledEmpty) TellWaiting();
        polledEmpty = true;
        uint16_t key = 0;
        // Once the end is recorded, the poll is not asked again until ResetKeyboard.
        int polled = inputEnded || keyPoll == nullptr ? 0 : keyPoll(&key);
        // The key is buffered, not just returned, so that a later 00h can still read it.
        if (polled > 0) PushKey(key);
        if (polled < 0) inputEnded = true;
      }
      if (BufferEmpty()) {
        r->zero = true;
      } else {
        polledEmpty = false;
        r->zero = false;
        r->a.x = PeekWord(kBiosData, PeekWord(kBiosData, kHead));
      }
      return;
    default:
      return;
  }
}

}  // namespace

bool PushKey(uint16_t key) {
  uint16_t tail = PeekWord(kBiosData, kTail);
  uint16_t next = Advance(tail);
  // Equal pointers mean empty, so a tail that would catch up with the head means full.
  if (next == PeekWord(kBiosData, kHead)) return false;
  PokeWord(kBiosData, tail, key);
  PokeWord(kBiosData, kTail, next);
  return true;
}

bool PushCharacter(char c) {
  // The cast stops a negative char from sign-extending into the scan code byte: E9h becomes 00E9h,
  // not FFE9h.
  return PushKey(static_cast<uint8_t>(c));
}

void SetKeySource(KeySource source) {
  keySource = source;
}

void SetKeyPoll(KeyPoll poll) {
  keyPoll = poll;
}

void SetKeyWaitHook(KeyWaitHook hook) {
  keyWaitHook = hook;
}

bool KeyboardInputEnded() {
  return inputEnded;
}

void ResetKeyboard() {
  PokeWord(kBiosData, kHead, kBufferStart);
  PokeWord(kBiosData, kTail, kBufferStart);
  inputEnded = false;
  polledEmpty = false;
  SetInterruptHandler(0x16, KeyboardService);
}
