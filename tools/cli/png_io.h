// PNG files for the orva tool: a PNG loaded into a BitMap (palette and grey images as 8-bit
// BitMaps, true colour as 24 bits) and a BitMap written as a PNG (8 bits or fewer as a palette
// image, deeper images as true colour). PNG is the tool's own addition: the toolkit's loaders
// and savers do not know it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap.h"

// True when `path` ends in ".png" (any case).
bool IsPngPath(const std::string& path);
// True when the file starts with the PNG signature.
bool IsPngFile(const std::string& path);

// Loads `path` into `bitMap` (storage options 2, as the menu's loads). Returns the toolkit status
// (ERR_FORMAT for a file libpng refuses, with its reason in `error`); `warnings` says what was
// reduced (16-bit samples, alpha).
int16_t LoadPng(const std::string& path, BitMap* bitMap, std::vector<std::string>* warnings,
                std::string* error);
// Writes `bitMap` to `path`. Returns the toolkit status (ERR_CREATE when the file cannot be
// written, with the reason in `error`).
int16_t SavePng(const std::string& path, BitMap* bitMap, std::string* error);

// `orva convert` when the input or the output is a PNG: loads `in` (a PNG, or any file the tool
// loads), resizes it when `width` or `height` is not 0 (0 keeps that side), and saves it as
// `target` (0: PNG) at `bits` (0: the image's own or the nearest the format takes; for PNG 8
// makes a palette image of the best 256 colours, 24 true colour). `warnings` collects what
// the PNG reader reduced.
int16_t ConvertWithPng(const std::string& in, const std::string& out, int16_t target, int16_t width,
                       int16_t height, int16_t bits, std::vector<std::string>* warnings,
                       std::string* error);
