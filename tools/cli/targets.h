// What the orva tool writes: an image file format or a compressed container, chosen by
// --format or by the output's extension, and the names both go by.
#pragma once

#include <cstdint>
#include <string>

struct Target {
  int16_t image = 0;       // kFormatPcx ... kFormatOs2Bmp; 0 for a compressed container
  int16_t container = -1;  // compress format code 0..6; -1 for an image file
  bool Compressed() const { return container >= 0; }
};

// The compress format code named by `name` ("jfif", "orva2jtf", "jpg", ...), or -1.
int16_t ContainerFromName(const std::string& name);
// The container a path's extension names: .jpg .jpeg .jfif JFIF, .orv .orva ORVA, and with
// `tiffIsJtif` .tif .tiff JTIF; -1 for any other.
int16_t ContainerFromPath(const std::string& path, bool tiffIsJtif);
// The extension (without the dot) of files of `target`.
std::string TargetExtension(const Target& target);
// The lower-cased extension of a path ("" when it has none).
std::string PathExtension(const std::string& path);
// The Qfactor value of a text: 1..255 or a preset name (PQ1 ... MC, any case) as its code -1..-9;
// ERR_QFACTOR for anything else.
int16_t ParseQfactor(const std::string& text);

// Names of the compress formats, for messages and help.
inline constexpr const char* kContainerNames =
    "orva, jfif, jtif, orva1jfif, orva1jtif, orva2jfif, orva2jtf (or orva2jtif)";
inline constexpr const char* kImageNames = "png, pcx, gif, tif, tga, bmp, os2bmp";
