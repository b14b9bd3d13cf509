// The orva tool: one subcommand per job, each calling the toolkit's public operations with the
// arguments the menu program passes, and nothing else.
#include "tools/cli/commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "formats/convert.h"
#include "formats/file_info.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "process/optimize.h"
#include "process/resize.h"
#include "process/rotate.h"
#include "process/whole_image.h"
#include "tools/cli/args.h"
#include "tools/cli/image_io.h"
#include "tools/cli/png_io.h"
#include "tools/cli/progress_bar.h"
#include "tools/cli/screen_view.h"

namespace {

constexpr const char* kVersion = "orva 0.1.0";
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Command;

struct Context {
  const Command* command;
  ParsedArgs args;
  bool verbose;
};

struct Command {
  const char* name;
  const char* operands;  // for the usage line
  const char* summary;
  std::vector<OptionSpec> options;
  const char* example;
  int (*run)(Context& context);
  size_t minOperands;
  size_t maxOperands;
};

int Usage(const Context& context, const std::string& message) {
  std::fprintf(stderr, "orva %s: %s\n", context.command->name, message.c_str());
  std::fprintf(stderr, "Try 'orva %s --help'.\n", context.command->name);
  return kExitUsage;
}

// Reports a toolkit status that is not success.
int Failed(const Context& context, const std::string& what, int16_t status) {
  const char* name = StatusName(status);
  const char* meaning = StatusMeaning(status);
  if (name != nullptr) {
    std::fprintf(stderr, "orva %s: %s: %s (%d): %s\n", context.command->name, what.c_str(), name,
                 status, meaning);
  } else {
    std::fprintf(stderr, "orva %s: %s: status %d\n", context.command->name, what.c_str(), status);
  }
  return kExitFailed;
}

void Say(const Context& context, const char* format, const std::string& a,
         const std::string& b = "") {
  if (!context.verbose) return;
  std::fprintf(stdout, format, a.c_str(), b.c_str());
  std::fputc('\n', stdout);
}

bool IntegerOption(const Context& context, const char* name, long low, long high, long fallback,
                   long* value, int* exitCode) {
  std::optional<std::string> text = context.args.Value(name);
  if (!text) {
    *value = fallback;
    return true;
  }
  if (!ParseInteger(*text, low, high, value)) {
    *exitCode = Usage(context, std::string("--") + name + " wants a whole number from " +
                                   std::to_string(low) + " to " + std::to_string(high));
    return false;
  }
  return true;
}

// ---- info ----------------------------------------------------------------------------------

int RunInfo(Context& context) {
  int exitCode = kExitOk;
  for (const std::string& path : context.args.operands) {
    FileInfo info{};
    int16_t status = GetFileInfo(path.c_str(), &info);
    if (status != SUCCESS) {
      exitCode = Failed(context, path, status);
      continue;
    }
    std::printf("%s: %s %dx%d %d bits/pixel, %u bytes\n", path.c_str(), FormatName(info.Format),
                info.Width, info.Height, info.BitsPerPixel, static_cast<unsigned>(info.FileSize));
  }
  return exitCode;
}

// ---- convert -------------------------------------------------------------------------------

std::string Lower(std::string text);

// PNG in or out: through the tool's PNG support instead of ConvertFile.
int RunConvertPng(Context& context) {
  const std::string& in = context.args.operands[0];
  const std::string& out = context.args.operands[1];
  std::optional<std::string> name = context.args.Value("format");
  bool toPng = name ? Lower(*name) == "png" : IsPngPath(out);
  int16_t target = toPng ? 0 : name ? FormatFromName(*name) : FormatFromPath(out);
  if (!toPng && target == 0) {
    return Usage(context,
                 "name the output format with --format (png, pcx, gif, tif, tga, bmp, os2bmp) "
                 "or give the output a known extension");
  }
  long width = 0;
  long height = 0;
  long bits = 0;
  int exitCode = kExitOk;
  if (!IntegerOption(context, "width", 0, 32767, 0, &width, &exitCode) ||
      !IntegerOption(context, "height", 0, 32767, 0, &height, &exitCode) ||
      !IntegerOption(context, "bits", 1, 32, 0, &bits, &exitCode)) {
    return exitCode;
  }
  if (toPng ? bits != 0 && bits != 8 && bits != 24
            : bits != 0 && !DepthAccepted(target, static_cast<int16_t>(bits))) {
    return Usage(context, std::string(toPng ? "PNG" : FormatName(target)) + " can only be " +
                              (toPng ? "8 or 24" : AcceptedDepths(target)) + " bits per pixel");
  }
  std::vector<std::string> warnings;
  std::string error;
  StartProgressBar("convert");
  int16_t status =
      ConvertWithPng(in, out, target, static_cast<int16_t>(width), static_cast<int16_t>(height),
                     static_cast<int16_t>(bits), &warnings, &error);
  StopProgressBar();
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "orva convert: warning: %s: %s\n", in.c_str(), warning.c_str());
  }
  if (status != SUCCESS) return Failed(context, error.empty() ? in : in + ": " + error, status);
  Say(context, "%s converted to %s", in, out);
  return kExitOk;
}

