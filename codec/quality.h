// The compress settings of one compression (format, effective quality factor, sampling and field
// requests, palette storage) as recorded from the three options every compress operation takes,
// the Qfactor mapping with its presets, and the sampling choice.
#pragma once

#include <cstdint>

#include "codec/codec_params.h"

// Preset codes of the Qfactor (ORVA format only).
inline constexpr int16_t QFACTOR_PQ1 = -1;
inline constexpr int16_t QFACTOR_PQ2 = -2;
inline constexpr int16_t QFACTOR_QFS = -3;
inline constexpr int16_t QFACTOR_QMS = -4;
inline constexpr int16_t QFACTOR_QS = -5;
inline constexpr int16_t QFACTOR_SQS = -6;
inline constexpr int16_t QFACTOR_SQT = -7;
inline constexpr int16_t QFACTOR_MCQ = -8;
inline constexpr int16_t QFACTOR_MC = -9;

// Source devices.
inline constexpr int16_t SOURCE_DEVICE_FILE = 0;   // files and BitMaps
inline constexpr int16_t SOURCE_DEVICE_TARGA = 2;  // the TARGA board's screen

// Source kinds of the compress driver.
inline constexpr int16_t SOURCE_BITMAP = -1;       // a BitMap, or a BMP or GIF file opened as one
inline constexpr int16_t SOURCE_PCX = -2;          // a PCX file opened as the shared source
inline constexpr int16_t SOURCE_TIF_OR_TGA8 = -3;  // a TIFF or 8-bit TGA file opened as the source
inline constexpr int16_t SOURCE_TGA_DIRECT = -5;   // a 16/24/32-bit TGA file read by the driver

struct CompressSettings {
  int16_t FormatCode;
  int16_t IsOrvaFormat;
  int16_t IsTiffContainer;
  int16_t IsMarkerStream;
  int16_t NoPalette;
  int16_t Quality;
  int16_t FieldMode;
  int16_t Want1x1;
  int16_t Want2x2;
  int16_t CodedComponents;
  int16_t TopDownRows;
  int16_t SourceDevice;
  int16_t SourceKind;  // set by the operation before the driver runs
};

// The settings of the compression in progress (one at a time).
CompressSettings* GetCompressSettings();

// Resets the settings, then: ERR_FORMAT for a format outside 0..6; otherwise records the format
// and returns SetQfactor(qfactor).
int16_t SetCompressOptions(int16_t format, int16_t qfactor, int16_t savePalette);
// SUCCESS or ERR_QFACTOR.
int16_t SetQfactor(int16_t qfactor);
// 1 when the recorded format writes a JFIF stream (formats 1, 3, 5). Other viewers show a JFIF
// stream's first coded row at the top, so these formats are always fed top row first ("V1.01"),
// whatever the row order of the source; the ORVA file and JTIF keep the source's order.
int16_t FeedsTopRowFirst();
// Applies the sampling rules to a block after SetEncodeDefaults; returns the ORVA flag bits
// (ORVA_1X1, ORVA_2X2) that describe the result.
uint8_t ChooseSampling(EncodeParams* params, int16_t grey);
