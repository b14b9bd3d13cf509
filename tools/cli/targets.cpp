// Output kinds of the orva tool by name and extension.
#include "tools/cli/targets.h"

#include "core/status.h"
#include "tools/cli/args.h"
#include "tools/cli/image_io.h"

namespace {

// One row of either table below, pairing a spelling with its code. Several spellings may share a
// code, as "jpg" and "jpeg" both give 1.
struct Named {
  const char* name;
  int16_t value;
};

// The compress format codes; "orva2jtf" is the system's own spelling of the last.
constexpr Named kContainers[] = {
    {"orva", 0},      {"jfif", 1},      {"jpg", 1},       {"jpeg", 1},     {"jtif", 2},
    {"orva1jfif", 3}, {"orva1jtif", 4}, {"orva2jfif", 5}, {"orva2jtf", 6}, {"orva2jtif", 6}};

// The Qfactor presets, matched after upper-casing as the menu does.
constexpr Named kPresets[] = {{"PQ1", -1}, {"PQ2", -2}, {"QFS", -3}, {"QMS", -4}, {"QS", -5},
                              {"SQS", -6}, {"SQT", -7}, {"MCQ", -8}, {"MC", -9}};

// Changes only ASCII A to Z, whatever the locale; other bytes pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Only the argument is lower-cased, so names in kContainers must be written in lower case to
// match.
int16_t ContainerFromName(const std::string& name) {
  std::string n = Lower(name);
  for (const Named& c : kContainers) {
    if (n == c.name) return c.value;
  }
  return -1;
}

std::string PathExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/file" has no extension, while
  // "a/file.TIF" gives "tif".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

// Yields only 0, 1, 2 or -1; codes 3 to 6 have no extension of their own and must be named.
int16_t ContainerFromPath(const std::string& path, bool tiffIsJtif) {
  std::string ext = PathExtension(path);
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return 1;
  if (ext == "orv" || ext == "orva") return 0;
  if (tiffIsJtif && (ext == "tif" || ext == "tiff")) return 2;
  return -1;
}

std::string TargetExtension(const Target& target) {
  if (target.Compressed()) {
    if (target.container == 0) return "orv";
    // The even codes 2, 4 and 6 are the JTIF kinds; what remains here, 1, 3 and 5, are JFIF kinds.
    return target.container == 2 || target.container == 4 || target.container == 6 ? "tif" : "jpg";
  }
  switch (target.image) {
    case kFormatPcx:
      return "pcx";
    case kFormatGif:
      return "gif";
    case kFormatTif:
      return "tif";
    case kFormatTga:
      return "tga";
    case kFormatPng:
      return "png";
    // Covers both BMP kinds, and also a Target left at its defaults.
    default:
      return "bmp";
  }
}

// Presets are tried before numbers: "pq2" becomes "PQ2" and returns -2, while "75" matches no
// preset and is parsed as 75.
int16_t ParseQfactor(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const Named& preset : kPresets) {
    if (upper == preset.name) return preset.value;
  }
  long value = 0;
  // The bounds 1 to 255 keep the value within int16_t and apart from the negative preset codes.
  if (ParseInteger(text, 1, 255, &value)) return static_cast<int16_t>(value);
  return ERR_QFACTOR;
}