int RunConvert(Context& context) {
  const std::string& in = context.args.operands[0];
  const std::string& out = context.args.operands[1];
  std::optional<std::string> formatName = context.args.Value("format");
  if (IsPngFile(in) || (formatName ? Lower(*formatName) == "png" : IsPngPath(out))) {
    return RunConvertPng(context);
  }
  int16_t target = context.args.Value("format") ? FormatFromName(*context.args.Value("format"))
                                                : FormatFromPath(out);
  if (target == 0) {
    return Usage(context,
                 "name the output format with --format (pcx, gif, tif, tga, bmp, os2bmp) "
                 "or give the output a known extension");
  }
  FileInfo info{};
  int16_t status = GetFileInfo(in.c_str(), &info);
  if (status != SUCCESS) return Failed(context, in, status);
  long width = 0;
  long height = 0;
  long bits = 0;
  int exitCode = kExitOk;
  if (!IntegerOption(context, "width", 0, 32767, 0, &width, &exitCode) ||
      !IntegerOption(context, "height", 0, 32767, 0, &height, &exitCode) ||
      !IntegerOption(context, "bits", 1, 32, DefaultDepth(target, info.BitsPerPixel), &bits,
                     &exitCode)) {
    return exitCode;
  }
  if (!DepthAccepted(target, static_cast<int16_t>(bits))) {
    return Usage(context, std::string(FormatName(target)) + " can only be " +
                              AcceptedDepths(target) + " bits per pixel");
  }
  StartProgressBar("convert");
  status = ConvertFile(in.c_str(), info.Format, out.c_str(), target, static_cast<int16_t>(width),
                       static_cast<int16_t>(height), static_cast<int16_t>(bits));
  StopProgressBar();
  if (status != SUCCESS) return Failed(context, in, status);
  Say(context, "%s converted to %s", in, out);
  return kExitOk;
}

// ---- compress ------------------------------------------------------------------------------

struct Named {
  const char* name;
  int16_t value;
};

// The compress format codes.
constexpr Named kCompressFormats[] = {{"orva", 0},      {"jfif", 1},      {"jtif", 2},
                                      {"orva1jfif", 3}, {"orva1jtif", 4}, {"orva2jfif", 5},
                                      {"orva2jtf", 6}};
// The preset names of the Qfactor, matched after upper-casing as the menu does.
constexpr Named kPresets[] = {{"PQ1", -1}, {"PQ2", -2}, {"QFS", -3}, {"QMS", -4}, {"QS", -5},
                              {"SQS", -6}, {"SQT", -7}, {"MCQ", -8}, {"MC", -9}};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The Qfactor value: a preset code, or 1..255; ERR_QFACTOR for anything else.
int16_t ParseQfactor(const std::string& text) {
  std::string upper = Upper(text);
  for (const Named& preset : kPresets) {
    if (upper == preset.name) return preset.value;
  }
  long value = 0;
  if (ParseInteger(text, 1, 255, &value)) return static_cast<int16_t>(value);
  return ERR_QFACTOR;
}

