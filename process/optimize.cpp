// OptimizeBitMap: reduction of a 16-, 24- or 32-bit BitMap to 8 bits with a palette chosen from
// the image.
//
// Two passes over the rows. The first fills a histogram of 15-bit colours indexed by their
// Z-order key (see optimize_steps.h). The key range is then cut into intervals holding about
// 1/256 of the pixels each, wide intervals are halved, and each interval's count-weighted mean
// colour becomes a palette entry; where fewer entries than wanted result, midpoints are inserted
// between the neighbours that differ most. The second pass maps every pixel to the entry whose key
// is nearest by exclusive-or distance (a binary search over the sorted keys). No dithering.
#include "process/optimize.h"

#include <cstring>

#include "core/status.h"
#include "platform/far_heap.h"
#include "process/optimize_steps.h"

namespace {

constexpr uint16_t kCounterLimit = 65535;
constexpr int kMaxColours = 256;
// Intervals narrower than this many keys are not split further.
constexpr uint16_t kMinSplitSpan = 7;
// Adjacent entries closer than this (sum of the component differences) get no midpoint.
constexpr int kMinFillDistance = 2;
// A neighbour slot that does not exist: farther than any exclusive-or distance of 15-bit keys.
constexpr uint32_t kNoNeighbour = 0x10000;

// Bit i of a 5-bit component moved to bit 3i: the component's share of the interleaved key.
constexpr uint16_t Spread5(uint32_t v) {
  uint16_t out = 0;
  for (int i = 0; i < 5; ++i)
    out = static_cast<uint16_t>(out | ((v >> i) & 1u) << (3 * i));
  return out;
}

struct SpreadTables {
  uint16_t red[256], green[256], blue[256];  // indexed by the 8-bit component
};

constexpr SpreadTables MakeSpreadTables() {
  SpreadTables t{};
  for (uint32_t v = 0; v < 256; ++v) {
    t.red[v] = static_cast<uint16_t>(Spread5(v >> 3) << 2);
    t.green[v] = static_cast<uint16_t>(Spread5(v >> 3) << 1);
    t.blue[v] = Spread5(v >> 3);
  }
  return t;
}

constexpr SpreadTables kSpread = MakeSpreadTables();

// The 15-bit key of a 16-bit pixel word (R in bits 10-14, G in 5-9, B in 0-4).
inline uint16_t WordKey(uint16_t word) {
  return static_cast<uint16_t>(kSpread.red[(word >> 10 & 0x1F) << 3] |
                               kSpread.green[(word >> 5 & 0x1F) << 3] |
                               kSpread.blue[(word & 0x1F) << 3]);
}

inline uint16_t BytesKey(const uint8_t* p, uint8_t bgrOrder) {
  return bgrOrder
             ? static_cast<uint16_t>(kSpread.red[p[2]] | kSpread.green[p[1]] | kSpread.blue[p[0]])
             : static_cast<uint16_t>(kSpread.red[p[0]] | kSpread.green[p[1]] | kSpread.blue[p[2]]);
}

// Calls f(key) for each pixel of a row; false for a depth without keys.
template <typename F>
bool ForEachKey(const uint8_t* row, uint16_t pixelCount, int16_t bitsPerPixel, uint8_t bgrOrder,
                F f) {
  switch (bitsPerPixel) {
    case 16:
      for (uint16_t i = 0; i < pixelCount; ++i) {
        f(WordKey(static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8)));
      }
      return true;
    case 24:
    case 32: {
      int step = bitsPerPixel / 8;
      for (uint16_t i = 0; i < pixelCount; ++i)
        f(BytesKey(row + i * step, bgrOrder));
      return true;
    }
    default:
      return false;
  }
}

// A decoded key component: its 5 bits shifted left by 3 (0..248).
uint8_t KeyComponent(uint16_t key, int shift) {
  uint32_t v = 0;
  for (int i = 0; i < 5; ++i)
    v |= ((key >> (3 * i + shift)) & 1u) << i;
  return static_cast<uint8_t>(v << 3);
}

void DecodeKey(uint16_t key, uint8_t* rgb) {
  rgb[0] = KeyComponent(key, 2);
  rgb[1] = KeyComponent(key, 1);
  rgb[2] = KeyComponent(key, 0);
}

