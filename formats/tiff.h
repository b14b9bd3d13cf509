// TIFF files (TIFF 6.0): the header and first-IFD reader, the loader of the first image
// (uncompressed, CCITT modified Huffman, LZW with or without horizontal differencing, PackBits;
// 1, 4, 8 and 24 bits per pixel, strips only), the uncompressed little-endian saver, the
// streaming writer used by the decompressor, and the compression source opener.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// TIFF 6.0 compression schemes the loader knows.
inline constexpr uint16_t TIFF_COMPRESSION_NONE = 1;
inline constexpr uint16_t TIFF_COMPRESSION_CCITT_RLE = 2;  // modified Huffman, no EOLs
inline constexpr uint16_t TIFF_COMPRESSION_LZW = 5;
inline constexpr uint16_t TIFF_COMPRESSION_JPEG = 6;
inline constexpr uint16_t TIFF_COMPRESSION_PACKBITS = 32773;

inline constexpr uint16_t TIFF_NO_PHOTOMETRIC = 0xFFFF;

struct TiffHeader {
  uint8_t BigEndian;    // 1 for "MM", 0 for "II"
  uint32_t FirstIfd;    // offset of the first image file directory
  uint32_t FileLength;  // length of the file, which bounds every offset and count
};

// The first IFD, with the defaults for the tags that are absent.
struct TiffDirectory {
  uint32_t Width;                // 256, default 640
  uint32_t Height;               // 257, default 350
  uint16_t BitsPerSample;        // 258 (first value), default 8
  uint16_t SamplesPerPixel;      // 277, default 1
  uint16_t BitsPerPixel;         // BitsPerSample × SamplesPerPixel
  uint16_t Compression;          // 259, default 1
  uint16_t Photometric;          // 262, TIFF_NO_PHOTOMETRIC when absent
  uint8_t Orientation;           // 274 mapped to the BitMap convention: 2 top row first, 0 bottom
  uint32_t RowsPerStrip;         // 278, default 65535 (one strip)
  uint16_t Predictor;            // 317, default 1
  uint16_t PlanarConfiguration;  // 284, default 1
  uint8_t Tiled;                 // 322..325 present
  uint32_t ColourMapOffset;      // 320: offset of the 16-bit reds, greens, blues
  uint32_t ColourMapCount;       // 320: values in all (3 × entries); 0 when absent
  uint16_t ColourCount;          // ColourMapCount / 3
  // Strip tables (far blocks of StripCount + 1 values ending with 0; null when absent).
  uint32_t* StripOffsets;     // 273
  uint32_t* StripByteCounts;  // 279, or one entry holding the image size
  uint32_t StripCount;        // entries of 273
  uint32_t ByteCountCount;    // entries of 279 (1 for the computed single entry)
};

// Reads the 8-byte header: "II" or "MM", 42, the first IFD offset. Non-zero on success.
int16_t ReadTiffHeader(int16_t file, TiffHeader* header);
// Reads the first IFD into `directory` (the defaults first). Non-zero on success; on failure
// nothing stays allocated. On success the caller frees the strip tables (FreeTiffDirectory).
int16_t ReadTiffDirectory(int16_t file, const TiffHeader* header, TiffDirectory* directory);
void FreeTiffDirectory(TiffDirectory* directory);

// Bytes of one image row in the file: 1 bit (width + 7) / 8, 4 bits (width + 1) / 2, 8 bits
// width, 24 bits 3 × width; 0 for other depths.
uint32_t TiffRowBytes(uint32_t width, uint16_t bitsPerPixel);

// Writes header, IFD and its data of an uncompressed little-endian file and leaves the file at
// the first pixel byte. `palette` is 256 red, green, blue entries (used at 8 bits). Returns 1,
// ERR_SEEK or ERR_WRITE.
int16_t WriteTiffDirectory(int16_t file, int16_t width, int16_t height, int16_t bitsPerPixel,
                           const uint8_t* palette, uint16_t stripCount,
                           const uint32_t* stripByteCounts, uint16_t rowsPerStrip,
                           uint16_t compression);