int RunCompress(Context& context) {
  const std::string& in = context.args.operands[0];
  const std::string& out = context.args.operands[1];
  int16_t format = 1;
  if (std::optional<std::string> name = context.args.Value("format")) {
    format = -1;
    for (const Named& f : kCompressFormats) {
      if (Lower(*name) == f.name) format = f.value;
    }
    if (format < 0) {
      return Usage(context, "unknown format '" + *name +
                                "' (orva, jfif, jtif, orva1jfif, orva1jtif, orva2jfif, orva2jtf)");
    }
  }
  int16_t qfactor = ParseQfactor(context.args.Value("quality").value_or("50"));
  if (qfactor == ERR_QFACTOR) {
    return Usage(context,
                 "--quality wants 1 to 255 or a preset (PQ1, PQ2, QFS, QMS, QS, SQS, "
                 "SQT, MCQ, MC)");
  }
  int16_t savePalette = context.args.Has("palette") ? 1 : 0;
  FileInfo info{};
  int16_t status = GetFileInfo(in.c_str(), &info);
  if (status != SUCCESS) return Failed(context, in, status);
  const char* i = in.c_str();
  const char* o = out.c_str();
  StartProgressBar("compress");
  switch (info.Format) {
    case kFormatTga:
      status = CompressTgaFile(i, o, format, qfactor, savePalette);
      break;
    case kFormatPcx:
      status = CompressPcxFile(i, o, format, qfactor, savePalette);
      break;
    case kFormatGif:
      status = CompressGifFile(i, o, format, qfactor, savePalette);
      break;
    case kFormatTif:
      status = CompressTifFile(i, o, format, qfactor, savePalette);
      break;
    case kFormatBmp:
    case kFormatOs2Bmp:
      status = CompressBmpFile(i, o, format, qfactor, savePalette);
      break;
    default:
      StopProgressBar();
      return Failed(context, in + " is already compressed", ERR_FORMAT);
  }
  StopProgressBar();
  if (status != SUCCESS) return Failed(context, "compressing " + in, status);
  Say(context, "%s compressed to %s", in, out);
  return kExitOk;
}

// ---- decompress ----------------------------------------------------------------------------

// The decompression output codes, by the name the tool gives them.
constexpr Named kOutputs[] = {{"tga8", 0},      {"tga16", 1},     {"tga24", 2},  {"tga32", 3},
                              {"tif8", 7},      {"tif24", 8},     {"pcx", 9},    {"gif", 10},
                              {"bmp4", 4},      {"bmp8", 5},      {"bmp24", 24}, {"os2bmp4", 104},
                              {"os2bmp8", 108}, {"os2bmp24", 124}};

int16_t DefaultOutput(const std::string& path) {
  switch (FormatFromPath(path)) {
    case kFormatTga:
      return 2;
    case kFormatTif:
      return 8;
    case kFormatPcx:
      return 9;
    case kFormatGif:
      return 10;
    case kFormatBmp:
      return 24;
    case kFormatOs2Bmp:
      return 124;
    default:
      return -1;
  }
}

int RunDecompress(Context& context) {
  const std::string& in = context.args.operands[0];
  const std::string& out = context.args.operands[1];
  int16_t code = DefaultOutput(out);
  if (std::optional<std::string> name = context.args.Value("to")) {
    code = -1;
    for (const Named& o : kOutputs) {
      if (Lower(*name) == o.name) code = o.value;
    }
    if (code < 0) return Usage(context, "unknown output '" + *name + "' (see --help)");
  }
  if (code < 0) return Usage(context, "name the output with --to, or give it a known extension");
  const char* i = in.c_str();
  const char* o = out.c_str();
  int16_t status = ERR_OUTPUT_FORMAT;
  StartProgressBar("decompress");
  if (code <= 3) {
    status = DecompressToTga(i, o, code);
  } else if (code == 7 || code == 8) {
    status = DecompressToTif(i, o, code);
  } else if (code == 9) {
    status = DecompressToPcx(i, o, code);
  } else if (code == 10) {
    status = DecompressToGif(i, o, code);
  } else {
    status = DecompressToBmp(i, o, code);
  }
  StopProgressBar();
  if (status != SUCCESS) return Failed(context, "decompressing " + in, status);
  Say(context, "%s decompressed to %s", in, out);
  return kExitOk;
}