struct Interval {
  uint16_t first;
  uint16_t last;
  uint32_t count;
};

// Pixels counted for keys first..last. Interval sums are 32 bits wide: a 16-bit sum would wrap
// as soon as one busy colour pushes it past 65535 and swallow the following colours.
uint32_t CountKeys(const uint16_t* histogram, uint16_t first, uint16_t last) {
  uint32_t sum = 0;
  for (uint32_t k = first; k <= last; ++k)
    sum += histogram[k];
  return sum;
}

// Step 1: consecutive intervals, each starting at a key with a count and taking following keys
// until it holds `threshold` pixels.
int Partition(uint32_t threshold, const uint16_t* histogram, uint16_t cells, int colours,
              Interval* intervals) {
  int n = 0;
  uint32_t k = 0;
  while (k < cells && n < colours) {
    while (k < cells && histogram[k] == 0)
      ++k;
    if (k >= cells) break;
    Interval iv{static_cast<uint16_t>(k), 0, 0};
    do {
      iv.count += histogram[k];
      ++k;
    } while (iv.count < threshold && k < cells);
    iv.last = static_cast<uint16_t>(k - 1);
    intervals[n++] = iv;
  }
  return n;
}

// Step 2: halve the widest interval (the first of equal spans) until there are enough intervals
// or none spans 7 keys or more.
int Split(const uint16_t* histogram, int n, int colours, Interval* intervals) {
  while (n < colours) {
    int widest = -1;
    uint16_t span = 0;
    for (int i = 0; i < n; ++i) {
      uint16_t s = static_cast<uint16_t>(intervals[i].last - intervals[i].first);
      if (widest < 0 || s > span) {
        widest = i;
        span = s;
      }
    }
    if (widest < 0 || span < kMinSplitSpan) break;
    Interval whole = intervals[widest];
    uint16_t middle = static_cast<uint16_t>((whole.first + whole.last) / 2);
    std::memmove(&intervals[widest + 2], &intervals[widest + 1],
                 static_cast<size_t>(n - widest - 1) * sizeof(Interval));
    intervals[widest] = {whole.first, middle, CountKeys(histogram, whole.first, middle)};
    intervals[widest + 1] = {static_cast<uint16_t>(middle + 1), whole.last,
                             CountKeys(histogram, static_cast<uint16_t>(middle + 1), whole.last)};
    ++n;
  }
  return n;
}

// Step 3: drop intervals without pixels.
int RemoveEmpty(int n, Interval* intervals) {
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (intervals[i].count != 0) intervals[kept++] = intervals[i];
  }
  return kept;
}

// Step 4: the count-weighted mean of the decoded colours of an interval's keys. The sums are 64
// bits wide so that an interval of more than 2^24 pixels cannot overflow them.
void MeanColour(const uint16_t* histogram, const Interval& iv, uint8_t* rgb) {
  if (iv.first == iv.last) {
    DecodeKey(iv.first, rgb);
    return;
  }
  uint64_t sums[3] = {0, 0, 0};
  for (uint32_t k = iv.first; k <= iv.last; ++k) {
    if (histogram[k] == 0) continue;
    uint8_t c[3];
    DecodeKey(static_cast<uint16_t>(k), c);
    for (int j = 0; j < 3; ++j)
      sums[j] += static_cast<uint64_t>(c[j]) * histogram[k];
  }
  for (int j = 0; j < 3; ++j)
    rgb[j] = static_cast<uint8_t>(sums[j] / iv.count);
}

int Distance(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int j = 0; j < 3; ++j)
    d += a[j] > b[j] ? a[j] - b[j] : b[j] - a[j];
  return d;
}

// Step 5: while entries are missing, put the midpoint between the two adjacent entries that
// differ most (the first such pair), until no pair differs by 2 or more.
int FillUp(uint8_t* palette, int count, int colours) {
  while (count < colours && count >= 2) {
    int best = 0;
    int bestDistance = -1;
    for (int j = 0; j + 1 < count; ++j) {
      int d = Distance(&palette[3 * j], &palette[3 * (j + 1)]);
      if (d > bestDistance) {
        best = j;
        bestDistance = d;
      }
    }
    if (bestDistance < kMinFillDistance) break;
    uint8_t* at = &palette[3 * (best + 1)];
    std::memmove(at + 3, at, static_cast<size_t>(count - best - 1) * 3);
    for (int j = 0; j < 3; ++j)
      at[j] = static_cast<uint8_t>((at[j - 3] + at[j + 3]) / 2);
    ++count;
  }
  return count;
}

