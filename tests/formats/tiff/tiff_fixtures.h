// Hand-built TIFF files for the tests: a directory of SHORT and LONG entries in either byte
// order, strips placed after the header, out-of-line values after the directory; and a plain
// TIFF LZW encoder written from TIFF 6.0 section 13.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tiff_fixture {

using Bytes = std::vector<uint8_t>;

// One directory entry. The number of values becomes the entry's count, and values are held as 32
// bits even when the type writes only 16.
struct Field {
  uint16_t tag;
  uint16_t type;  // 3 SHORT, 4 LONG
  std::vector<uint32_t> values;
};

// Build places the header, the strips, the directory and then the values too long for their entry,
// in that order. Nothing is checked, so tests can describe files that contradict themselves.
struct TiffFile {
  bool big = false;
  std::vector<Field> fields;  // 273 and 279 are added from `strips` unless present
  std::vector<Bytes> strips;
  // When false, tag 279 is left out and the reader has to work out the strip size itself.
  bool stripByteCounts = true;

  // Only the low 16 bits are written and higher bits are dropped without notice.
  void Put16(Bytes& b, uint32_t v) const {
    if (big) {
      b.push_back(static_cast<uint8_t>(v >> 8));
      b.push_back(static_cast<uint8_t>(v));
    } else {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  void Put32(Bytes& b, uint32_t v) const {
    if (big) {
      Put16(b, v >> 16);
      Put16(b, v & 0xFFFF);
    } else {
      Put16(b, v & 0xFFFF);
      Put16(b, v >> 16);
    }
  }
  // Overwrites bytes in place, so both positions must already exist in the buffer.
  void Set16(Bytes& b, size_t at, uint32_t v) const {
    Bytes t;
    Put16(t, v);
    b[at] = t[0];
    b[at + 1] = t[1];
  }
  void Set32(Bytes& b, size_t at, uint32_t v) const {
    Bytes t;
    Put32(t, v);
    for (int i = 0; i < 4; ++i)
      b[at + i] = t[i];
  }

  Bytes Build() const {
    Bytes b = big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    Put16(b, 42);
    Put32(b, 0);  // IFD offset, set below
    std::vector<uint32_t> offsets, counts;
    for (const Bytes& s : strips) {
      // The offset is noted before the strip is appended. The first strip therefore starts at 8,
      // right behind the header.
      offsets.push_back(static_cast<uint32_t>(b.size()));
      counts.push_back(static_cast<uint32_t>(s.size()));
      b.insert(b.end(), s.begin(), s.end());
    }
    // TIFF wants the directory at an even offset, so odd strip data gets one byte of padding.
    if (b.size() % 2) b.push_back(0);
    // The map sorts the entries by tag, as TIFF requires, and keeps the last field given for a
    // tag. Tests rely on this to replace a field by pushing another with the same tag.
    std::map<uint16_t, Field> all;
    for (const Field& f : fields)
      all[f.tag] = f;
    if (!strips.empty() && !all.count(273)) all[273] = Field{273, 4, offsets};
    if (!strips.empty() && stripByteCounts && !all.count(279)) all[279] = Field{279, 4, counts};
    Set32(b, 4, static_cast<uint32_t>(b.size()));
    size_t ifd = b.size();
    Put16(b, static_cast<uint32_t>(all.size()));
    size_t entries = b.size();
    // All entries and the closing zero link to a next directory are reserved first, so that
    // out-of-line values land behind them.
    b.resize(b.size() + 12 * all.size() + 4, 0);
    size_t i = 0;
    for (const auto& [tag, f] : all) {
      size_t at = entries + 12 * i++;
      Set16(b, at, tag);
      Set16(b, at + 2, f.type);
      Set32(b, at + 4, static_cast<uint32_t>(f.values.size()));
      size_t size = f.type == 3 ? 2 : 4;
      // Up to four bytes sit in the entry itself: two SHORT values fit at offsets 8 and 10, while
      // three need 6 bytes and go to the end.
      if (f.values.size() * size <= 4) {
        for (size_t k = 0; k < f.values.size(); ++k) {
          if (size == 2) {
            Set16(b, at + 8 + 2 * k, f.values[k]);
          } else {
            Set32(b, at + 8, f.values[k]);
          }
        }
      } else {
        // The current end of the file is where the values will start, so the offset must be stored
        // before they are appended.
        Set32(b, at + 8, static_cast<uint32_t>(b.size()));
        for (uint32_t v : f.values)
          size == 2 ? Put16(b, v) : Put32(b, v);
      }
    }
    (void)ifd;
    return b;
  }
};

// A TIFF LZW encoder: Clear first, the width grows when the next free code passes 511, 1023
// and 2047, and Clear again when the table reaches 4094 entries.
inline Bytes EncodeLzw(const Bytes& data, bool clearAtStart = true) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  int width = 9;
  auto emit = [&](int code) {
    // At most 7 bits wait from before and 12 are added. Older bits shifted out at the top have
    // already been written.
    acc = acc << width | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  std::map<std::string, int> table;
  int next = 258;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < 256; ++i)
      table[std::string(1, static_cast<char>(i))] = i;
    next = 258;
    width = 9;
  };
  reset();
  if (clearAtStart) emit(256);
  std::string w;
  for (uint8_t c : data) {
    std::string wc = w + static_cast<char>(c);
    if (table.count(wc)) {
      w = wc;
      continue;
    }
    // The longest known string goes out, and the string with one more byte gets the next free
    // code.
    emit(table[w]);
    table[wc] = next++;
    if (next == 4094) {
      // The Clear code must still go out at the old width, because reset returns the width to 9.
      emit(256);
      reset();
    } else if (next == 512 || next == 1024 || next == 2048) {
      ++width;
    }
    w = std::string(1, static_cast<char>(c));
  }
  if (!w.empty()) emit(table[w]);
  emit(257);
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  return out;
}

// PackBits of one row: runs of 3 or more as repeats, the rest as literals.
inline Bytes EncodePackBits(const Bytes& row) {
  Bytes out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && row[i + run] == row[i] && run < 128)
      ++run;
    if (run >= 3) {
      // A run of 3 is stored as -2 (0xFE) and one of 128 as -127 (0x81), so the no-op value 0x80
      // is never produced.
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t start = i;
    while (i < row.size() && i - start < 128) {
      // A literal ends where three equal bytes begin. Pairs stay inside it, as a separate packet
      // would not save space.
      if (i + 2 < row.size() && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
    }
    out.push_back(static_cast<uint8_t>(i - start - 1));
    out.insert(out.end(), row.begin() + static_cast<long>(start),
               row.begin() + static_cast<long>(i));
  }
  return out;
}

}  // namespace tiff_fixture