// ---- BitMap operations ---------------------------------------------------------------------

// Loads the input, runs `operation` on the BitMap, saves the output.
int WithBitMap(Context& context, const std::function<int16_t(BitMap*, int*)>& operation) {
  const std::string& in = context.args.operands[0];
  const std::string& out = context.args.operands[1];
  int16_t target = context.args.Value("format") ? FormatFromName(*context.args.Value("format"))
                                                : FormatFromPath(out);
  if (target == 0) {
    return Usage(context,
                 "name the output format with --format (pcx, gif, tif, tga, bmp, os2bmp) "
                 "or give the output a known extension");
  }
  long bits = 0;
  int exitCode = kExitOk;
  if (!IntegerOption(context, "bits", 1, 32, 0, &bits, &exitCode)) return exitCode;
  if (bits != 0 && !DepthAccepted(target, static_cast<int16_t>(bits))) {
    return Usage(context, std::string(FormatName(target)) + " can only be " +
                              AcceptedDepths(target) + " bits per pixel");
  }
  BitMap bitMap{};
  int16_t format = 0;
  StartProgressBar("load");
  int16_t status = LoadImage(in, &bitMap, &format);
  StopProgressBar();
  if (status != SUCCESS) {
    FreeBitMap(&bitMap);
    return Failed(context, "loading " + in, status);
  }
  int usage = kExitOk;
  StartProgressBar(context.command->name);
  status = operation(&bitMap, &usage);
  StopProgressBar();
  if (usage != kExitOk) {
    FreeBitMap(&bitMap);
    return usage;
  }
  if (status != SUCCESS) {
    FreeBitMap(&bitMap);
    return Failed(context, context.command->name, status);
  }
  int16_t depth =
      bits != 0 ? static_cast<int16_t>(bits) : DefaultDepth(target, bitMap.BitsPerPixel);
  StartProgressBar("save");
  status = SaveImage(out, &bitMap, target, depth);
  StopProgressBar();
  FreeBitMap(&bitMap);
  if (status != SUCCESS) return Failed(context, "saving " + out, status);
  Say(context, "%s written", out);
  return kExitOk;
}

int RunFlip(Context& context) {
  return WithBitMap(context, [](BitMap* b, int*) { return FlipBitMap(b); });
}

int RunMirror(Context& context) {
  return WithBitMap(context, [](BitMap* b, int*) { return ReverseBitMap(b); });
}

int RunClear(Context& context) {
  return WithBitMap(context, [](BitMap* b, int*) { return ClearBitMap(b); });
}

int RunBrightness(Context& context) {
  long amount = 0;
  int exitCode = kExitOk;
  if (!context.args.Value("amount")) return Usage(context, "--amount is required");
  if (!IntegerOption(context, "amount", -32768, 32767, 0, &amount, &exitCode)) return exitCode;
  return WithBitMap(context, [amount](BitMap* b, int*) {
    return ChangeBitMapIntensity(b, static_cast<int16_t>(amount));
  });
}

// Replaces the BitMap by one made in a second descriptor, as the menu does after resizing and
// optimising: the old storage is freed and the new descriptor copied over.
void Replace(BitMap* bitMap, BitMap* made) {
  FreeBitMap(bitMap);
  CopyBitMapDescriptor(bitMap, made);
}

int RunResize(Context& context) {
  long width = 0;
  long height = 0;
  int exitCode = kExitOk;
  if (!context.args.Value("width") || !context.args.Value("height")) {
    return Usage(context, "--width and --height are required");
  }
  if (!IntegerOption(context, "width", 1, 32767, 0, &width, &exitCode) ||
      !IntegerOption(context, "height", 1, 32767, 0, &height, &exitCode)) {
    return exitCode;
  }
  return WithBitMap(context, [width, height](BitMap* b, int*) {
    BitMap made{};
    InitBitMap(&made, static_cast<int16_t>(width), static_cast<int16_t>(height), b->BitsPerPixel);
    int16_t status = AllocateBitMap(&made, 2);
    if (status != SUCCESS) return status;
    status = ResizeBitMap(b, &made);
    if (status != SUCCESS) {
      FreeBitMap(&made);
      return status;
    }
    Replace(b, &made);
    return SUCCESS;
  });
}

