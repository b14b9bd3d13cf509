// Marker reader: the JPEG marker stream (T.81 Annex B) up to the first scan.
//
// Accepted: SOI, APPn (APP0 read as JFIF when it is the first one of a JFIF-structured stream),
// COM, DQT, DHT, DRI, DNL, SOF0 and SOS, where the reading stops; EOI ends it early. Every other
// marker (the other frame types: extended, progressive, lossless, arithmetic) is refused. Every
// length is checked against what the segment must hold before anything of it is used.
#include <cstring>

#include "codec/decoder_core.h"
#include "core/status.h"

namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kDri = 0xDD;
constexpr uint8_t kDnl = 0xDC;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp14 = 0xEE;
constexpr uint8_t kApp15 = 0xEF;
constexpr uint8_t kCom = 0xFE;

// Segment limits (bytes after the length field).
constexpr uint16_t kMaxSofBytes = 17;   // 6 + 3 x 3 components would be 15
constexpr uint16_t kMaxDhtBytes = 416;  // 2 x (17 + 12) + 2 x (17 + 162)
constexpr uint16_t kMaxDqtBytes = 260;  // 4 x 65
constexpr uint16_t kMaxSosBytes = 12;   // 1 + 2 x 3 + 3 would be 10
constexpr uint16_t kJfifBytes = 14;     // "JFIF" 0, version 2, units 1, densities 4, thumbnail 2
constexpr uint16_t kAdobeBytes = 12;    // "Adobe", version 2, flags 2 + 2, colour transform 1

// State shared by the segment readers of one ReadMarkers call. JfifStructured turns false when the
// first marker after SOI is neither APP0 nor DQT. App0Seen limits the JFIF reading to the first
// APP0.
struct Reader {
  DecodeInput* In;
  DecodeParams* Params;
  DecoderHeaders* Headers;
  bool JfifStructured = true;
  bool App0Seen = false;
};

// The length field; the bytes that follow it in `*remaining`.
int16_t ReadLength(Reader& r, uint16_t* remaining) {
  uint16_t length = 0;
  int16_t status = InputBigEndian16(r.In, &length);
  if (status < 0) return status;
  // The length counts its own two bytes, so a smaller one is refused before the subtraction can
  // wrap: a length of 1 would become 65535 bytes to read.
  if (length < 2) return ERR_FORMAT;
  *remaining = static_cast<uint16_t>(length - 2);
  return 0;
}

// The receiver is optional and is never called with an empty piece.
void PassToReceiver(Reader& r, const uint8_t* data, uint16_t count, uint8_t marker) {
  if (r.Params->MarkerReceiver != nullptr && count > 0)
    r.Params->MarkerReceiver(data, count, marker);
}

// Skips `count` bytes of a segment, handing them to the marker receiver when there is one.
int16_t SkipSegmentBytes(Reader& r, uint16_t count, uint8_t marker) {
  // Without a receiver the bytes need not be read at all. With one they pass through a 256-byte
  // buffer, so a long segment arrives as several calls with the same marker: 600 bytes come as
  // 256, 256 and 88.
  if (r.Params->MarkerReceiver == nullptr) return InputSkip(r.In, count);
  uint8_t piece[256];
  while (count > 0) {
    uint16_t n = count < sizeof(piece) ? count : static_cast<uint16_t>(sizeof(piece));
    int16_t status = InputBytes(r.In, piece, n);
    if (status < 0) return status;
    PassToReceiver(r, piece, n, marker);
    count = static_cast<uint16_t>(count - n);
  }
  return 0;
}

