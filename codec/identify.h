// Identification of compressed files and compression sources by their first bytes.
#pragma once

#include <cstdint>

// Results of IdentifyCompressedFile.
inline constexpr int16_t IDENTIFIED_ORVA = 1;
inline constexpr int16_t IDENTIFIED_JFIF = 2;
inline constexpr int16_t IDENTIFIED_JTIF = 3;
inline constexpr int16_t IDENTIFIED_GIF = -1;
inline constexpr int16_t IDENTIFIED_PCX = -2;
inline constexpr int16_t IDENTIFIED_TIFF = -3;
inline constexpr int16_t IDENTIFIED_BMP = -4;
inline constexpr int16_t IDENTIFIED_TGA = -5;
// ERR_UNRECOGNISED_FILE (-100) for a file that cannot be opened or is of no known kind.

// What the last identification recorded: for a TGA file the header fields the compress driver
// needs, for an ORVA file its ColorMapType and ImageType bytes, for PCX, GIF, TIFF, BMP and JFIF
// files the bits per pixel that the file-information query reported.
struct IdentifiedFile {
  int16_t Result;
  // TGA header (bytes 0..17).
  uint8_t IdLength;
  uint8_t ColorMapType;
  uint8_t ImageType;
  uint16_t ColorMapOrigin;
  uint16_t ColorMapLength;
  uint8_t ColorMapEntrySize;
  uint16_t XOrigin;
  uint16_t YOrigin;
  uint16_t Width;
  uint16_t Height;
  uint8_t PixelDepth;
  uint8_t Descriptor;
  // ORVA preamble bytes 5 and 6.
  uint8_t OrvaColorMapType;
  uint8_t OrvaImageType;
  // File information (PCX, GIF, TIFF, BMP, JFIF).
  int16_t BitsPerPixel;
};

// Reads the first 1000 bytes of `path` (fewer for a shorter file): 1 ORVA, 2 JFIF, 3 JTIF,
// -1 GIF, -2 PCX, -3 TIFF, -4 BMP, -5 TGA, or ERR_UNRECOGNISED_FILE.
int16_t IdentifyCompressedFile(const char* path);

// The record of the last IdentifyCompressedFile.
const IdentifiedFile* LastIdentifiedFile();

// The classification of a prefix of a file, without the file-information check: the same results
// as IdentifyCompressedFile for the bytes given (at most the first 1000 are looked at).
int16_t ClassifyCompressedPrefix(const uint8_t* bytes, uint32_t count, IdentifiedFile* record);