int RunRotate(Context& context) {
  long degrees = 0;
  int exitCode = kExitOk;
  if (!context.args.Value("degrees")) return Usage(context, "--degrees is required");
  if (!IntegerOption(context, "degrees", -32768, 32767, 0, &degrees, &exitCode)) return exitCode;
  int16_t grow = context.args.Has("grow") ? 1 : 0;
  return WithBitMap(context, [degrees, grow](BitMap* b, int*) {
    return RotateBitMap(b, static_cast<int16_t>(degrees), grow);
  });
}

int RunOptimize(Context& context) {
  return WithBitMap(context, [](BitMap* b, int* usage) -> int16_t {
    if (b->BitsPerPixel < 16) {
      std::fprintf(stderr, "orva optimize: cannot optimize a %d bits/pixel image\n",
                   b->BitsPerPixel);
      *usage = kExitFailed;
      return SUCCESS;
    }
    BitMap made{};
    int16_t status = OptimizeBitMap(b, &made, 0, 256);
    if (status != SUCCESS) return status;
    Replace(b, &made);
    return SUCCESS;
  });
}

// ---- view ----------------------------------------------------------------------------------

int RunView(Context& context) {
  const std::string& in = context.args.operands[0];
  std::string screenName = Lower(context.args.Value("screen").value_or("targa"));
  if (screenName != "targa" && screenName != "vga") {
    return Usage(context, "--screen wants vga or targa");
  }
  ViewScreen screen = screenName == "vga" ? ViewScreen::Vga : ViewScreen::Targa;
  long width = 0;
  long height = 0;
  long x = 0;
  long y = 0;
  int exitCode = kExitOk;
  if (!IntegerOption(context, "width", 0, 32767, 0, &width, &exitCode) ||
      !IntegerOption(context, "height", 0, 32767, 0, &height, &exitCode) ||
      !IntegerOption(context, "x", -1, 32767, 0, &x, &exitCode) ||
      !IntegerOption(context, "y", -1, 32767, 0, &y, &exitCode)) {
    return exitCode;
  }
  std::string error;
  int16_t status =
      ShowFileOnScreen(screen, in, static_cast<int16_t>(width), static_cast<int16_t>(height),
                       static_cast<int16_t>(x), static_cast<int16_t>(y), &error);
  if (status != SUCCESS) {
    CloseViewedScreen(screen);
    if (!error.empty()) {
      std::fprintf(stderr, "orva view: %s\n", error.c_str());
      return kExitFailed;
    }
    return Failed(context, "viewing " + in, status);
  }
  int result = kExitOk;
  if (std::optional<std::string> png = context.args.Value("png")) {
    if (!WriteScreenPicture(screen, *png, &error)) {
      std::fprintf(stderr, "orva view: %s: %s\n", png->c_str(), error.c_str());
      result = kExitFailed;
    }
  }
  for (const std::string& problem : PresentViewedScreens()) {
    std::fprintf(stderr, "orva view: %s\n", problem.c_str());
  }
  CloseViewedScreen(screen);
  if (result == kExitOk) Say(context, "%s shown on the %s screen", in, screenName);
  return result;
}

// ---- the table -----------------------------------------------------------------------------

const OptionSpec kVerbose{"verbose", 'v', false, nullptr, "say what was done"};
const OptionSpec kHelp{"help", 'h', false, nullptr, "show this help"};
const OptionSpec kFormatOption{"format", 'f', true, "FORMAT",
                               "output format: pcx, gif, tif, tga, bmp, os2bmp (default: from "
                               "the output's extension)"};
const OptionSpec kBitsOption{"bits", 'b', true, "N",
                             "bits per pixel of the output (PCX 1/4/8, GIF 8, TIFF 1/8/24, "
                             "TGA 8/16/24/32, BMP 4/8/24; default: the image's own, or the "
                             "nearest the format takes)"};