// The colour index: keys of the palette entries sorted ascending, with their entry numbers.
// Slots from `indexUsed` on hold no entry and are never consulted.
struct ColourSlot {
  uint16_t key;
  uint8_t entry;
};
ColourSlot colourIndex[kMaxColours];
int indexUsed = 0;

uint8_t NearestEntry(uint16_t key) {
  int lo = 0;
  int hi = indexUsed - 1;
  int p = 0;
  while (lo <= hi) {
    p = (lo + hi) / 2;
    uint16_t k = colourIndex[p].key;
    if (k == key) return colourIndex[p].entry;
    if (k < key) {
      lo = p + 1;
    } else {
      hi = p - 1;
    }
  }
  // Only the used slots are neighbours: a slot without an entry must never be the answer.
  uint32_t here = static_cast<uint32_t>(colourIndex[p].key ^ key);
  uint32_t before = p > 0 ? static_cast<uint32_t>(colourIndex[p - 1].key ^ key) : kNoNeighbour;
  uint32_t after =
      p + 1 < indexUsed ? static_cast<uint32_t>(colourIndex[p + 1].key ^ key) : kNoNeighbour;
  int slot = p;
  if (before >= after) {
    if (after < here) slot = p + 1;
  } else if (before < here) {
    slot = p - 1;
  }
  return colourIndex[slot].entry;
}

// A row operation's result as a status: a negative code, or a transfer that moved nothing.
int16_t RowStatus(int32_t moved, uint16_t asked, int16_t shortStatus) {
  if (moved < 0) return static_cast<int16_t>(moved);
  if (moved == 0 && asked != 0) return shortStatus;
  return SUCCESS;
}

struct Buffers {
  uint16_t* histogram = nullptr;
  uint8_t* sourceRow = nullptr;
  uint8_t* destinationRow = nullptr;
  ~Buffers() {
    FarFree(destinationRow);
    FarFree(sourceRow);
    FarFree(histogram);
  }
};

int16_t FillHistogram(BitMap* source, Buffers& b) {
  for (int16_t y = 0; y < source->Height; ++y) {
    int16_t status = RowStatus(GetBitMapRow(source, b.sourceRow, y, source->BytesPerLine),
                               source->BytesPerLine, ERR_READ);
    if (status != SUCCESS) return status;
    AccumulateHistogram(b.sourceRow, static_cast<uint16_t>(source->Width), source->BitsPerPixel,
                        b.histogram, source->BgrOrder);
  }
  return SUCCESS;
}