// Takes the image size, sampling factors and quantisation selectors from the frame header.
// Components are kept by position, and the selectors wait in the headers until PointTables
// resolves them, so a DQT may come before or after this segment.
int16_t ReadSof0(Reader& r) {
  uint16_t remaining = 0;
  int16_t status = ReadLength(r, &remaining);
  if (status < 0) return status;
  // The upper bound keeps the read inside b; the lower one guarantees the six fixed bytes examined
  // next.
  if (remaining > kMaxSofBytes || remaining < 6) return ERR_FORMAT;
  uint8_t b[kMaxSofBytes];
  status = InputBytes(r.In, b, remaining);
  if (status < 0) return status;
  // P (sample precision), Y, X, Nf; then Nf x (Ci, Hi << 4 | Vi, Tqi).
  if (b[0] != 8) return ERR_FORMAT;
  const uint8_t count = b[5];
  if (count != 1 && count != 3) return ERR_FORMAT;
  // Three components need 6 + 9 = 15 bytes. A segment of 16 or 17 passes too, its extra bytes read
  // but not used.
  if (6 + 3 * count > remaining) return ERR_FORMAT;
  r.Params->Height = static_cast<uint16_t>(b[1] << 8 | b[2]);
  r.Params->Width = static_cast<uint16_t>(b[3] << 8 | b[4]);
  r.Headers->ComponentCount = count;
  // All four entries are cleared first, so positions beyond the component count hold 0 even after
  // an earlier frame header with more components.
  for (int i = 0; i < 4; ++i) {
    r.Params->HSampling[i] = 0;
    r.Params->VSampling[i] = 0;
  }
  for (int i = 0; i < count; ++i) {
    const uint8_t* c = b + 6 + 3 * i;
    // The high half is horizontal, the low half vertical: 0x21 gives 2 and 1.
    r.Params->HSampling[i] = c[1] >> 4;
    r.Params->VSampling[i] = c[1] & 0x0F;
    // The selector later indexes the four quantisation slots, so its range is settled here.
    if (c[2] > 3) return ERR_FORMAT;
    r.Headers->QuantSelector[i] = c[2];
  }
  return 0;
}

// One segment may carry several tables. The loop takes them one by one, and remaining must come
// down to exactly 0, so a leftover of 1 to 16 bytes is refused.
int16_t ReadDht(Reader& r) {
  uint16_t remaining = 0;
  int16_t status = ReadLength(r, &remaining);
  if (status < 0) return status;
  if (remaining > kMaxDhtBytes) return ERR_FORMAT;
  while (remaining > 0) {
    if (remaining < 17) return ERR_FORMAT;
    // Zero-filled because the whole slot is copied below, whatever the number of values: the bytes
    // after a short table's values are then 0, not leftovers.
    uint8_t table[kAcTableBytes] = {};
    uint8_t classAndNumber = 0;
    status = InputByte(r.In, &classAndNumber);
    if (status < 0) return status;
    status = InputBytes(r.In, table, 16);
    if (status < 0) return status;
    remaining = static_cast<uint16_t>(remaining - 17);
    const uint16_t values = HuffmanValueCount(table);
    const bool dc = classAndNumber == 0x00 || classAndNumber == 0x01;
    const bool ac = classAndNumber == 0x10 || classAndNumber == 0x11;
    if (!dc && !ac) return ERR_FORMAT;
    // The values must fit both the rest of the segment and the slot of their class. This has to
    // precede the read into table + 16, which has no other bound.
    if (values > remaining || values > (dc ? kDcTableBytes : kAcTableBytes) - 16) return ERR_FORMAT;
    status = InputBytes(r.In, table + 16, values);
    if (status < 0) return status;
    remaining = static_cast<uint16_t>(remaining - values);
    const int number = classAndNumber & 0x0F;
    uint8_t(*slots)[kAcTableBytes] = nullptr;
    if (dc) {
      std::memcpy(r.Headers->Dc[number], table, kDcTableBytes);
      r.Headers->DcSlot[number] = SLOT_DEFINED;
      // Table 0 also stands in for table 1 until the stream defines table 1 itself. Marking the
      // slot SLOT_COPIED rather than SLOT_DEFINED lets a later table 0 refresh the copy, while a
      // table 1 that was really sent is never overwritten.
      if (number == 0 && r.Headers->DcSlot[1] != SLOT_DEFINED) {
        std::memcpy(r.Headers->Dc[1], table, kDcTableBytes);
        r.Headers->DcSlot[1] = SLOT_COPIED;
      }
    } else {
      slots = r.Headers->Ac;
      std::memcpy(slots[number], table, kAcTableBytes);
      r.Headers->AcSlot[number] = SLOT_DEFINED;
      if (number == 0 && r.Headers->AcSlot[1] != SLOT_DEFINED) {
        std::memcpy(slots[1], table, kAcTableBytes);
        r.Headers->AcSlot[1] = SLOT_COPIED;
      }
    }
  }
  return 0;
}