std::vector<Command> Commands() {
  return {
      {"info",
       "FILE...",
       "print the format, size and depth of image and compressed files",
       {kHelp},
       "orva info photo.tga scan.tif",
       RunInfo,
       1,
       1000},
      {"convert",
       "INPUT OUTPUT",
       "convert an image file (PNG too) to another format, size or depth",
       {{"format", 'f', true, "FORMAT",
         "output format: png, pcx, gif, tif, tga, bmp, os2bmp (default: from the output's "
         "extension)"},
        {"width", 'W', true, "N", "new width (default: the same)"},
        {"height", 'H', true, "N", "new height (default: the same)"},
        kBitsOption,
        kVerbose,
        kHelp},
       "orva convert photo.tga photo.gif --width 320 --height 200",
       RunConvert,
       2,
       2},
      {"compress",
       "INPUT OUTPUT",
       "compress a TGA, PCX, GIF, TIFF or BMP file",
       {{"format", 'f', true, "NAME",
         "container: orva, jfif (default), jtif, orva1jfif, orva1jtif, orva2jfif, orva2jtf"},
        {"quality", 'q', true, "Q",
         "Qfactor 1..255 (default 50), or with orva a preset: PQ1, PQ2, QFS, QMS, QS, SQS, SQT, "
         "MCQ, MC"},
        {"palette", 'p', false, nullptr, "keep the VGA palette in an ORVA file"},
        kVerbose,
        kHelp},
       "orva compress photo.tga photo.jpg --quality 75",
       RunCompress,
       2,
       2},
      {"decompress",
       "INPUT OUTPUT",
       "decompress an ORVA, JFIF or JTIF file to an image file",
       {{"to", 't', true, "KIND",
         "output: tga8, tga16, tga24, tga32, tif8, tif24, pcx, gif, bmp4, bmp8, bmp24, "
         "os2bmp4, os2bmp8, os2bmp24 (default: from the output's extension, at 24 bits)"},
        kVerbose,
        kHelp},
       "orva decompress photo.jpg photo.bmp --to bmp8",
       RunDecompress,
       2,
       2},
      {"flip",
       "INPUT OUTPUT",
       "turn an image upside down",
       {kFormatOption, kBitsOption, kVerbose, kHelp},
       "orva flip in.tga out.tga",
       RunFlip,
       2,
       2},
      {"mirror",
       "INPUT OUTPUT",
       "mirror an image left to right",
       {kFormatOption, kBitsOption, kVerbose, kHelp},
       "orva mirror in.pcx out.pcx",
       RunMirror,
       2,
       2},
      {"clear",
       "INPUT OUTPUT",
       "fill an image with zeros (same size and depth)",
       {kFormatOption, kBitsOption, kVerbose, kHelp},
       "orva clear in.bmp blank.bmp",
       RunClear,
       2,
       2},
      {"brightness",
       "INPUT OUTPUT",
       "make an image brighter or darker",
       {{"amount", 'a', true, "N", "change: 4 units per level, negative to darken (required)"},
        kFormatOption,
        kBitsOption,
        kVerbose,
        kHelp},
       "orva brightness in.tga out.tga --amount 40",
       RunBrightness,
       2,
       2},
      {"resize",
       "INPUT OUTPUT",
       "resize an image",
       {{"width", 'W', true, "N", "new width (required)"},
        {"height", 'H', true, "N", "new height (required)"},
        kFormatOption,
        kBitsOption,
        kVerbose,
        kHelp},
       "orva resize in.tga out.tga --width 640 --height 480",
       RunResize,
       2,
       2},
      {"rotate",
       "INPUT OUTPUT",
       "rotate an image counter-clockwise",
       {{"degrees", 'd', true, "N", "angle in degrees, counter-clockwise (required)"},
        {"grow", 'g', false, nullptr, "grow the image to hold the whole rotated picture"},
        kFormatOption,
        kBitsOption,
        kVerbose,
        kHelp},
       "orva rotate in.tga out.tga --degrees 90 --grow",
       RunRotate,
       2,
       2},
      {"optimize",
       "INPUT OUTPUT",
       "reduce a 16, 24 or 32-bit image to its best 256 colours",
       {kFormatOption, kBitsOption, kVerbose, kHelp},
       "orva optimize photo.tga photo.gif",
       RunOptimize,
       2,
       2},
      {"view",
       "FILE",
       "show a file on a virtual screen (the TARGA board or the VGA) and save what it shows",
       {{"screen", 's', true, "SCREEN", "targa (default) or vga"},
        {"png", 'o', true, "OUT.png", "write the screen's picture (at its true size) as a PNG"},
        {"width", 'W', true, "N", "shown width (default: the image's own)"},
        {"height", 'H', true, "N", "shown height (default: the image's own)"},
        {"x", 'x', true, "N", "left edge on the screen (default 0)"},
        {"y", 'y', true, "N", "bottom edge on the board, top edge on the VGA (default 0)"},
        kVerbose,
        kHelp},
       "orva view photo.tga --png board.png",
       RunView,
       1,
       1},
  };
}

