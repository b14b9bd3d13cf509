// PNG files for the orva tool: a PNG loaded into a BitMap (palette and grey images as 8-bit
// BitMaps, true colour as 24 bits) and a BitMap written as a PNG (8 bits or fewer as a palette
// image, deeper images as true colour). PNG is the tool's own addition: the toolkit's loaders
// and savers do not know it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "formats/file_info.h"

// True when `path` ends in ".png" (any case).
bool IsPngPath(const std::string& path);
// True when the file starts with the PNG signature.
bool IsPngFile(const std::string& path);

// The file information of a PNG from its header: format kFormatPng, the size, and the depth it
// loads at (8 for palette and grey images, 24 for colour). False when it is no PNG.
bool PngFileInfo(const std::string& path, FileInfo* info);

// Loads `path` into `bitMap` (storage options 2, as the menu's loads). Returns the toolkit status
// (ERR_FORMAT for a file libpng refuses); what was reduced (16-bit samples, alpha) and libpng's
// reason for a refusal wait in TakePngNotes.
int16_t LoadPng(const std::string& path, BitMap* bitMap);
// Writes `bitMap` to `path`: at 8 bits a palette image (a deeper BitMap reduced to its best 256
// colours first), at 24 true colour. The toolkit status (ERR_CREATE when the file cannot be
// written, the reason in TakePngNotes).
int16_t SavePng(const std::string& path, BitMap* bitMap, int16_t bits);
// The warnings and errors of the last PNG loads and saves, oldest first; emptied by the call.
std::vector<std::string> TakePngNotes();