int16_t MapRows(BitMap* source, BitMap* destination, Buffers& b, int16_t count) {
  uint16_t width = static_cast<uint16_t>(source->Width);
  for (int16_t y = 0; y < source->Height; ++y) {
    int16_t status = RowStatus(GetBitMapRow(source, b.sourceRow, y, source->BytesPerLine),
                               source->BytesPerLine, ERR_READ);
    if (status != SUCCESS) return status;
    MapRowToPalette(b.sourceRow, width, source->BitsPerPixel, b.destinationRow, count,
                    source->BgrOrder);
    status = RowStatus(PutBitMapRow(destination, b.destinationRow, y, width), width, ERR_WRITE);
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

void SetUpDestination(const BitMap* source, BitMap* destination) {
  InitBitMap(destination, source->Width, source->Height, 8);
  destination->Orientation = source->Orientation;
  destination->FileFormat = source->FileFormat;
  destination->XPosition = source->XPosition;
  destination->YPosition = source->YPosition;
  destination->FileSize = source->FileSize;
  std::memcpy(destination->FileName, source->FileName, 13);
  destination->FileName[13] = '\0';
  destination->BgrOrder = 0;
  destination->Flags |= BITMAP_OPTIMIZED;
}

}  // namespace

uint16_t ColourKey(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(kSpread.red[red] | kSpread.green[green] | kSpread.blue[blue]);
}

void AccumulateHistogram(const uint8_t* row, uint16_t pixelCount, int16_t bitsPerPixel,
                         uint16_t* histogram, uint8_t bgrOrder) {
  ForEachKey(row, pixelCount, bitsPerPixel, bgrOrder, [histogram](uint16_t key) {
    if (histogram[key] != kCounterLimit) ++histogram[key];
  });
}

int16_t ChoosePalette(uint32_t threshold, const uint16_t* histogram, uint16_t cells,
                      uint8_t* palette, int16_t colours) {
  if (colours < 1) return 0;
  if (colours > kMaxColours) colours = kMaxColours;
  if (cells > HISTOGRAM_CELLS) cells = HISTOGRAM_CELLS;
  Interval intervals[kMaxColours + 1];
  int n = Partition(threshold, histogram, cells, colours, intervals);
  n = Split(histogram, n, colours, intervals);
  n = RemoveEmpty(n, intervals);
  int count = 0;
  for (int i = 0; i < n; ++i)
    MeanColour(histogram, intervals[i], &palette[3 * count++]);
  return static_cast<int16_t>(FillUp(palette, count, colours));
}

void BuildColourIndex(const uint8_t* palette, int16_t count) {
  if (count < 0) count = 0;
  if (count > kMaxColours) count = kMaxColours;
  std::memset(colourIndex, 0, sizeof colourIndex);
  indexUsed = 0;
  for (int e = 0; e < count; ++e) {
    uint16_t key = ColourKey(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]);
    int lo = 0;
    int hi = indexUsed;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (colourIndex[mid].key < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    std::memmove(&colourIndex[lo + 1], &colourIndex[lo],
                 static_cast<size_t>(indexUsed - lo) * sizeof(ColourSlot));
    colourIndex[lo] = {key, static_cast<uint8_t>(e)};
    ++indexUsed;
  }
}

void MapRowToPalette(const uint8_t* source, uint16_t pixelCount, int16_t bitsPerPixel,
                     uint8_t* destination, int16_t count, uint8_t bgrOrder) {
  if (count <= 0 || indexUsed == 0) {
    std::memset(destination, 0, pixelCount);
    return;
  }
  uint8_t* out = destination;
  if (!ForEachKey(source, pixelCount, bitsPerPixel, bgrOrder,
                  [&out](uint16_t key) { *out++ = NearestEntry(key); })) {
    std::memset(destination, 0, pixelCount);
  }
}

int16_t OptimizeBitMap(BitMap* source, BitMap* destination, int16_t option, int16_t colours) {
  (void)option;
  if (source->BitsPerPixel <= 8) return SUCCESS;
  if (colours < 1 || colours > kMaxColours) return ERR_ARGUMENT;
  SetUpDestination(source, destination);
  int16_t status = AllocateBitMap(destination, MEM_NOT_CONVENTIONAL);
  if (status != SUCCESS) return status;

  Buffers b;
  b.histogram = static_cast<uint16_t*>(FarCalloc(HISTOGRAM_CELLS * sizeof(uint16_t)));
  if (b.histogram != nullptr)
    b.sourceRow = static_cast<uint8_t*>(FarAlloc(source->BytesPerLine + 20u));
  if (b.sourceRow != nullptr) {
    b.destinationRow = static_cast<uint8_t*>(FarAlloc(destination->BytesPerLine + 20u));
  }
  if (b.destinationRow == nullptr) {
    FreeBitMap(destination);
    return ERR_NO_MEMORY;
  }

  status = FillHistogram(source, b);
  if (status == SUCCESS) {
    uint32_t threshold =
        static_cast<uint32_t>(source->Width) * static_cast<uint32_t>(source->Height) / 256;
    uint8_t palette[kMaxColours * 3] = {};
    int16_t count = ChoosePalette(threshold, b.histogram, HISTOGRAM_CELLS, palette, colours);
    std::memcpy(destination->Palette, palette, sizeof palette);
    BuildColourIndex(palette, count);
    status = MapRows(source, destination, b, count);
  }
  if (status != SUCCESS) FreeBitMap(destination);
  return status;
}
