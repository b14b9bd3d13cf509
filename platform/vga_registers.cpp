// The VGA register files behind their index and data ports: sequencer, graphics controller,
// CRT controller (at 3D4h or 3B4h by bit 0 of the miscellaneous output register), attribute
// controller, miscellaneous output, input status and the DAC.
//
// Standard indices (sequencer 00h-04h, graphics 00h-08h, CRTC 00h-18h) are plain storage. The
// family's personality answers the extended indices it has; an index nobody implements reads 00h
// and ignores writes, so a probe for a register another chipset has finds nothing here.
#include <cstddef>

#include "platform/crtc_status.h"
#include "platform/ports.h"
#include "platform/vga_internal.h"

namespace {

constexpr uint8_t kLastStandard[] = {0x04, 0x08, 0x18};  // by VgaFile

std::array<uint8_t, 256>& FileOf(VgaFile file) {
  VgaState& v = Vga();
  if (file == VgaFile::Sequencer) return v.Seq;
  if (file == VgaFile::Graphics) return v.Gc;
  return v.Crtc;
}

bool ColourCrtc() {
  return (Vga().Misc & 0x01) != 0;
}

uint8_t InputStatus1() {
  // Reading it resets the attribute flip-flop; the retrace bits come from the beam of the CRT
  // status device.
  Vga().AttrData = false;
  return ReadCrtcStatus();
}

uint8_t ReadPort(uint16_t port) {
  VgaState& v = Vga();
  switch (port) {
    case 0x3C0:
      return v.AttrIndex;
    case 0x3C1:
      return v.Attr[v.AttrIndex & 0x1F];
    case 0x3C2:
      return 0x10;  // input status 0: switch sense
    case 0x3C4:
      return v.SeqIndex;
    case 0x3C5:
      return ReadVgaRegister(VgaFile::Sequencer, v.SeqIndex);
    case 0x3C6:
      return v.DacMask;
    case 0x3C7:
      return v.DacState;
    case 0x3C8:
      return static_cast<uint8_t>(v.DacWrite / 3);
    case 0x3C9: {
      uint8_t value = v.Dac[v.DacRead];
      v.DacRead = static_cast<uint16_t>((v.DacRead + 1) % 768);
      return value;
    }
    case 0x3CC:
      return v.Misc;
    case 0x3CE:
      return v.GcIndex;
    case 0x3CF:
      return ReadVgaRegister(VgaFile::Graphics, v.GcIndex);
    case 0x3B4:
    case 0x3D4:
      return (port == 0x3D4) == ColourCrtc() ? v.CrtcIndex : 0xFF;
    case 0x3B5:
    case 0x3D5:
      return (port == 0x3D5) == ColourCrtc() ? ReadVgaRegister(VgaFile::Crtc, v.CrtcIndex) : 0xFF;
    case 0x3BA:
    case 0x3DA:
      return InputStatus1();
    default:
      return 0xFF;
  }
}

void WritePort(uint16_t port, uint8_t value) {
  VgaState& v = Vga();
  switch (port) {
    case 0x3C0:
      if (v.AttrData) {
        v.Attr[v.AttrIndex & 0x1F] = value;
      } else {
        v.AttrIndex = static_cast<uint8_t>(value & 0x3F);
      }
      v.AttrData = !v.AttrData;
      break;
    case 0x3C2:
      v.Misc = value;
      if (v.Personality->MiscWritten != nullptr) v.Personality->MiscWritten();
      break;
    case 0x3C4:
      v.SeqIndex = value;
      break;
    case 0x3C5:
      WriteVgaRegister(VgaFile::Sequencer, v.SeqIndex, value);
      break;
    case 0x3C6:
      v.DacMask = value;
      break;
    case 0x3C7:
      v.DacRead = static_cast<uint16_t>(value * 3);
      v.DacState = 3;
      break;
    case 0x3C8:
      v.DacWrite = static_cast<uint16_t>(value * 3);
      v.DacState = 0;
      break;
    case 0x3C9:
      v.Dac[v.DacWrite] = static_cast<uint8_t>(value & 0x3F);
      v.DacWrite = static_cast<uint16_t>((v.DacWrite + 1) % 768);
      break;
    case 0x3CE:
      v.GcIndex = value;
      break;
    case 0x3CF:
      WriteVgaRegister(VgaFile::Graphics, v.GcIndex, value);
      break;
    case 0x3B4:
    case 0x3D4:
      if ((port == 0x3D4) == ColourCrtc()) v.CrtcIndex = value;
      break;
    case 0x3B5:
    case 0x3D5:
      if ((port == 0x3D5) == ColourCrtc()) WriteVgaRegister(VgaFile::Crtc, v.CrtcIndex, value);
      break;
    default:
      break;
  }
}

}  // namespace

uint8_t ReadVgaRegister(VgaFile file, uint8_t index) {
  const VgaPersonality* p = Vga().Personality;
  uint8_t value = 0;
  if (p->Read != nullptr && p->Read(file, index, &value)) return value;
  if (index <= kLastStandard[static_cast<size_t>(file)]) return FileOf(file)[index];
  return 0x00;
}

void WriteVgaRegister(VgaFile file, uint8_t index, uint8_t value) {
  const VgaPersonality* p = Vga().Personality;
  if (p->Write != nullptr && p->Write(file, index, value)) return;
  if (index <= kLastStandard[static_cast<size_t>(file)]) FileOf(file)[index] = value;
}

void InstallVgaPorts() {
  ClaimPorts(0x3C0, 0x3CF, ReadPort, WritePort);
  ClaimPorts(0x3B4, 0x3B5, ReadPort, WritePort);
  ClaimPorts(0x3BA, 0x3BA, ReadPort, WritePort);
  ClaimPorts(0x3D4, 0x3D5, ReadPort, WritePort);
  ClaimPorts(0x3DA, 0x3DA, ReadPort, WritePort);
}