int16_t ReadDqt(Reader& r) {
  uint16_t remaining = 0;
  int16_t status = ReadLength(r, &remaining);
  if (status < 0) return status;
  // Each table takes 65 bytes, one for its number and 64 entries, so 130 bytes hold two tables and
  // 100 are refused.
  if (remaining > kMaxDqtBytes || remaining % 65 != 0) return ERR_FORMAT;
  const int tables = remaining / 65;
  for (int t = 0; t < tables; ++t) {
    uint8_t precisionAndNumber = 0;
    status = InputByte(r.In, &precisionAndNumber);
    if (status < 0) return status;
    // Pq must be 0 (8-bit entries); only slots 0..3 exist.
    if (precisionAndNumber > 3) return ERR_FORMAT;
    uint8_t* slot = r.Headers->Quant[precisionAndNumber];
    status = InputBytes(r.In, slot, 64);
    if (status < 0) return status;
    r.Headers->QuantSlot[precisionAndNumber] = SLOT_DEFINED;
    // A table that is alone in its segment also fills slot 1, so that components selecting table 1
    // find one. This holds for tables 0, 2 and 3, and a later lone table replaces the copy until a
    // real table 1 arrives. A segment with two or more tables fills only the slots it names.
    if (tables == 1 && precisionAndNumber != 1 && r.Headers->QuantSlot[1] != SLOT_DEFINED) {
      std::memcpy(r.Headers->Quant[1], slot, 64);
      r.Headers->QuantSlot[1] = SLOT_COPIED;
    }
  }
  return 0;
}

// DRI and DNL: one 16-bit value.
int16_t ReadWordSegment(Reader& r, uint16_t* value) {
  uint16_t remaining = 0;
  int16_t status = ReadLength(r, &remaining);
  if (status < 0) return status;
  if (remaining < 2) return ERR_SEGMENT_LENGTH;
  status = InputBigEndian16(r.In, value);
  if (status < 0) return status;
  // Surplus bytes are passed over so that the input stands at the next marker.
  return InputSkip(r.In, remaining - 2u);
}

// Takes the Huffman selectors of the scan. The component count is compared with the one ReadSof0
// stored, so the frame header has to come first.
int16_t ReadSos(Reader& r) {
  uint16_t remaining = 0;
  int16_t status = ReadLength(r, &remaining);
  if (status < 0) return status;
  if (remaining > kMaxSosBytes) return ERR_FORMAT;
  if (remaining < 1) return ERR_SEGMENT_LENGTH;
  uint8_t b[kMaxSosBytes];
  status = InputBytes(r.In, b, remaining);
  if (status < 0) return status;
  const uint8_t count = b[0];
  if (1 + 2 * count > remaining) return ERR_SEGMENT_LENGTH;
  if (count != r.Headers->ComponentCount) return ERR_FORMAT;
  for (int i = 0; i < count; ++i) {
    // Each component has two bytes from b[1] on, its identifier and then its selectors, so
    // component 1 has its selectors in b[4]. They are assigned by position.
    const uint8_t tables = b[2 + 2 * i];
    if ((tables >> 4) > 1 || (tables & 0x0F) > 1) return ERR_FORMAT;
    r.Headers->DcSelector[i] = tables >> 4;
    r.Headers->AcSelector[i] = tables & 0x0F;
  }
  // ReadMarkers returns 0 at EOI as well; this flag tells a caller that a scan was reached.
  r.Headers->ScanFound = true;
  return 0;
}

// APP14 "Adobe": only its colour transform byte is kept.
int16_t ReadAdobe(Reader& r, uint16_t remaining) {
  // ReadApp has checked that at least 12 bytes remain, which this read and the subtraction below
  // rely on.
  uint8_t b[kAdobeBytes];
  int16_t status = InputBytes(r.In, b, kAdobeBytes);
  if (status < 0) return status;
  if (std::memcmp(b, "Adobe", 5) == 0) r.Headers->AdobeTransform = b[11];
  PassToReceiver(r, b, kAdobeBytes, kApp14);
  return SkipSegmentBytes(r, static_cast<uint16_t>(remaining - kAdobeBytes), kApp14);
}

int16_t ReadApp(Reader& r, uint8_t marker) {
  uint16_t remaining = 0;
  int16_t status = ReadLength(r, &remaining);
  if (status < 0) return status;
  if (marker == kApp14 && remaining >= kAdobeBytes) return ReadAdobe(r, remaining);
  // Decided before App0Seen is set, otherwise the first APP0 would already count as a repeat. An
  // APP0 too short for the JFIF fields still uses up that first place.
  const bool readAsJfif =
      marker == kApp0 && remaining >= kJfifBytes && !r.App0Seen && r.JfifStructured;
  if (marker == kApp0) r.App0Seen = true;
  if (!readAsJfif) return SkipSegmentBytes(r, remaining, marker);
  uint8_t b[kJfifBytes];
  status = InputBytes(r.In, b, kJfifBytes);
  if (status < 0) return status;
  remaining = static_cast<uint16_t>(remaining - kJfifBytes);
  // With another identifier the density fields stay as they were, and the bytes still go to the
  // receiver.
  if (std::memcmp(b, "JFIF\0", 5) == 0) {
    // Version 1.00 and 1.01 only.
    if (b[5] != 1 || b[6] > 1) return ERR_FORMAT;
    r.Params->DensityUnits = b[7];
    r.Params->XDensity = static_cast<double>(b[8] << 8 | b[9]);
    r.Params->YDensity = static_cast<double>(b[10] << 8 | b[11]);
  }
  PassToReceiver(r, b, kJfifBytes, marker);
  // The rest, a thumbnail included, is skipped.
  return SkipSegmentBytes(r, remaining, marker);
}