// Loader and saver (the common protocol of formats/loader.h). SaveTif accepts 1, 8 and 24 bits.
int16_t LoadTif(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y);
int16_t SaveTif(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel);
int16_t OpenTifSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey);

// Streaming writer for 8- and 24-bit images: the open handle (the caller closes it), or
// ERR_CREATE, ERR_NO_MEMORY, ERR_ARGUMENT, or WriteTiffDirectory's failure. Rows come top first;
// 24-bit rows arrive blue, green, red and are turned into red, green, blue in the caller's buffer.
int16_t BeginTifStream(const char* fileName, int16_t width, int16_t height, int16_t bitsPerPixel,
                       const uint8_t* palette);
int16_t WriteTifStreamRows(int16_t file, uint8_t* rows, int16_t count, int16_t bitsPerPixel);

// Codecs of the strips (one file each).
//
// LZW (compression 5): decodes one strip of `inBytes` into at most `outBytes`. Returns the bytes
// produced (the strip stops early at the end of information code, a code that cannot occur, or
// the end of the input). `table` holds kTiffLzwTableBytes.
inline constexpr uint32_t kTiffLzwTableBytes = 4096 * 13;
uint32_t DecodeTiffLzw(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                       uint8_t* table);
// The same decoding a piece at a time, so that a strip of any size needs only a small input
// buffer and one row of output: StartTiffLzw for each strip (`stripBytes` = the bytes its rows
// hold; output beyond them is dropped), then DecodeTiffLzwPart for each row. A part returns the
// bytes it placed in `out` (at most `count`); fewer when the strip has ended (Ended) or the input
// has no more bytes now (NeedInput: the caller refills and calls again; Final marks the last
// input of the strip). Bits and strings that run over a call's end are kept in the stream.
// Bytes of `out` past those returned (up to `count`) may have been written as well.
struct TiffLzwInput {
  const uint8_t* Data;
  uint32_t Size;
  uint32_t Position;  // advanced past the bytes used
  bool Final;         // no input follows
};
struct TiffLzwStream {
  uint8_t* Table;  // kTiffLzwTableBytes
  uint32_t Limit;
  uint32_t Produced;  // string bytes taken so far (at most Limit)
  uint64_t Bits;      // the code window, most significant bit first
  int Count;
  int NextFree;
  int Old;
  int PendingCode;  // the string being handed out: its code, bytes out, bytes still to go
  uint32_t PendingFrom;
  uint32_t PendingLeft;
  bool Ended;
  bool NeedInput;
};
void StartTiffLzw(TiffLzwStream* stream, uint8_t* table, uint32_t stripBytes);
uint32_t DecodeTiffLzwPart(TiffLzwStream* stream, TiffLzwInput* input, uint8_t* out,
                           uint32_t count);
// Horizontal differencing (predictor 2) undone in place on one row of 8- or 24-bit pixels.
void UndoTiffPredictor(uint8_t* row, uint32_t rowBytes, uint16_t bitsPerPixel);

// PackBits (compression 32773): decodes from `in` until `outBytes` are produced or the input
// ends. Returns the bytes produced; `*consumed` gets the input bytes used.
uint32_t DecodePackBits(const uint8_t* in, uint32_t inBytes, uint32_t* consumed, uint8_t* out,
                        uint32_t outBytes);

// CCITT modified Huffman (compression 2): the white and black decode tables of T.4, 8192
// entries each, indexed by the next 13 bits.
inline constexpr uint32_t kCcittTableBytes = 2 * 8192;
void BuildCcittTables(uint8_t* tables);
// Decodes one line of `width` pixels starting at bit `*bitPosition` of `in` into `line`
// ((width + 7) / 8 bytes, 1 = black), then moves to the next byte boundary. 1, or ERR_FORMAT
// for a code that is not in the tables, runs past the width, or input that ends inside the line.
int16_t DecodeCcittLine(const uint8_t* in, uint32_t inBytes, uint32_t* bitPosition, uint8_t* line,
                        uint32_t width, const uint8_t* tables);
