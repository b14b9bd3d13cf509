// Status codes of the toolkit.
//
// Every operation returns SUCCESS (1) or a negative code; 0 is an operation-specific "nothing was
// done" (a failed EMS/XMS row transfer, a loader that stopped without a specific code, ...). The
// codes are 16-bit signed values. The one table below generates the constants and their names, so
// the two can never disagree.
#pragma once

#include <cstdint>

// X(name, value, meaning)
#define ORVA_STATUS_TABLE(X)                                                                   \
  X(SUCCESS, 1, "success")                                                                     \
  X(ERR_NO_MEMORY, -1, "not enough memory, or no storage")                                     \
  X(ERR_NO_STORAGE, -2, "the BitMap holds no storage, or no XMS driver")                       \
  X(ERR_NO_CACHE, -3, "disk BitMap without a row cache")                                       \
  X(ERR_SEEK, -4, "a seek landed elsewhere")                                                   \
  X(ERR_WRITE, -5, "a write fell short")                                                       \
  X(ERR_NO_HANDLE, -6, "disk BitMap without a file handle")                                    \
  X(ERR_READ, -7, "a read fell short, or the file is empty")                                   \
  X(ERR_NULL_NAME, -8, "no file name")                                                         \
  X(ERR_FORMAT, -9, "not the expected format, or an invalid header")                           \
  X(ERR_OPEN, -10, "the input file cannot be opened")                                          \
  X(ERR_RANGE, -11, "a row, column or size outside the image")                                 \
  X(ERR_VARIANT, -12, "a file variant that is not supported")                                  \
  X(ERR_ARGUMENT, -13, "an argument out of range")                                             \
  X(ERR_CREATE, -14, "the output file cannot be created")                                      \
  X(ERR_COMPRESSION, -15, "a TIFF compression scheme that is not supported")                   \
  X(ERR_SOURCE, -16, "source of fewer than 8 bits per pixel, or file-backed storage refused")  \
  X(ERR_TOO_MANY_COLOURS, -17, "more colours than the VGA mode can show")                      \
  X(ERR_QFACTOR, -21, "Qfactor out of range, or a preset with a format other than ORVA")       \
  X(ERR_OUTPUT_FORMAT, -23, "a decompression output code that is not accepted")                \
  X(ERR_X_POSITION, -24, "x position out of range")                                            \
  X(ERR_Y_POSITION, -25, "y position out of range")                                            \
  X(ERR_BITMAP_TYPE, -27, "BitMap of an unsupported depth or kind")                            \
  X(ERR_ABORTED, -29, "abandoned with the Escape key")                                         \
  X(ERR_NOT_STARTED, -30, "no encode started")                                                 \
  X(ERR_BUSY, -31, "the codec is already encoding or decoding")                                \
  X(ERR_NO_OUTPUT_BUFFER, -34, "the output callback returned no buffer")                       \
  X(ERR_QUALITY, -36, "quality factor of 0 or above 255")                                      \
  X(ERR_TABLE_SET, -38, "table set outside 0..3")                                              \
  X(ERR_INPUT_TYPE, -40, "input type outside 0..2")                                            \
  X(ERR_INPUT_LAYOUT, -41, "input layout not supported")                                       \
  X(ERR_SOURCE_OPEN, -42, "the source cannot be opened, or its size or depth is out of range") \
  X(ERR_OUTPUT_CREATE, -43, "the output file cannot be created")                               \
  X(ERR_EMPTY_IMAGE, -44, "width or height of 0")                                              \
  X(ERR_TILE_SIZE, -45, "tile size not a multiple of the MCU size")                            \
  X(ERR_MEMORY_BUDGET, -46, "memory budget below one MCU")                                     \
  X(ERR_SEGMENT_CROSSING, -47, "a band row would cross a 64 KB segment")                       \
  X(ERR_SAMPLING, -48, "sampling factors not supported")                                       \
  X(ERR_QUANT_TABLE, -49, "bad or missing quantisation table")                                 \
  X(ERR_DC_TABLE, -50, "bad or missing DC Huffman table")                                      \
  X(ERR_AC_TABLE, -51, "bad or missing AC Huffman table")                                      \
  X(ERR_SEGMENT_LENGTH, -52, "a marker segment shorter than its length")                       \
  X(ERR_NO_CALLBACK, -53, "no output callback or input-refill routine")                        \
  X(ERR_DC_TABLE_COUNT, -54, "more than two DC tables")                                        \
  X(ERR_AC_TABLE_COUNT, -55, "more than two AC tables")                                        \
  X(ERR_WINDOW, -56, "output window outside the image or not byte-aligned")                    \
  X(ERR_IDLE, -57, "the codec is idle")                                                        \
  X(ERR_NO_PIXELS, -58, "an output format that gives no pixels")                               \
  X(ERR_BAND_MEMORY, -60, "not enough memory for the band rows")                               \
  X(ERR_TRUNCATED, -62, "the source ended inside the coded stream")                            \
  X(ERR_UNRECOGNISED_FILE, -100, "the file cannot be opened or is of no known kind")

// Turns one table row into a typed constant: the row for ERR_SEEK becomes inline constexpr int16_t
// ERR_SEEK = -4; and the meaning text is dropped. The semicolon belongs to the macro because the
// rows follow one another without separators. Being inline, the constants can be defined in a
// header that several source files include. The = form would accept a value outside the int16_t
// range and change it in the conversion, but the same value in the braces of kStatusTable in
// status.cpp is a narrowing error, so such a row does not compile there.
#define ORVA_STATUS_CONSTANT(name, value, meaning) inline constexpr int16_t name = value;
// Expands the table into constants; status.cpp expands it again into the entries that StatusName
// and StatusMeaning search, so ORVA_STATUS_TABLE has to stay defined after this header. A new row
// therefore needs no other edit, but its name and value must both be unused: a repeated name stops
// the build, while a repeated value compiles and the lookup then finds only the earlier row. New
// failure codes must be negative, since row operations return byte counts in the same result and
// ClearByRows tests for less than 0. Values without a row, such as 0 or -18, give null from both
// lookups.
ORVA_STATUS_TABLE(ORVA_STATUS_CONSTANT)
#undef ORVA_STATUS_CONSTANT

// The constant's name ("ERR_QFACTOR"), or null for a value that is not a status code.
const char* StatusName(int16_t status);
// A short meaning for people ("Qfactor out of range, ..."), or null.
const char* StatusMeaning(int16_t status);