int16_t SkipSegment(Reader& r, uint8_t marker) {
  uint16_t remaining = 0;
  int16_t status = ReadLength(r, &remaining);
  if (status < 0) return status;
  return SkipSegmentBytes(r, remaining, marker);
}

// The next marker's code: FF, any FF fill bytes (T.81 B.1.1.2), then the code.
int16_t NextMarker(Reader& r, uint8_t* code) {
  uint8_t b = 0;
  int16_t status = InputByte(r.In, &b);
  if (status < 0) return status;
  // No search for a marker is made: each segment must end exactly where the next FF stands.
  if (b != 0xFF) return ERR_FORMAT;
  do {
    status = InputByte(r.In, &b);
    if (status < 0) return status;
  } while (b == 0xFF);
  *code = b;
  return 0;
}

// Points the component tables of `params` at the slots the selectors name.
void PointTables(Reader& r) {
  DecoderHeaders* h = r.Headers;
  for (int i = 0; i < 4; ++i) {
    r.Params->QuantTables[i] = nullptr;
    r.Params->DcTables[i] = nullptr;
    r.Params->AcTables[i] = nullptr;
  }
  // The selectors were range-checked by ReadSof0 and ReadSos. A component whose slot is empty
  // keeps a null pointer, while copied slots count as filled. The pointers lead into the headers,
  // which must therefore outlive their use through params.
  for (int i = 0; i < h->ComponentCount; ++i) {
    const int q = h->QuantSelector[i];
    const int d = h->DcSelector[i];
    const int a = h->AcSelector[i];
    if (h->QuantSlot[q] != SLOT_EMPTY) r.Params->QuantTables[i] = h->Quant[q];
    if (h->DcSlot[d] != SLOT_EMPTY) r.Params->DcTables[i] = h->Dc[d];
    if (h->AcSlot[a] != SLOT_EMPTY) r.Params->AcTables[i] = h->Ac[a];
  }
}

}  // namespace

// Returns 0 at SOS, with the input just after the scan header and the component tables pointed to,
// or at EOI, where PointTables has not run. A failure can leave params and headers partly filled.
int16_t ReadMarkers(DecodeInput* input, DecodeParams* params, DecoderHeaders* headers) {
  Reader r{input, params, headers};
  uint8_t code = 0;
  int16_t status = NextMarker(r, &code);
  // An input that ends before its first marker is reported as a wrong format, not as a truncated
  // file.
  if (status < 0) return status == ERR_TRUNCATED ? ERR_FORMAT : status;
  if (code != kSoi && code != kCom) return ERR_FORMAT;
  // The stream may open with COM instead of SOI. The test of the first marker is then left out and
  // JfifStructured stays true.
  bool first = code == kSoi;
  if (code == kCom) {
    status = SkipSegment(r, code);
    if (status < 0) return status;
  }
  for (;;) {
    status = NextMarker(r, &code);
    if (status < 0) return status;
    if (first && code != kApp0 && code != kDqt) r.JfifStructured = false;
    first = false;
    uint16_t word = 0;
    switch (code) {
      case kSof0:
        status = ReadSof0(r);
        break;
      case kDht:
        status = ReadDht(r);
        break;
      case kDqt:
        status = ReadDqt(r);
        break;
      case kDri:
        status = ReadWordSegment(r, &word);
        if (status == 0) params->RestartInterval = word;
        break;
      case kDnl:
        status = ReadWordSegment(r, &word);
        // Replaces the height from an earlier SOF0; an SOF0 that follows would set it again.
        if (status == 0) params->Height = word;
        break;
      case kSos:
        status = ReadSos(r);
        if (status < 0) return status;
        PointTables(r);
        return 0;
      case kCom:
        status = SkipSegment(r, code);
        break;
      // A repeated SOI has no length field, so there is nothing to read.
      case kSoi:
        break;
      case kEoi:
        return 0;
      default:
        if (code >= kApp0 && code <= kApp15) {
          status = ReadApp(r, code);
          break;
        }
        return ERR_FORMAT;
    }
    if (status < 0) return status;
  }
}
