// Loading and saving for the orva tool's BitMap subcommands: each picks the toolkit operation
// that matches the file's format, with the fixed arguments the menu program passes.
#pragma once

#include <cstdint>
#include <string>

#include "core/bitmap.h"

// File-format codes of the toolkit.
inline constexpr int16_t kFormatPcx = 1;
inline constexpr int16_t kFormatGif = 2;
inline constexpr int16_t kFormatTif = 3;
inline constexpr int16_t kFormatTga = 4;
inline constexpr int16_t kFormatOrva = 5;
inline constexpr int16_t kFormatBmp = 6;
inline constexpr int16_t kFormatJfif = 10;
inline constexpr int16_t kFormatJtif = 11;
inline constexpr int16_t kFormatOs2Bmp = 14;
// The tool's own addition, not a toolkit format: PNG files through libpng (png_io.h).
inline constexpr int16_t kFormatPng = 100;

// "PCX", "GIF", ... for a format code; "?" for another value.
const char* FormatName(int16_t format);
// The image-file format named by a word ("tga", "os2bmp", ...) or by a path's extension; 0 when
// it names none.
int16_t FormatFromName(const std::string& name);
int16_t FormatFromPath(const std::string& path);
// Depths each saver writes, as the menu checks them; the message names them.
bool DepthAccepted(int16_t format, int16_t bits);
const char* AcceptedDepths(int16_t format);
// The depth to save `bitMap` at in `format` when the user gave none: the image's own when the
// format's saver keeps its picture at that depth, else the smallest depth the format takes that
// keeps it (a palette image is never written at a depth whose saver greys its palette); for a
// deep image the format cannot hold, the nearest depth it takes.
int16_t KeepingDepth(int16_t format, const BitMap* bitMap);
// What saving `bitMap` in `format` at `bits` does to its picture ("turns its colours into 16
// greys", ...), or "" when the picture is kept.
std::string DepthLoss(int16_t format, const BitMap* bitMap, int16_t bits);

// Loads `path` into `bitMap` (LoadTga & co. with destinations 4, storage options 2, position 0,
// 0; compressed files through DecompressToBitMap with output code 3). `format` receives the
// file's format code. Returns the toolkit status.
int16_t LoadImage(const std::string& path, BitMap* bitMap, int16_t* format);
// Saves `bitMap` as `format` at `bits` (SaveTga & co.; OS/2 BMP is SaveBmp kind 2).
int16_t SaveImage(const std::string& path, BitMap* bitMap, int16_t format, int16_t bits);