void PrintCommandHelp(const Command& command) {
  std::printf("Usage: orva %s [OPTIONS] %s\n\n%s.\n\nOptions:\n", command.name, command.operands,
              command.summary);
  for (const OptionSpec& option : command.options) {
    std::string left = "  ";
    left += option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    left += std::string("--") + option.name;
    if (option.takesValue) left += std::string(" ") + option.valueName;
    std::printf("%-26s %s\n", left.c_str(), option.help);
  }
  std::printf("\nExample:\n  %s\n", command.example);
}

void PrintHelp(const std::vector<Command>& commands) {
  std::printf(
      "Usage: orva COMMAND [OPTIONS] OPERANDS...\n\n"
      "The ORVA imaging toolkit from the command line: TGA, PCX, GIF, TIFF and BMP files, and\n"
      "baseline JPEG compression to ORVA, JFIF and JTIF files.\n\nCommands:\n");
  for (const Command& command : commands) {
    std::printf("  %-12s %s\n", command.name, command.summary);
  }
  std::printf(
      "\nOptions may come before or after the operands. 'orva COMMAND --help' describes each.\n"
      "Exit status: 0 success, 1 the operation failed, 2 a usage error.\n\n"
      "Examples:\n"
      "  orva info photo.tga\n"
      "  orva compress photo.tga photo.jpg --quality 75\n"
      "  orva convert photo.tga photo.gif --bits 8\n");
}

}  // namespace

int RunOrva(int argc, char** argv) {
  std::vector<Command> commands = Commands();
  // "-v" may also come before the command.
  bool verboseFirst = false;
  while (argc >= 2 && (std::strcmp(argv[1], "-v") == 0 || std::strcmp(argv[1], "--verbose") == 0)) {
    verboseFirst = true;
    ++argv;
    --argc;
  }
  if (argc < 2) {
    PrintHelp(commands);
    return kExitUsage;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(commands);
    return kExitOk;
  }
  if (name == "--version" || name == "-V") {
    std::printf("%s\n", kVersion);
    return kExitOk;
  }
  const Command* command = nullptr;
  for (const Command& c : commands) {
    if (name == c.name) command = &c;
  }
  if (command == nullptr) {
    std::fprintf(stderr, "orva: unknown command '%s'\nTry 'orva --help'.\n", name.c_str());
    return kExitUsage;
  }
  Context context{command, {}, false};
  std::string error;
  if (!ParseArgs(argc, argv, 2, command->options, &context.args, &error)) {
    return Usage(context, error);
  }
  if (context.args.Has("help")) {
    PrintCommandHelp(*command);
    return kExitOk;
  }
  context.verbose = verboseFirst || context.args.Has("verbose");
  size_t n = context.args.operands.size();
  if (n < command->minOperands || n > command->maxOperands) {
    return Usage(context, std::string("expects ") + command->operands);
  }
  ConfigureMachine(MachineConfigFromHost());
  InstallTempFileCleanup();
  return command->run(context);
}
