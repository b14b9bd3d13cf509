// Input status register 1 of the CRT controller: a beam that advances with each read.
#include "platform/crtc_status.h"

#include "platform/ports.h"

namespace {

constexpr uint8_t kDisplayDisabled = 0x01;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint32_t kReadsPerFrame = 256;
constexpr uint32_t kRetraceReads = 16;

uint32_t beam = 0;

uint8_t ReadStatusPort(uint16_t) {
  return ReadCrtcStatus();
}

void WriteStatusPort(uint16_t, uint8_t) {}  // feature control on a write: nothing to model

}  // namespace

uint8_t ReadCrtcStatus() {
  uint32_t at = beam++ % kReadsPerFrame;
  uint8_t status = (at & 1) != 0 ? kDisplayDisabled : 0;
  if (at >= kReadsPerFrame - kRetraceReads) status |= kVerticalRetrace | kDisplayDisabled;
  return status;
}

void ResetCrtcStatus() {
  beam = 0;
  ClaimPorts(0x3BA, 0x3BA, ReadStatusPort, WriteStatusPort);
  ClaimPorts(0x3DA, 0x3DA, ReadStatusPort, WriteStatusPort);
}
