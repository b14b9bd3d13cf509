// The JFIF marker stream written before and after the coded data (T.81 Annex B, JFIF 1.00):
// SOI, APP0, the COM mark of this system, DQT, DRI, DHT, SOF0, SOS ... EOI. Segment lengths and
// numbers are big-endian and count their own two length bytes.
#include <cstring>

#include "codec/encoder_internal.h"
#include "codec/quality.h"
#include "codec/tables.h"

namespace {

// 28 characters and a terminating zero; the last digit marks the row order of the coded data.
constexpr char kBottomUpMark[] = "ORVA Technologies Inc. V1.00";
constexpr char kTopDownMark[] = "ORVA Technologies Inc. V1.01";
static_assert(sizeof(kBottomUpMark) == 29 && sizeof(kTopDownMark) == 29);

uint16_t DensityWord(double density) {
  if (!(density > 0.0)) return 0;
  if (density >= 65535.0) return 65535;
  return static_cast<uint16_t>(density);
}

class SegmentWriter {
 public:
  explicit SegmentWriter(EncoderState* e) : e_(e) {}
  void Byte(uint8_t b) {
    if (status_ == 0) status_ = OutputByte(e_, b);
  }
  void Word(uint16_t w) {
    if (status_ == 0) status_ = OutputWord16Be(e_, w);
  }
  void Bytes(const void* bytes, uint32_t count) {
    if (status_ == 0) status_ = OutputBytes(e_, static_cast<const uint8_t*>(bytes), count);
  }
  void Marker(uint8_t code) {
    Byte(0xFF);
    Byte(code);
  }
  int16_t Status() const { return status_; }

 private:
  EncoderState* e_;
  int16_t status_ = 0;
};

void WriteApp0(SegmentWriter& w, const EncodeParams& p) {
  w.Marker(0xE0);
  w.Word(16);
  w.Bytes("JFIF", 5);  // identifier and its zero byte
  w.Byte(1);           // version 1.00
  w.Byte(0);
  w.Byte(p.DensityUnits);
  w.Word(DensityWord(p.XDensity));
  w.Word(DensityWord(p.YDensity));
  w.Byte(0);  // no thumbnail
  w.Byte(0);
}

void WriteCom(SegmentWriter& w) {
  w.Marker(0xFE);
  w.Word(2 + 29);
  w.Bytes(GetCompressSettings()->TopDownRows ? kTopDownMark : kBottomUpMark, 29);
}

void WriteDqt(SegmentWriter& w, const EncoderState* e) {
  w.Marker(0xDB);
  w.Word(static_cast<uint16_t>(2 + 65 * e->QuantCount));
  for (int16_t t = 0; t < e->QuantCount; ++t) {
    w.Byte(static_cast<uint8_t>(t));  // precision 0 (8-bit), table number t
    w.Bytes(e->ScaledQuant[t], 64);
  }
}

void WriteDri(SegmentWriter& w, const EncodeParams& p) {
  if (p.RestartInterval == 0) return;
  w.Marker(0xDD);
  w.Word(4);
  w.Word(p.RestartInterval);
}

void WriteDht(SegmentWriter& w, const EncoderState* e) {
  uint32_t length = 2;
  for (int16_t t = 0; t < e->DcCount; ++t)
    length += 17 + HuffmanValueCount(e->DcTable[t]);
  for (int16_t t = 0; t < e->AcCount; ++t)
    length += 17 + HuffmanValueCount(e->AcTable[t]);
  w.Marker(0xC4);
  w.Word(static_cast<uint16_t>(length));
  for (int16_t t = 0; t < e->DcCount; ++t) {
    w.Byte(static_cast<uint8_t>(t));  // class 0 (DC), number t
    w.Bytes(e->DcTable[t], 16u + HuffmanValueCount(e->DcTable[t]));
  }
  for (int16_t t = 0; t < e->AcCount; ++t) {
    w.Byte(static_cast<uint8_t>(0x10 + t));  // class 1 (AC), number t
    w.Bytes(e->AcTable[t], 16u + HuffmanValueCount(e->AcTable[t]));
  }
}

void WriteSof0(SegmentWriter& w, const EncoderState* e) {
  const EncodeParams& p = e->Params;
  const int16_t n = e->Components;
  w.Marker(0xC0);
  w.Word(static_cast<uint16_t>(8 + 3 * n));
  w.Byte(8);  // sample precision
  w.Word(p.Height);
  w.Word(p.Width);
  w.Byte(static_cast<uint8_t>(n));
  for (int16_t c = 0; c < n; ++c) {
    w.Byte(static_cast<uint8_t>(c + 1));
    w.Byte(static_cast<uint8_t>(p.HSampling[c] * 16 + p.VSampling[c]));
    w.Byte(static_cast<uint8_t>(e->QuantNumber[c]));
  }
}

void WriteSos(SegmentWriter& w, const EncoderState* e) {
  const int16_t n = e->Components;
  w.Marker(0xDA);
  w.Word(static_cast<uint16_t>(6 + 2 * n));
  w.Byte(static_cast<uint8_t>(n));
  for (int16_t c = 0; c < n; ++c) {
    w.Byte(static_cast<uint8_t>(c + 1));
    w.Byte(static_cast<uint8_t>(e->DcNumber[c] * 16 + e->AcNumber[c]));
  }
  w.Byte(0);   // spectral selection start
  w.Byte(63);  // spectral selection end
  w.Byte(0);   // successive approximation
}

}  // namespace

int16_t WriteJfifHeaders(EncoderState* e) {
  SegmentWriter w(e);
  w.Marker(0xD8);
  WriteApp0(w, e->Params);
  WriteCom(w);
  WriteDqt(w, e);
  WriteDri(w, e->Params);
  WriteDht(w, e);
  WriteSof0(w, e);
  WriteSos(w, e);
  return w.Status();
}

int16_t WriteJfifTrailer(EncoderState* e) {
  SegmentWriter w(e);
  w.Marker(0xD9);
  return w.Status();
}
