// The orva tool: one subcommand per job, each calling the toolkit's public operations.
//
// Every output goes through OutputFile (a temporary renamed into place on success), every input
// through InputFile ("-" is standard input). A command with --output-dir takes many inputs and
// runs itself once per input as a separate process (see batch.h).
#include "tools/cli/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "display/vga/vga.h"
#include "formats/file_info.h"
#include "formats/loader.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "process/optimize.h"
#include "process/resize.h"
#include "process/rotate.h"
#include "process/whole_image.h"
#include "tools/cli/args.h"
#include "tools/cli/batch.h"
#include "tools/cli/image_io.h"
#include "tools/cli/output_file.h"
#include "tools/cli/png_io.h"
#include "tools/cli/probe.h"
#include "tools/cli/progress_bar.h"
#include "tools/cli/screen_view.h"
#include "tools/cli/targets.h"

namespace {

// Turns a command line into toolkit calls. RunOrva finds the command in a table, parses the
// options against its entry and hands over to RunInfo, to RunOne for one input and output, or to
// RunMany, whose child processes each come back through RunOne. Conversions take one of three
// routes: compress file to file, decompress file to file, or load into a BitMap, change it and
// save. Helpers print their own message and hand back an exit code, so callers only pass it on.
// Commands write to the temporary path in Job, and RunOne puts it in place only after exit code 0.
constexpr const char* kVersion = "orva 0.2.0";
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int16_t kDefaultQfactor = 50;

// Context points to a Command and Command::run takes a Context, so one of them has to be declared
// first.
struct Command;

// `command` points into the table held by RunOrva and is not owned; the table has to outlive the
// context.
struct Context {
  const Command* command;
  ParsedArgs args;
  bool verbose;
};

// One input and one output of a command.
struct Job {
  std::string in;       // the file the toolkit reads
  std::string inName;   // what messages call it ("-" is standard input)
  std::string out;      // the file the toolkit writes: a temporary beside the output
  std::string outName;  // the output the user named ("-" is standard output)
};

// The rows in Commands fill these fields by position, so a field added or moved here has to be
// matched in each row.
struct Command {
  const char* name;
  const char* operands;  // for the usage line
  const char* summary;
  std::vector<OptionSpec> options;
  const char* details;  // more help, or null
  const char* example;
  // Returns an exit code. A null pointer also changes how RunOrva counts operands and leaves out
  // the --output-dir route.
  int (*run)(Context& context, const Job& job);  // null: runs on its operands itself (info)
  // This flag and the next decide which format names and extensions ResolveTarget accepts.
  // Decompress and view leave both false because they settle their output without it.
  bool imageOutput;                              // writes image files (--format pcx ...)
  bool compressedOutput;                         // writes compressed files (--format jfif ...)
};

// For input names only: an output called "-" would come out as "standard input".
std::string Shown(const std::string& name) {
  return name == "-" ? std::string("standard input") : name;
}

// Prints to standard error and returns 2, so a caller can return the call itself or store it in
// its exit code.
int Usage(const Context& context, const std::string& message) {
  std::fprintf(stderr, "orva %s: %s\n", context.command->name, message.c_str());
  std::fprintf(stderr, "Try 'orva %s --help'.\n", context.command->name);
  return kExitUsage;
}

// The counterpart of Usage for a command line that was fine but whose work failed: exit code 1 and
// no hint at the help.
int Fail(const Context& context, const std::string& message) {
  std::fprintf(stderr, "orva %s: %s\n", context.command->name, message.c_str());
  return kExitFailed;
}

// Leaves the exit code alone; the command carries on after it.
void Warn(const Context& context, const std::string& message) {
  std::fprintf(stderr, "orva %s: warning: %s\n", context.command->name, message.c_str());
}

// What a user can do about a status, when there is something.
std::string Advice(int16_t status) {
  if (status == ERR_NO_MEMORY || status == ERR_BAND_MEMORY || status == ERR_MEMORY_BUDGET) {
    // The sizes in the message are those in force for this run, so the user sees what to raise.
    const MachineConfig& m = CurrentMachineConfig();
    return "; the virtual PC ran out: raise ORVA_CONV_KB (now " + std::to_string(m.conventionalKb) +
           " KB of conventional memory, for the toolkit's buffers; e.g. ORVA_CONV_KB=2048) or, "
           "for a larger image, ORVA_EMS_KB or ORVA_XMS_KB (now " +
           std::to_string(m.emsKb) + " and " + std::to_string(m.xmsKb) + " KB)";
  }
  // Text that is no Qfactor at all is refused earlier by QfactorOption, so this status comes from
  // an operation that was handed an accepted value.
  if (status == ERR_QFACTOR) return "; the presets (PQ1 ... MC) need --format orva";
  return "";
}

// Reports a toolkit status that is not success.
int Failed(const Context& context, const std::string& what, int16_t status) {
  const char* name = StatusName(status);
  const char* meaning = StatusMeaning(status);
  // A status without a name gives null here, and the name decides whether the meaning is printed.
  // Callers come here on anything but SUCCESS, so a 0 in the next branch is a failure without a
  // code.
  if (name != nullptr) {
    std::fprintf(stderr, "orva %s: %s: %s (%d): %s%s\n", context.command->name, what.c_str(), name,
                 status, meaning, Advice(status).c_str());
  } else if (status == 0) {
    std::fprintf(stderr,
                 "orva %s: %s: status 0: the operation stopped without a specific code (the "
                 "image could not be read: the file is probably cut short or damaged)\n",
                 context.command->name, what.c_str());
  } else {
    std::fprintf(stderr, "orva %s: %s: status %d\n", context.command->name, what.c_str(), status);
  }
  return kExitFailed;
}

// A failure of an operation that reads `job.in` and writes `job.out`: names the output when the
// status is about writing it.
int FailedJob(const Context& context, const Job& job, int16_t status) {
  // These three statuses concern the output; for the others the input is the more useful name in
  // the message.
  bool writing = status == ERR_CREATE || status == ERR_OUTPUT_CREATE || status == ERR_WRITE;
  return Failed(context, writing ? job.outName : Shown(job.inName), status);
}

void Say(const Context& context, const std::string& text) {
  // This goes to standard output, so callers must not use it when the image itself is written
  // there. RunOne checks for that.
  if (context.verbose) std::printf("%s\n", text.c_str());
}

// Returns true with the parsed number, or with `fallback` when the option is absent; returns false
// with `exitCode` set once the message is printed. The fallback is not checked against the range,
// so a caller can choose one outside it to mean "not given".
bool IntegerOption(const Context& context, const char* name, long low, long high, long fallback,
                   long* value, int* exitCode) {
  std::optional<std::string> text = context.args.Value(name);
  if (!text) {
    *value = fallback;
    return true;
  }
  // With a range of 1 to 32, "--bits 40" and "--bits x" both end here with exit code 2.
  if (!ParseInteger(*text, low, high, value)) {
    *exitCode = Usage(context, std::string("--") + name + " wants a whole number from " +
                                   std::to_string(low) + " to " + std::to_string(high));
    return false;
  }
  return true;
}

// ---- inputs ---------------------------------------------------------------------------------

bool IsCompressedFormat(int16_t format) {
  return format == kFormatOrva || format == kFormatJfif || format == kFormatJtif;
}

// A file the toolkit cannot read although it is of a known kind, in words; "" otherwise.
std::string Unsupported(const std::string& path, int16_t infoStatus, const FileInfo& info) {
  // A TIFF file whose compression the TIFF test refuses may still hold the bytes of a JPEG start
  // in its first 1000 bytes (libtiff's JPEG compression 7 does) and pass the JPEG test.
  TiffProbe tiff = ProbeTiff(path);
  // The toolkit's own JTIF files are TIFF files too and have to pass. A compression without a name
  // in the table falls through to the JPEG test below.
  if (tiff.isTiff && !tiff.ownJtif) {
    std::string name = TiffCompressionName(tiff.compression);
    if (!name.empty()) return "TIFF with " + name + " is not supported";
  }
  // The JPEG probe is only asked once GetFileInfo has recognised the file as JFIF.
  if (infoStatus == SUCCESS && info.Format == kFormatJfif) {
    std::string kind = UnsupportedJpegKind(ProbeJpeg(path));
    if (!kind.empty()) return kind + " is not supported (only baseline JPEG is)";
  }
  return "";
}

// GetFileInfo with the reasons a user can act on: 1 when the file can be read.
bool InspectInput(const Context& context, const Job& job, FileInfo* info, int* exitCode) {
  // PNG is tested first; for such a file GetFileInfo and the checks on its status are skipped.
  if (PngFileInfo(job.in, info)) return true;
  int16_t status = GetFileInfo(job.in.c_str(), info);
  // Asked before the status is looked at: a named reason tells the user more than a code, and some
  // files GetFileInfo accepts still cannot be decoded, such as JPEG kinds other than baseline.
  std::string unsupported = Unsupported(job.in, status, *info);
  if (!unsupported.empty()) {
    *exitCode = Fail(context, Shown(job.inName) + ": " + unsupported);
    return false;
  }
  if (status != SUCCESS) {
    *exitCode = Failed(context, Shown(job.inName), status);
    return false;
  }
  return true;
}

// After a load that succeeded: a file cut short is said, and with --strict it fails. `known`:
// rows the caller found missing itself.
bool CheckComplete(const Context& context, const Job& job, int16_t height, int* exitCode,
                   int32_t known = 0) {
  // Both numbers describe the same gap as seen by two methods, so the larger one is used, not the
  // sum. LoadFilledRows takes no argument and speaks of the latest load, so no other load may come
  // in between.
  int32_t filled = std::max<int32_t>(LoadFilledRows(), known);
  if (filled <= 0) return true;
  std::string text = Shown(job.inName) + " ends early: " + std::to_string(filled) + " of " +
                     std::to_string(height) + " rows are missing (filled with zeros)";
  // With 40 of 200 rows missing, --strict ends with exit code 1, while the default prints a
  // warning and keeps the zero rows.
  if (context.args.Has("strict")) {
    *exitCode = Fail(context, text + "; --strict refuses it");
    return false;
  }
  Warn(context, text);
  return true;
}

// Loads the input into `bitMap`; an exit code when it failed, -1 when it worked.
int LoadInput(const Context& context, const Job& job, BitMap* bitMap) {
  int exitCode = kExitOk;
  FileInfo info{};
  // Inspecting first gives the user a reason in words before the loader is started.
  if (!InspectInput(context, job, &info, &exitCode)) return exitCode;
  int16_t format = 0;
  StartProgressBar("load");
  int16_t status = LoadImage(job.in, bitMap, &format);
  StopProgressBar();
  // Taken right after the load because both outcomes use them: a failure shows the last note as
  // its reason, a success prints each as a warning.
  std::vector<std::string> pngNotes = TakePngNotes();
  if (status != SUCCESS) {
    // On every failing path the BitMap is freed here, so the caller owns storage only when -1
    // comes back.
    FreeBitMap(bitMap);
    std::string reason = pngNotes.empty() ? "" : ": " + pngNotes.back();
    return Failed(context, Shown(job.inName) + reason, status);
  }
  for (const std::string& note : pngNotes)
    Warn(context, Shown(job.inName) + ": " + note);
  // The row check applies to uncompressed inputs. If --strict makes it fail, the load has
  // succeeded and its storage has to be released before the exit code is returned.
  if (!IsCompressedFormat(format) && !CheckComplete(context, job, bitMap->Height, &exitCode)) {
    FreeBitMap(bitMap);
    return exitCode;
  }
  // Exit codes are 0 or more, so -1 cannot be mistaken for one; callers test for >= 0.
  return -1;
}

// ---- outputs --------------------------------------------------------------------------------

// The output's kind from --format, or from the output's extension.
bool ResolveTarget(const Context& context, const std::string& outName, bool tiffIsJtif,
                   Target* target, int* exitCode) {
  const Command& c = *context.command;
  // Collects the names this command accepts, for the two usage messages below.
  std::string names = c.imageOutput ? kImageNames : "";
  if (c.compressedOutput) names += std::string(names.empty() ? "" : ", ") + kContainerNames;
  if (std::optional<std::string> name = context.args.Value("format")) {
    // 0 stands for no image format and -1 for no container. A kind the command cannot write gets
    // its "none" value without a lookup, so its names are reported as unknown.
    int16_t image = c.imageOutput ? FormatFromName(*name) : 0;
    int16_t container = c.compressedOutput ? ContainerFromName(*name) : -1;
    if (image == 0 && container < 0) {
      *exitCode = Usage(context, "unknown format '" + *name + "' (" + names + ")");
      return false;
    }
    target->image = image;
    // Just one of the two fields is set; if a name fitted both kinds, the image format would win.
    target->container = image != 0 ? -1 : container;
    return true;
  }
  // Without --format the container is tried first. `tiffIsJtif` settles the shared extension:
  // "out.tif" is a JTIF container for compress but a TIFF image for convert.
  int16_t container = c.compressedOutput ? ContainerFromPath(outName, tiffIsJtif) : -1;
  int16_t image = c.imageOutput && container < 0 ? FormatFromPath(outName) : 0;
  if (container >= 0 || image != 0) {
    target->image = image;
    target->container = container;
    return true;
  }
  *exitCode = Usage(context, "name the output format with --format (" + names +
                                 ") or give the output a known extension");
  return false;
}

int16_t QfactorOption(const Context& context, int* exitCode) {
  // The default goes through the same parser as typed text, so there is one path for both.
  std::string text = context.args.Value("quality").value_or(std::to_string(kDefaultQfactor));
  int16_t q = ParseQfactor(text);
  // ERR_QFACTOR doubles as the failure mark of this method: callers compare the result with it and
  // then return `exitCode`. Commands call this once early to refuse a bad value before any
  // reading, and again where the value is used.
  if (q == ERR_QFACTOR) {
    *exitCode = Usage(context,
                      "--quality wants a Qfactor from 1 (best, largest file) to 255 (smallest) "
                      "or a preset (PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC)");
  }
  return q;
}

// A copy of a 1-, 2- or 4-bit BitMap at 8 bits per pixel (the compressor reads 8 bits or more).
int16_t WidenToEight(BitMap* bitMap) {
  BitMap wide{};
  InitBitMap(&wide, bitMap->Width, bitMap->Height, 8);
  int16_t status = AllocateBitMap(&wide, 2);
  if (status != SUCCESS) return status;
  // Sized for the widened row, not the source row, because ConvertRowDepth expands the pixels in
  // place: 10 pixels take 5 bytes at 4 bits and 10 bytes at 8.
  std::vector<uint8_t> row(static_cast<size_t>(wide.BytesPerLine) + 8);
  for (int16_t y = 0; y < bitMap->Height; ++y) {
    int32_t got = GetBitMapRow(bitMap, row.data(), y, bitMap->BytesPerLine);
    // A negative result is a status code, not a byte count. The source is still whole here, so
    // only the new storage is released.
    if (got < 0) {
      FreeBitMap(&wide);
      return static_cast<int16_t>(got);
    }
    ConvertRowDepth(row.data(), static_cast<uint16_t>(bitMap->Width), bitMap->BitsPerPixel, 8);
    int32_t put = PutBitMapRow(&wide, row.data(), y, wide.BytesPerLine);
    if (put < 0) {
      FreeBitMap(&wide);
      return static_cast<int16_t>(put);
    }
  }
  // The pixels alone would lose their colours, so the palette goes along. Rows were copied by
  // number, so the orientation must match the source as well.
  std::memcpy(wide.Palette, bitMap->Palette, sizeof wide.Palette);
  wide.ColorCount = 256;
  wide.Orientation = bitMap->Orientation;
  // Only the grey mark is taken from the source; the other flags stay as they were set for the new
  // storage.
  wide.Flags = static_cast<uint16_t>(wide.Flags | (bitMap->Flags & BITMAP_GREY));
  // The source is given up only after each row has been copied. The descriptor copy then hands the
  // new storage to the caller's BitMap, so `wide` must not be freed after it.
  FreeBitMap(bitMap);
  CopyBitMapDescriptor(bitMap, &wide);
  return SUCCESS;
}

// Saves the BitMap as the target: an image file at the chosen depth, or compressed.
int SaveOutput(const Context& context, const Job& job, BitMap* bitMap, const Target& target,
               long bits) {
  int16_t status = SUCCESS;
  StartProgressBar("save");
  // A compressed target ignores `bits`; its options are the Qfactor and the palette flag.
  if (target.Compressed()) {
    int exitCode = kExitOk;
    int16_t q = QfactorOption(context, &exitCode);
    if (q == ERR_QFACTOR) {
      // The bar has to be stopped on this early return too, as the shared stop below is not
      // reached.
      StopProgressBar();
      return exitCode;
    }
    // This replaces the storage inside the caller's BitMap, so the caller's single free still
    // releases the right one.
    if (bitMap->BitsPerPixel < 8) status = WidenToEight(bitMap);
    if (status == SUCCESS) {
      status = CompressBitMap(bitMap, job.out.c_str(), target.container, q,
                              context.args.Has("palette") ? 1 : 0);
    }
  } else {
    // With no --bits, KeepingDepth picks the depth from the format and the picture.
    int16_t depth = bits != 0 ? static_cast<int16_t>(bits) : KeepingDepth(target.image, bitMap);
    std::string loss = DepthLoss(target.image, bitMap, depth);
    // The warning is kept for a depth the user asked for; with the automatic choice nothing is
    // said.
    if (bits != 0 && !loss.empty()) {
      Warn(context, "writing " + Shown(job.inName) + " as a " + std::to_string(depth) + "-bit " +
                        FormatName(target.image) + " " + loss);
    }
    status = SaveImage(job.out, bitMap, target.image, depth);
  }
  StopProgressBar();
  // Loading is over by now, so a failure is reported under the output's name.
  if (status != SUCCESS) return Failed(context, job.outName, status);
  return kExitOk;
}

// --bits, checked against the target before anything is read: 0 when not given.
bool BitsOption(const Context& context, const Target& target, long* bits, int* exitCode) {
  // The fallback 0 lies outside 1 to 32, so later code can read it as "not given".
  if (!IntegerOption(context, "bits", 1, 32, 0, bits, exitCode)) return false;
  if (*bits == 0 || target.Compressed()) return true;
  // The format decides what is allowed, which is why the target has to be resolved first: with a
  // GIF target, for example, the help allows only 8.
  if (!DepthAccepted(target.image, static_cast<int16_t>(*bits))) {
    *exitCode = Usage(context, std::string(FormatName(target.image)) + " can only be " +
                                   AcceptedDepths(target.image) + " bits per pixel");
    return false;
  }
  return true;
}

// ---- sizes ----------------------------------------------------------------------------------

// "320" or "50%" of `original`; false when the text is neither or the side passes 32767.
bool ParseSide(const std::string& text, int16_t original, long* side) {
  long value = 0;
  if (!text.empty() && text.back() == '%') {
    // The percentage is rounded to the nearest pixel: 50% of 333 is (333 * 50 + 50) / 100 = 167. A
    // tiny result is raised to 1 below, as 1% of 20 would round to 0.
    if (!ParseInteger(text.substr(0, text.size() - 1), 1, 100000, &value)) return false;
    *side = (static_cast<long>(original) * value + 50) / 100;
    if (*side < 1) *side = 1;
  } else {
    if (!ParseInteger(text, 1, 32767, &value)) return false;
    *side = value;
  }
  // Plain pixel counts are already in range; this catches percentages, such as 200% of 20000,
  // which gives 40000.
  return *side <= 32767;
}

// The new size from --width and --height for an image of `width` × `height`: one side alone
// keeps the aspect ratio. False with a usage message.
bool NewSize(const Context& context, int16_t width, int16_t height, long* newWidth, long* newHeight,
             int* exitCode) {
  std::optional<std::string> w = context.args.Value("width");
  std::optional<std::string> h = context.args.Value("height");
  *newWidth = 0;
  *newHeight = 0;
  // A percentage refers to the same side of the original, so --width 50% is half of its width.
  if (w && !ParseSide(*w, width, newWidth)) {
    *exitCode = Usage(context, "--width wants pixels (1 to 32767) or a percentage (50%)");
    return false;
  }
  if (h && !ParseSide(*h, height, newHeight)) {
    *exitCode = Usage(context, "--height wants pixels (1 to 32767) or a percentage (50%)");
    return false;
  }
  // The missing side is scaled with rounding: --width 640 on a 1024 x 768 image gives (640 * 768 +
  // 512) / 1024 = 480. The next line does the same the other way round.
  if (w && !h) *newHeight = (*newWidth * height + width / 2) / width;
  if (h && !w) *newWidth = (*newHeight * width + height / 2) / height;
  // A long thin image can round to nothing: width 10 for 1000 x 20 gives a height of 0, raised to
  // 1. With neither option given both sides would become 1, so callers ask WantsResize first.
  if (*newWidth < 1) *newWidth = 1;
  if (*newHeight < 1) *newHeight = 1;
  // A derived side can still be too large: height 32767 for a 2000 x 1000 image needs a width of
  // 65534. This depends on the image, so it is a failure and not a usage error.
  if (*newWidth > 32767 || *newHeight > 32767) {
    *exitCode = Fail(context, "the new size is more than 32767 pixels on a side");
    return false;
  }
  return true;
}

// Guards NewSize, which has no result of its own for "leave the size alone".
bool WantsResize(const Context& context) {
  return context.args.Value("width").has_value() || context.args.Value("height").has_value();
}

// Replaces the BitMap by one made in a second descriptor: the old storage is freed and the new
// descriptor copied over.
void Replace(BitMap* bitMap, BitMap* made) {
  // The free has to come first: once the descriptor is overwritten, the old storage can no longer
  // be reached. Afterwards `bitMap` owns the storage of `made`, which must not be freed
  // separately.
  FreeBitMap(bitMap);
  CopyBitMapDescriptor(bitMap, made);
}

int16_t ResizeTo(BitMap* b, long width, long height) {
  BitMap made{};
  // The casts lose nothing because NewSize has limited both sides to 1 to 32767. The depth of the
  // source is kept.
  InitBitMap(&made, static_cast<int16_t>(width), static_cast<int16_t>(height), b->BitsPerPixel);
  int16_t status = AllocateBitMap(&made, 2);
  if (status != SUCCESS) return status;
  status = ResizeBitMap(b, &made);
  if (status != SUCCESS) {
    // On failure the half-made image is dropped and `b` still holds the original, which the caller
    // goes on to free.
    FreeBitMap(&made);
    return status;
  }
  Replace(b, &made);
  return SUCCESS;
}

// ---- info -----------------------------------------------------------------------------------

int InfoOne(const Context& context, const std::string& path) {
  InputFile input;
  std::string error;
  // From here the code reads input.Path() but prints `path`, because the file the toolkit reads
  // need not carry the name the user gave.
  if (!input.Begin(path, &error)) return Fail(context, error);
  FileInfo info{};
  // A plain pointer to a literal or to the caller's string; the string Shown returns would be gone
  // after this line.
  const char* shown = path == "-" ? "standard input" : path.c_str();
  if (PngFileInfo(input.Path(), &info)) {
    std::printf("%s: PNG %dx%d %d bits/pixel, %u bytes\n", shown, info.Width, info.Height,
                info.BitsPerPixel, static_cast<unsigned>(info.FileSize));
    return kExitOk;
  }
  int16_t status = GetFileInfo(input.Path().c_str(), &info);
  std::string unsupported = Unsupported(input.Path(), status, info);
  // TIFF files are kept out because some of them pass the JPEG test. For real JPEG files the probe
  // supplies the size, so even a kind that cannot be decoded is listed with its dimensions.
  if (!ProbeTiff(input.Path()).isTiff && status == SUCCESS && info.Format == kFormatJfif) {
    JpegProbe jpeg = ProbeJpeg(input.Path());
    std::string kind = UnsupportedJpegKind(jpeg);
    if (!kind.empty()) {
      std::printf("%s: JPEG %ux%u, %s (not supported: only baseline JPEG is), %u bytes\n", shown,
                  jpeg.width, jpeg.height, kind.c_str(), static_cast<unsigned>(info.FileSize));
      return kExitFailed;
    }
    // Size and depth are replaced by those in the JPEG header: one component is shown as 8 bits
    // per pixel, more as 24.
    if (jpeg.found) {
      info.Width = static_cast<int16_t>(jpeg.width);
      info.Height = static_cast<int16_t>(jpeg.height);
      info.BitsPerPixel = jpeg.components == 1 ? 8 : 24;
    }
  }
  // The reason is printed on standard output as this file's line, but the exit code is still 1.
  if (!unsupported.empty()) {
    std::printf("%s: %s\n", shown, unsupported.c_str());
    return kExitFailed;
  }
  if (status != SUCCESS) return Failed(context, shown, status);
  std::printf("%s: %s %dx%d %d bits/pixel, %u bytes\n", shown, FormatName(info.Format), info.Width,
              info.Height, info.BitsPerPixel, static_cast<unsigned>(info.FileSize));
  return kExitOk;
}

int RunInfo(Context& context) {
  int exitCode = kExitOk;
  for (const std::string& path : context.args.operands) {
    // A bad file does not stop the listing; the remaining ones are still shown and the exit code
    // remembers the failure.
    if (InfoOne(context, path) != kExitOk) exitCode = kExitFailed;
  }
  return exitCode;
}

// ---- compress -------------------------------------------------------------------------------

// Any readable input through a BitMap: decoded or loaded, optionally resized, then saved.
int ThroughBitMap(const Context& context, const Job& job, const Target& target, long bits,
                  const std::function<int16_t(BitMap*, int*)>& operation);
// Declared ahead, like ThroughBitMap, because CompressFile falls back on both.
int16_t Unchanged(BitMap*, int*);

// Compresses an image file straight from the file (the toolkit's file operations read it row
// band by row band, in bounded memory).
int CompressFile(const Context& context, const Job& job, const FileInfo& info,
                 const Target& target) {
  int exitCode = kExitOk;
  int16_t qfactor = QfactorOption(context, &exitCode);
  // A bad value stops here before the progress bar starts or the output is touched.
  if (qfactor == ERR_QFACTOR) return exitCode;
  int16_t savePalette = context.args.Has("palette") ? 1 : 0;
  const char* i = job.in.c_str();
  const char* o = job.out.c_str();
  int16_t format = target.container;
  int16_t status = ERR_FORMAT;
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
    default:
      // kFormatBmp and kFormatOs2Bmp both arrive here; the one call serves the two kinds.
      status = CompressBmpFile(i, o, format, qfactor, savePalette);
      break;
  }
  StopProgressBar();
  // Sources of fewer than 8 bits per pixel are refused by the file operations (-16); widened to
  // 8 bits in a BitMap they compress like any other.
  if (status == ERR_SOURCE) return ThroughBitMap(context, job, target, 0, Unchanged);
  if (status != SUCCESS) return FailedJob(context, job, status);
  // The file operations load palette and GIF sources with the loaders, whose count of missing
  // rows tells of a file cut short; plain TIFF strips are read from the file as the compressor
  // goes, so their extent is compared with the file's length.
  int32_t pastEnd = 0;
  // Only TIFF needs this second count; for the other formats it stays 0 and the loader's own count
  // decides.
  if (info.Format == kFormatTif) pastEnd = static_cast<int32_t>(ProbeTiff(job.in).rowsPastEnd);
  // The output is already written at this point. If --strict refuses the input, the exit code
  // makes RunOne throw the temporary away.
  if (!CheckComplete(context, job, info.Height, &exitCode, pastEnd)) return exitCode;
  return kExitOk;
}

// Any readable input through a BitMap: decoded or loaded, optionally resized, then saved.
int ThroughBitMap(const Context& context, const Job& job, const Target& target, long bits,
                  const std::function<int16_t(BitMap*, int*)>& operation) {
  BitMap bitMap{};
  int loaded = LoadInput(context, job, &bitMap);
  // LoadInput has reported the failure and freed the BitMap, so there is nothing to clean up here.
  if (loaded >= 0) return loaded;
  // An operation can fail in two ways: it prints its own message, sets this code and returns
  // SUCCESS, or it returns a toolkit status that is reported here. When both are set, this code
  // wins.
  int usage = kExitOk;
  StartProgressBar(context.command->name);
  int16_t status = operation(&bitMap, &usage);
  StopProgressBar();
  if (usage != kExitOk || status != SUCCESS) {
    // The operation leaves a valid BitMap behind even when it fails, and this method releases it
    // on each path after a successful load.
    FreeBitMap(&bitMap);
    return usage != kExitOk ? usage : Failed(context, context.command->name, status);
  }
  int exitCode = SaveOutput(context, job, &bitMap, target, bits);
  FreeBitMap(&bitMap);
  return exitCode;
}

// The operation for inputs that only have to be decoded or widened on their way to the output.
int16_t Unchanged(BitMap*, int*) {
  return SUCCESS;
}

int RunCompress(Context& context, const Job& job) {
  Target target;
  // Serves when neither --format nor the extension names a container, for instance when the output
  // is "-" or has an unknown extension.
  target.container = 1;
  // ResolveTarget is called only when it has something to go on, as it would turn a missing format
  // into a usage error and the default would never apply.
  if (context.args.Value("format") || ContainerFromPath(job.outName, true) >= 0) {
    int exitCode = kExitOk;
    if (!ResolveTarget(context, job.outName, true, &target, &exitCode)) return exitCode;
  } else if (FormatFromPath(job.outName) != 0) {
    // Without this refusal "out.bmp" would be filled with JPEG data under a BMP name.
    return Usage(context, job.outName + " names a " + FormatName(FormatFromPath(job.outName)) +
                              " file: compress writes ORVA, JFIF or JTIF files (use convert)");
  }
  int exitCode = kExitOk;
  int16_t q = QfactorOption(context, &exitCode);
  // The value itself is not needed yet; CompressFile or SaveOutput parses it again.
  if (q == ERR_QFACTOR) return exitCode;
  FileInfo info{};
  if (!InspectInput(context, job, &info, &exitCode)) return exitCode;
  // An input that is already compressed has to be decoded before it can be coded anew, so it takes
  // the BitMap route.
  if (IsCompressedFormat(info.Format)) return ThroughBitMap(context, job, target, 0, Unchanged);
  return CompressFile(context, job, info, target);
}

// ---- decompress -----------------------------------------------------------------------------

struct Named {
  const char* name;
  int16_t value;
};

// The decompression output codes, by the name the tool gives them.
constexpr Named kOutputs[] = {{"tga8", 0},      {"tga16", 1},     {"tga24", 2},  {"tga32", 3},
                              {"tif8", 7},      {"tif24", 8},     {"pcx", 9},    {"gif", 10},
                              {"bmp4", 4},      {"bmp8", 5},      {"bmp24", 24}, {"os2bmp4", 104},
                              {"os2bmp8", 108}, {"os2bmp24", 124}};

// Changes only A to Z, whatever the locale, which is enough for the tool's own option words.
std::string LowerText(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The output code for an image format at a depth (0: the format's full depth); -1 when the
// decompressor has none (the BitMap route then serves).
int16_t OutputCode(int16_t format, long bits) {
  switch (format) {
    case kFormatTga:
      // Reads as a table: no depth or 24 gives code 2, 8 gives 0, 16 gives 1, 32 gives 3, and
      // another depth -1. The cases below follow the same pattern with their own full depth.
      return bits == 0 || bits == 24 ? 2 : bits == 8 ? 0 : bits == 16 ? 1 : bits == 32 ? 3 : -1;
    case kFormatTif:
      return bits == 0 || bits == 24 ? 8 : bits == 8 ? 7 : -1;
    case kFormatPcx:
      return bits == 0 || bits == 8 ? 9 : -1;
    case kFormatGif:
      // There is a single GIF code, so `bits` plays no part.
      return 10;
    case kFormatBmp:
      return bits == 0 || bits == 24 ? 24 : bits == 8 ? 5 : bits == 4 ? 4 : -1;
    case kFormatOs2Bmp:
      return bits == 0 || bits == 24 ? 124 : bits == 8 ? 108 : bits == 4 ? 104 : -1;
    default:
      // Formats without a decompressor of their own end here, as does 0, which stands for an
      // unknown extension.
      return -1;
  }
}

int16_t FormatOfCode(int16_t code) {
  // Expects a code from kOutputs, since -1 would pass as TGA. The codes left over for the last
  // line are 4, 5 and 24, the plain BMP ones.
  if (code <= 3) return kFormatTga;
  if (code == 7 || code == 8) return kFormatTif;
  if (code == 9) return kFormatPcx;
  if (code == 10) return kFormatGif;
  if (code >= 100) return kFormatOs2Bmp;
  return kFormatBmp;
}

int Decompress(const Context& context, const Job& job, int16_t code) {
  const char* i = job.in.c_str();
  const char* o = job.out.c_str();
  int16_t status = ERR_OUTPUT_FORMAT;
  StartProgressBar("decompress");
  // Splits the codes by the same ranges as FormatOfCode, so a new code has to be placed in both.
  if (code <= 3) {
    status = DecompressToTga(i, o, code);
  } else if (code == 7 || code == 8) {
    status = DecompressToTif(i, o, code);
  } else if (code == 9) {
    status = DecompressToPcx(i, o, code);
  } else if (code == 10) {
    status = DecompressToGif(i, o, code);
  } else {
    // Takes both BMP kinds: 4, 5 and 24 as well as 104, 108 and 124.
    status = DecompressToBmp(i, o, code);
  }
  StopProgressBar();
  // Whether the message names the input or the output depends on the status, as this one call
  // reads and writes.
  if (status != SUCCESS) return FailedJob(context, job, status);
  return kExitOk;
}

int RunDecompress(Context& context, const Job& job) {
  int16_t code = -1;
  if (std::optional<std::string> name = context.args.Value("to")) {
    for (const Named& o : kOutputs) {
      // The search runs on after a match, which does no harm because the names in the table
      // differ. Case is ignored, so "BMP8" finds code 5.
      if (LowerText(*name) == o.name) code = o.value;
    }
    if (code < 0) return Usage(context, "unknown output '" + *name + "' (see --help)");
  } else {
    // Depth 0 asks for the format's full depth: "photo.bmp" gives code 24. An extension without a
    // code gives -1 and the message below.
    code = OutputCode(FormatFromPath(job.outName), 0);
  }
  if (code < 0) return Usage(context, "name the output with --to, or give it a known extension");
  FileInfo info{};
  int exitCode = kExitOk;
  if (!InspectInput(context, job, &info, &exitCode)) return exitCode;
  // An ordinary image is turned away with a pointer to convert, before any decompressor sees it.
  if (!IsCompressedFormat(info.Format)) {
    return Fail(context, Shown(job.inName) + " is a " + FormatName(info.Format) +
                             " file, not a compressed one: use 'orva convert'");
  }
  return Decompress(context, job, code);
}

// ---- convert --------------------------------------------------------------------------------

int RunConvert(Context& context, const Job& job) {
  Target target;
  int exitCode = kExitOk;
  long bits = 0;
  // The order matters: the depth can only be checked against a resolved target. The first check to
  // fail sets the exit code and the second is then skipped.
  if (!ResolveTarget(context, job.outName, false, &target, &exitCode) ||
      !BitsOption(context, target, &bits, &exitCode)) {
    return exitCode;
  }
  // Checked only for a compressed target; for an image file --quality is not looked at.
  if (target.Compressed() && QfactorOption(context, &exitCode) == ERR_QFACTOR) return exitCode;
  FileInfo info{};
  if (!InspectInput(context, job, &info, &exitCode)) return exitCode;
  const bool resize = WantsResize(context);
  // A compressed input goes straight to the image file when the size stays and the decompressor
  // has a code for the depth. JPEG to 8-bit TIFF qualifies with code 7, while 1-bit TIFF has no
  // code and goes through a BitMap.
  if (!resize && IsCompressedFormat(info.Format) && !target.Compressed() &&
      OutputCode(target.image, bits) >= 0) {
    return Decompress(context, job, OutputCode(target.image, bits));
  }
  // The opposite shortcut, from image file to compressed file. PNG inputs and those under 8 bits
  // per pixel take the BitMap route below.
  if (!resize && !IsCompressedFormat(info.Format) && info.Format != kFormatPng &&
      target.Compressed() && info.BitsPerPixel >= 8) {
    return CompressFile(context, job, info, target);
  }
  // Everything else is loaded whole. The lambda refers to `context`, which is fine because it runs
  // before ThroughBitMap returns.
  return ThroughBitMap(context, job, target, bits, [&context](BitMap* b, int* usage) {
    if (!WantsResize(context)) return SUCCESS;
    long w = 0;
    long h = 0;
    // NewSize has already printed its message and set `usage`. SUCCESS only means there is no
    // toolkit status to report on top of it.
    if (!NewSize(context, b->Width, b->Height, &w, &h, usage)) return SUCCESS;
    return ResizeTo(b, w, h);
  });
}

// ---- BitMap operations ----------------------------------------------------------------------

int WithBitMap(Context& context, const Job& job,
               const std::function<int16_t(BitMap*, int*)>& operation) {
  Target target;
  int exitCode = kExitOk;
  long bits = 0;
  // Target, depth and quality are settled before ThroughBitMap loads anything, so a mistyped
  // option costs no reading.
  if (!ResolveTarget(context, job.outName, false, &target, &exitCode) ||
      !BitsOption(context, target, &bits, &exitCode)) {
    return exitCode;
  }
  if (target.Compressed() && QfactorOption(context, &exitCode) == ERR_QFACTOR) return exitCode;
  // The operation passed in changes the BitMap in place or replaces its contents; loading, saving
  // and freeing are the same for all commands that come this way.
  return ThroughBitMap(context, job, target, bits, operation);
}

int RunFlip(Context& context, const Job& job) {
  // Works on the loaded BitMap itself, so its status is the whole result; mirror and clear follow
  // the same pattern.
  return WithBitMap(context, job, [](BitMap* b, int*) { return FlipBitMap(b); });
}

int RunMirror(Context& context, const Job& job) {
  return WithBitMap(context, job, [](BitMap* b, int*) { return ReverseBitMap(b); });
}

int RunClear(Context& context, const Job& job) {
  return WithBitMap(context, job, [](BitMap* b, int*) { return ClearBitMap(b); });
}

int RunBrightness(Context& context, const Job& job) {
  long amount = 0;
  int exitCode = kExitOk;
  // Tested separately because IntegerOption would quietly turn a missing amount into its fallback
  // of 0.
  if (!context.args.Value("amount")) return Usage(context, "--amount is required");
  // The limits are those of int16_t, so the cast below keeps the value. At 4 units per level,
  // --amount 40 brightens by 10 levels.
  if (!IntegerOption(context, "amount", -32768, 32767, 0, &amount, &exitCode)) return exitCode;
  return WithBitMap(context, job, [amount](BitMap* b, int*) {
    return ChangeBitMapIntensity(b, static_cast<int16_t>(amount));
  });
}

int RunResize(Context& context, const Job& job) {
  if (!WantsResize(context)) {
    return Usage(context, "give --width, --height or both (pixels or a percentage such as 50%)");
  }
  // The sizes are checked before anything is read.
  long w = 0;
  long h = 0;
  int exitCode = kExitOk;
  // A trial run on a 1 x 1 image that only tests the texts; its results are dropped. On a square
  // image the derived side equals the given one, so a valid --width 640 gives 640 x 640 and cannot
  // be refused for its proportions.
  if (!NewSize(context, 1, 1, &w, &h, &exitCode)) return exitCode;
  return WithBitMap(context, job, [&context](BitMap* b, int* usage) {
    long width = 0;
    long height = 0;
    // The real calculation, now with the size of the loaded image. It can still fail when the
    // derived side passes 32767, and reports that through `usage`.
    if (!NewSize(context, b->Width, b->Height, &width, &height, usage)) return SUCCESS;
    return ResizeTo(b, width, height);
  });
}

int RunRotate(Context& context, const Job& job) {
  long degrees = 0;
  int exitCode = kExitOk;
  // As with --amount, an absent angle must be an error and not a rotation by 0.
  if (!context.args.Value("degrees")) return Usage(context, "--degrees is required");
  if (!IntegerOption(context, "degrees", -32768, 32767, 0, &degrees, &exitCode)) return exitCode;
  int16_t grow = context.args.Has("grow") ? 1 : 0;
  return WithBitMap(context, job, [degrees, grow](BitMap* b, int*) {
    // The range given to IntegerOption makes this cast exact.
    return RotateBitMap(b, static_cast<int16_t>(degrees), grow);
  });
}

int RunOptimize(Context& context, const Job& job) {
  return WithBitMap(context, job, [&context](BitMap* b, int* usage) -> int16_t {
    // Images below 16 bits already use a palette, so there is nothing to reduce. The message is
    // printed here and its code passed on through `usage`, with SUCCESS as the status.
    if (b->BitsPerPixel < 16) {
      *usage = Fail(context, "cannot optimize an image of " + std::to_string(b->BitsPerPixel) +
                                 " bits/pixel: it has a palette of 256 colours or fewer already");
      return SUCCESS;
    }
    BitMap made{};
    // The result is built in a second BitMap, so on failure the loaded one is still intact for
    // ThroughBitMap to free.
    int16_t status = OptimizeBitMap(b, &made, 0, 256);
    if (status != SUCCESS) return status;
    Replace(b, &made);
    return SUCCESS;
  });
}

// ---- view ---------------------------------------------------------------------------------

// The file on a virtual screen as the menu's view items show it; the screen's picture written as
// the output (a PNG at the screen's true size) and previewed in the terminal.
int RunView(Context& context, const Job& job) {
  // The choice is lowered first, so "VGA" is accepted too; without the option the board is used.
  std::string screenName = LowerText(context.args.Value("screen").value_or("targa"));
  if (screenName != "targa" && screenName != "vga") {
    return Usage(context, "--screen wants targa or vga");
  }
  ViewScreen screen = screenName == "vga" ? ViewScreen::Vga : ViewScreen::Targa;
  long width = 0;
  long height = 0;
  long x = 0;
  long y = 0;
  int exitCode = kExitOk;
  // All four are read before the file is touched, and the chain stops at the first bad one so that
  // only one message appears. A width or height of 0 stands for the image's own size.
  if (!IntegerOption(context, "width", 0, 32767, 0, &width, &exitCode) ||
      !IntegerOption(context, "height", 0, 32767, 0, &height, &exitCode) ||
      !IntegerOption(context, "x", -1, 32767, 0, &x, &exitCode) ||
      !IntegerOption(context, "y", -1, 32767, 0, &y, &exitCode)) {
    return exitCode;
  }
  long resolution = 2;
  // The number is checked for both screens although only the VGA uses it.
  if (!IntegerOption(context, "resolution", 0, 5, 2, &resolution, &exitCode)) return exitCode;
  // Has to be set before the file is shown, as ShowFileOnScreen gets no resolution of its own.
  if (screen == ViewScreen::Vga) SetVgaResolution(static_cast<int16_t>(resolution));
  FileInfo info{};
  if (!InspectInput(context, job, &info, &exitCode)) return exitCode;
  std::string error;
  StartProgressBar("view");
  int16_t status =
      ShowFileOnScreen(screen, job.in, static_cast<int16_t>(width), static_cast<int16_t>(height),
                       static_cast<int16_t>(x), static_cast<int16_t>(y), &error);
  StopProgressBar();
  if (status != SUCCESS) {
    // The screen is closed after a failed showing as well as after a successful one.
    CloseViewedScreen(screen);
    // A text from the viewer is preferred; the bare status is only used when there is none.
    return error.empty() ? Failed(context, "viewing " + Shown(job.inName), status)
                         : Fail(context, error);
  }
  bool written = WriteScreenPicture(screen, job.out, &error);
  // With "-" the picture itself goes to standard output and a preview would be mixed into it. The
  // preview needs the screen still open, so it comes before the close, and its problems are only
  // warnings.
  if (written && job.outName != "-") {
    for (const std::string& problem : PresentViewedScreens())
      Warn(context, problem);
  }
  CloseViewedScreen(screen);
  return written ? kExitOk : Fail(context, job.outName + ": " + error);
}

// ---- the table ------------------------------------------------------------------------------

const OptionSpec kVerbose{"verbose", 'v', false, nullptr, "say what was done"};
// These shared entries keep an option alike in every command that has it. The long name is also
// the key used with Has and Value throughout the code, so renaming one means changing those calls.
const OptionSpec kHelp{"help", 'h', false, nullptr, "show this help"};
const OptionSpec kImageFormat{
    "format", 'f', true, "FORMAT",
    "output format: png, pcx, gif, tif, tga, bmp, os2bmp, or a compressed "
    "one (jfif, orva, jtif, ...; see 'orva compress --help'); default: "
    "from the output's extension"};
const OptionSpec kBits{
    "bits", 'b', true, "N",
    "bits per pixel of the output (PCX 1/4/8, GIF 8, TIFF 1/8/24, TGA "
    "8/16/24/32, BMP 4/8/24, PNG 8/24); default: the smallest that keeps the picture"};
const OptionSpec kQuality{"quality", 'q', true, "Q",
                          "Qfactor of a compressed output: 1 (best, largest) to 255 (smallest); "
                          "default 50; see 'orva compress --help'"};
const OptionSpec kPalette{"palette", 'p', false, nullptr, "keep a VGA palette in an ORVA file"};
const OptionSpec kNoClobber{"no-clobber", 'n', false, nullptr,
                            "never replace an existing output file"};
const OptionSpec kStrict{"strict", 's', false, nullptr,
                         "fail (exit 1) on an input that ends early instead of warning"};
// Acted on by RunOrva before any command function runs, and left out of the arguments for the
// child processes.
const OptionSpec kOutputDir{"output-dir", 'o', true, "DIR",
                            "several inputs: write each into DIR, named after the input with "
                            "the output format's extension"};
const OptionSpec kJobs{"jobs", 'j', true, "N",
                       "with --output-dir: run up to N inputs at once, as separate processes"};
// The capital letters matter: matching is case-sensitive, and "-h" is already taken by the help.
const OptionSpec kWidth{"width", 'W', true, "N",
                        "new width in pixels, or a percentage (50%); alone, the height follows "
                        "the aspect ratio"};
const OptionSpec kHeight{"height", 'H', true, "N",
                         "new height in pixels, or a percentage; alone, the width follows"};

// Printed exactly as it stands, unlike the option texts, which PrintCommandHelp wraps; line breaks
// and columns here have to be kept by hand.
constexpr const char* kCompressDetails =
    "Containers (--format, or from the output's extension: .jpg .jpeg .jfif JFIF, .tif .tiff\n"
    "JTIF, .orv .orva ORVA; default jfif). Colour sampling is the chroma subsampling:\n"
    "  jfif       a standard JPEG file every viewer reads; 4:4:4 (no chroma subsampling)\n"
    "  orva1jfif  JFIF with 4:2:0 sampling (smaller)\n"
    "  orva2jfif  JFIF with 4:2:2 sampling\n"
    "  jtif       JPEG in a TIFF file (TIFF 6.0 compression 6, tiled); 4:4:4\n"
    "  orva1jtif  JTIF with 4:2:0;   orva2jtf (or orva2jtif)  JTIF with 4:2:2\n"
    "  orva       the toolkit's own ORVA file, the coded data scrambled, optionally with a\n"
    "             VGA palette (--palette); the only container that takes the presets; 4:2:2,\n"
    "             or as the Qfactor says (below 8 4:4:4, 49..94 4:2:0: 4:2:0 at the default)\n"
    "Grey images are coded as one component in every container.\n"
    "\n"
    "The Qfactor runs the other way to cjpeg's -quality: it scales the standard quantisation\n"
    "tables by Q/50, so 1 gives the largest and best file and 255 the smallest and coarsest.\n"
    "  Qfactor   5   10   25   50 (default)  100  200\n"
    "  cjpeg    95   90   75   50             25   12   (-quality giving about the same file)\n"
    "For the JFIF and JTIF containers Q is used as given. For orva, 1..100 becomes Q + 6\n"
    "(below 8 with 4:4:4 sampling, 49..94 with 4:2:0) and 101..255 becomes Q / 2 with only\n"
    "one field (every other row) coded.\n"
    "Presets (orva only):  PQ1 Q 5, 4:4:4    PQ2 Q 5    QFS Q 15    QMS Q 30\n"
    "                      QS Q 51, 4:2:0    SQS Q 110, 4:2:0\n"
    "                      SQT Q 55, one field    MCQ and MC Q 93, one field\n";

std::vector<Command> Commands() {
  // Each row lists its values in the order of the Command fields. BatchExtension compares some
  // command names as text, so renaming decompress, compress, convert or view has to be done there
  // too.
  return {
      {"info",
       "FILE...",
       "print the format, size and depth of image and compressed files",
       {kHelp},
       nullptr,
       "orva info photo.tga scan.tif",
       nullptr,
       false,
       false},
      {"convert",
       "INPUT OUTPUT",
       "convert a file to another format, size or depth (compressed files too)",
       {kImageFormat, kWidth, kHeight, kBits, kQuality, kPalette, kNoClobber, kStrict, kOutputDir,
        kJobs, kVerbose, kHelp},
       "A compressed input (ORVA, JFIF, JTIF) is decompressed; a compressed output (by\n"
       "--format or by the extension .jpg, .jfif, .orv) is compressed as 'orva compress' does.\n",
       "orva convert photo.tga photo.gif --width 50%",
       RunConvert,
       true,
       true},
      {"compress",
       "INPUT OUTPUT",
       "compress a TGA, PCX, GIF, TIFF or BMP file to JPEG (JFIF, JTIF or ORVA)",
       {{"format", 'f', true, "NAME",
         "container: jfif (default), orva1jfif, orva2jfif, jtif, orva1jtif, orva2jtf, orva"},
        {"quality", 'q', true, "Q",
         "Qfactor: 1 (best, largest file) to 255 (smallest), default 50; or with orva a "
         "preset: PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC"},
        kPalette,
        kNoClobber,
        kStrict,
        kOutputDir,
        kJobs,
        kVerbose,
        kHelp},
       kCompressDetails,
       "orva compress photo.tga photo.jpg --quality 25    (about cjpeg -quality 75)",
       RunCompress,
       false,
       true},
      {"decompress",
       "INPUT OUTPUT",
       "decompress an ORVA, JFIF or JTIF file to an image file",
       {{"to", 't', true, "KIND",
         "output: tga8, tga16, tga24, tga32, tif8, tif24, pcx, gif, bmp4, bmp8, bmp24, "
         "os2bmp4, os2bmp8, os2bmp24 (default: from the output's extension, at 24 bits)"},
        kNoClobber,
        kOutputDir,
        kJobs,
        kVerbose,
        kHelp},
       nullptr,
       "orva decompress photo.jpg photo.bmp --to bmp8",
       RunDecompress,
       false,
       false},
      {"flip",
       "INPUT OUTPUT",
       "turn an image upside down",
       {kImageFormat, kBits, kQuality, kNoClobber, kStrict, kOutputDir, kJobs, kVerbose, kHelp},
       nullptr,
       "orva flip in.tga out.tga",
       RunFlip,
       true,
       true},
      {"mirror",
       "INPUT OUTPUT",
       "mirror an image left to right",
       {kImageFormat, kBits, kQuality, kNoClobber, kStrict, kOutputDir, kJobs, kVerbose, kHelp},
       nullptr,
       "orva mirror in.pcx out.pcx",
       RunMirror,
       true,
       true},
      {"clear",
       "INPUT OUTPUT",
       "fill an image with zeros (same size and depth)",
       {kImageFormat, kBits, kNoClobber, kStrict, kOutputDir, kJobs, kVerbose, kHelp},
       nullptr,
       "orva clear in.bmp blank.bmp",
       RunClear,
       true,
       true},
      {"brightness",
       "INPUT OUTPUT",
       "make an image brighter or darker",
       {{"amount", 'a', true, "N", "change: 4 units per level, negative to darken (required)"},
        kImageFormat,
        kBits,
        kQuality,
        kNoClobber,
        kStrict,
        kOutputDir,
        kJobs,
        kVerbose,
        kHelp},
       nullptr,
       "orva brightness in.tga out.tga --amount 40",
       RunBrightness,
       true,
       true},
      {"resize",
       "INPUT OUTPUT",
       "resize an image",
       {kWidth, kHeight, kImageFormat, kBits, kQuality, kNoClobber, kStrict, kOutputDir, kJobs,
        kVerbose, kHelp},
       nullptr,
       "orva resize in.tga out.tga --width 640        (the height follows)",
       RunResize,
       true,
       true},
      {"rotate",
       "INPUT OUTPUT",
       "rotate an image counter-clockwise",
       {{"degrees", 'd', true, "N", "angle in degrees, counter-clockwise (required)"},
        {"grow", 'g', false, nullptr, "grow the image to hold the whole rotated picture"},
        kImageFormat,
        kBits,
        kQuality,
        kNoClobber,
        kStrict,
        kOutputDir,
        kJobs,
        kVerbose,
        kHelp},
       nullptr,
       "orva rotate in.tga out.tga --degrees 90 --grow",
       RunRotate,
       true,
       true},
      {"optimize",
       "INPUT OUTPUT",
       "reduce a 16, 24 or 32-bit image to its best 256 colours",
       {kImageFormat, kBits, kNoClobber, kStrict, kOutputDir, kJobs, kVerbose, kHelp},
       nullptr,
       "orva optimize photo.tga photo.gif",
       RunOptimize,
       true,
       false},
      {"view",
       "INPUT OUTPUT.png",
       "show a file on a virtual screen (the TARGA board or the VGA) and write what it shows as "
       "PNG",
       {{"screen", 'S', true, "SCREEN", "targa (default) or vga"},
        {"resolution", 'r', true, "N",
         "VGA: the largest resolution to use, 0 320x200, 1 640x400, 2 640x480 (default), "
         "3 800x600, 4 1024x768, 5 1024x1024"},
        {"width", 'W', true, "N", "shown width (default: the image's own)"},
        {"height", 'H', true, "N", "shown height (default: the image's own)"},
        {"x", 'x', true, "N", "left edge on the screen (default 0)"},
        {"y", 'y', true, "N",
         "bottom edge on the board, lines above the bottom of the VGA screen (default 0)"},
        kNoClobber,
        kOutputDir,
        kJobs,
        kVerbose,
        kHelp},
       "The file is shown as the menu's view items show it (22, 24, 26, 28 and 30 on the\n"
       "board, 23, 25, 27, 29 and 31 on the VGA), the screen's whole picture is written at its\n"
       "true size (512 x 480 for the board, the VGA mode's size) and, when standard output is a\n"
       "terminal, previewed there (see ORVA_PREVIEW).\n",
       "orva view photo.tga board.png",
       RunView,
       false,
       false},
  };
}

void PrintCommandHelp(const Command& command) {
  std::printf("Usage: orva %s [OPTIONS] %s\n", command.name, command.operands);
  // Commands without a run function write no output, so the batch form and the notes on "-" are
  // left out for them.
  if (command.run != nullptr)
    std::printf("       orva %s [OPTIONS] -o DIR INPUT...\n", command.name);
  std::printf("\n%s.\n", command.summary);
  if (command.run != nullptr) {
    std::printf(
        "'-' as INPUT reads standard input, as OUTPUT writes standard output (name the\n"
        "format with --format). An output is written under a temporary name and renamed\n"
        "into place only when the operation succeeded.\n");
  }
  std::printf("\nOptions:\n");
  for (const OptionSpec& option : command.options) {
    std::string left = "  ";
    // Four spaces stand in for "-x, ", so long names line up with or without a letter.
    left += option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    left += std::string("--") + option.name;
    if (option.takesValue) left += std::string(" ") + option.valueName;
    // The help text wrapped to 80 columns beside the option's name.
    std::string line;
    std::vector<std::string> lines;
    for (size_t at = 0; option.help[at] != '\0';) {
      size_t end = at;
      while (option.help[end] != '\0' && option.help[end] != ' ')
        ++end;
      std::string word(option.help + at, end - at);
      // 26 columns for the option, one space and 52 for the text make 79, which stays inside an
      // 80-column terminal. A single word longer than 52 is not split.
      if (!line.empty() && line.size() + 1 + word.size() > 52) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
      // Steps over one space; at the end of the text it stays on the terminator, which ends the
      // loop.
      at = option.help[end] == ' ' ? end + 1 : end;
    }
    // The last line is still pending when the loop ends and would be lost without this.
    lines.push_back(line);
    // An option too wide for its column gets a line to itself, and its text starts on the next
    // line with an empty left column.
    if (left.size() > 26) {
      std::printf("%s\n", left.c_str());
      left.clear();
    }
    for (const std::string& text : lines) {
      std::printf("%-26s %s\n", left.c_str(), text.c_str());
      // Only the first line of text stands beside the option; the following ones are indented.
      left.clear();
    }
  }
  if (command.details != nullptr) std::printf("\n%s", command.details);
  std::printf("\nExample:\n  %s\n", command.example);
}

void PrintHelp(const std::vector<Command>& commands) {
  std::printf(
      "Usage: orva COMMAND [OPTIONS] INPUT OUTPUT\n"
      "       orva COMMAND [OPTIONS] -o DIR [-j N] INPUT...\n\n"
      "The ORVA imaging toolkit from the command line: TGA, PCX, GIF, TIFF and BMP files, and\n"
      "baseline JPEG compression to ORVA, JFIF and JTIF files.\n\nCommands:\n");
  // The list is made from the same table that is searched for commands, so a new row shows up here
  // by itself.
  for (const Command& command : commands) {
    std::printf("  %-12s %s\n", command.name, command.summary);
  }
  std::printf(
      "\nOptions may come before or after the operands ('-q75', '-q 75', '--quality=75' and\n"
      "'--quality 75' are the same). 'orva COMMAND --help' describes each command.\n"
      "Quality: the Qfactor runs the other way to cjpeg's -quality: 1 is the best and largest\n"
      "file, 255 the smallest; the default is 50 (see 'orva compress --help').\n"
      "Exit status: 0 success, 1 an operation failed (with several inputs: any of them),\n"
      "2 a usage error.\n\n"
      "Examples:\n"
      "  orva info photo.tga\n"
      "  orva compress photo.tga photo.jpg --quality 25   (about cjpeg -quality 75)\n"
      "  orva convert photo.jpg photo.bmp\n"
      "  orva convert -o out --format bmp -j 4 *.tga *.pcx\n");
}

// The option arguments of `args` again, for the processes of a batch (not -o and -j).
std::vector<std::string> ChildArguments(const Command& command, const ParsedArgs& args,
                                        bool verbose) {
  // The command name leads, as each child parses these arguments just as RunOrva parsed the
  // user's.
  std::vector<std::string> out{command.name};
  for (const auto& [name, value] : args.values) {
    // A child that received --output-dir would start a batch again instead of handling its one
    // file.
    if (name == "output-dir" || name == "jobs") continue;
    // Name and value travel as one argument, so a value with spaces or a leading minus stays
    // attached: "--amount=-40". Short options come out in their long form, the key they are stored
    // under.
    out.push_back("--" + name + "=" + value);
  }
  for (const auto& [name, given] : args.flags) {
    // Verbose is held back here and added once below, because a "-v" given before the command is
    // not among these flags.
    if (given && name != "verbose") out.push_back("--" + name);
  }
  if (verbose) out.push_back("--verbose");
  return out;
}

std::string Stem(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // The folder is cut off first, so a dot in a folder name is not taken for an extension.
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // "scans/photo.old.tga" gives "photo.old", and a name like ".photo" is kept whole because its
  // only dot is the first character.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The extension of the outputs of a batch: from --format or --to, else the input's own for the
// commands that keep the format; "" when it cannot be told.
std::string BatchExtension(const Context& context, const std::string& input) {
  const Command& c = *context.command;
  if (std::string(c.name) == "decompress") {
    std::optional<std::string> to = context.args.Value("to");
    // A batch has no output name to read an extension from, so decompress needs --to; the empty
    // result becomes a usage error in RunMany.
    if (!to) return "";
    for (const Named& o : kOutputs) {
      if (LowerText(*to) == o.name) {
        Target t;
        // Several codes share one extension: tga8 and tga32 are both TGA files.
        t.image = FormatOfCode(o.value);
        return TargetExtension(t);
      }
    }
    return "";
  }
  if (std::optional<std::string> name = context.args.Value("format")) {
    Target t;
    // Follows the same order as ResolveTarget, image format before container, so that the
    // extension agrees with what the child will write.
    t.image = c.imageOutput ? FormatFromName(*name) : 0;
    t.container = t.image == 0 && c.compressedOutput ? ContainerFromName(*name) : -1;
    if (t.image == 0 && t.container < 0) return "";
    return TargetExtension(t);
  }
  // Matches the container RunCompress falls back on, so the children choose the same one from the
  // ".jpg" name.
  if (std::string(c.name) == "compress") return "jpg";
  if (std::string(c.name) == "convert") return "";
  if (std::string(c.name) == "view") return "png";
  // Flip, mirror and the other commands that keep the format end here. An input without an
  // extension gives "" and is refused.
  return PathExtension(input);
}

int RunMany(Context& context, const std::string& self) {
  // RunOrva comes here only when the option was given, so there is a value to read.
  const std::string dir = *context.args.Value("output-dir");
  long jobs = 1;
  int exitCode = kExitOk;
  if (!IntegerOption(context, "jobs", 1, 256, 1, &jobs, &exitCode)) return exitCode;
  // Makes a single level: for "a/b" the folder "a" has to exist already.
  if (!IsDirectory(dir) && ::mkdir(dir.c_str(), 0777) != 0) {
    return Fail(context, "cannot make the folder " + dir + ": " + std::strerror(errno));
  }
  // The full list is built and checked before the first process starts, so a usage error in the
  // last input leaves none of the others half done.
  std::vector<BatchJob> batch;
  for (const std::string& in : context.args.operands) {
    // Standard input has no name to derive an output from.
    if (in == "-") return Usage(context, "standard input ('-') cannot be one of several inputs");
    std::string ext = BatchExtension(context, in);
    if (ext.empty()) {
      return Usage(context,
                   std::string("with --output-dir, name the output format with ") +
                       (std::string(context.command->name) == "decompress" ? "--to" : "--format"));
    }
    std::string out = dir + "/" + Stem(in) + "." + ext;
    for (const BatchJob& earlier : batch) {
      // Stems can meet: photo.tga and photo.pcx with --format bmp both become photo.bmp in the
      // folder, and one would overwrite the other.
      if (earlier.out == out) {
        return Usage(context, earlier.in + " and " + in + " would both be written to " + out);
      }
    }
    batch.push_back({in, out});
  }
  int failed = RunBatch(self, ChildArguments(*context.command, context.args, context.verbose),
                        batch, static_cast<int>(jobs));
  // RunBatch counts a job as failed at most once, so this cannot drop below zero.
  const size_t done = batch.size() - static_cast<size_t>(failed);
  // The summary goes to standard error and is printed with or without --verbose.
  std::fprintf(stderr, "orva %s: %zu input%s: %zu written to %s, %d failed\n",
               context.command->name, batch.size(), batch.size() == 1 ? "" : "s", done, dir.c_str(),
               failed);
  return failed == 0 ? kExitOk : kExitFailed;
}

int RunOne(Context& context, const std::string& in, const std::string& out) {
  InputFile input;
  std::string error;
  // The input is opened before the output, so a missing file does not leave a temporary behind.
  if (!input.Begin(in, &error)) return Fail(context, error);
  OutputFile output;
  if (!output.Begin(out, context.args.Has("no-clobber"), &error)) return Fail(context, error);
  // The fields are filled by position: each file the toolkit works on is followed by the name used
  // in messages.
  Job job{input.Path(), in, output.Path(), out};
  int exitCode = context.command->run(context, job);
  if (exitCode != kExitOk) {
    // Whatever was written so far is dropped, and the name the user gave is not put in place.
    output.Abandon();
    return exitCode;
  }
  // The command has succeeded, but the run has not until the output is in place; a failure here
  // gives exit code 1.
  if (!output.Commit(&error)) return Fail(context, error);
  // With "-" as output this line would end up inside the image data.
  if (out != "-") Say(context, Shown(in) + " -> " + out);
  return kExitOk;
}

}  // namespace

int RunOrva(int argc, char** argv) {
  std::vector<Command> commands = Commands();
  // Read before the loop below moves argv, since argv[0] is then no longer the program's name.
  const std::string self = SelfExecutable(argv[0]);
  // "-v" may also come before the command.
  bool verboseFirst = false;
  while (argc >= 2 && (std::strcmp(argv[1], "-v") == 0 || std::strcmp(argv[1], "--verbose") == 0)) {
    // Remembered separately because the arguments are shifted and the parser never sees this flag.
    // After the shift the command is at argv[1] again, so "orva -v flip" reads like "orva flip".
    verboseFirst = true;
    ++argv;
    --argc;
  }
  if (argc < 2) {
    PrintHelp(commands);
    // Calling the tool without a command prints the help but counts as a usage error; asking for
    // help below gives 0.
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
    // The pointer stays valid because the table is not changed after this.
    if (name == c.name) command = &c;
  }
  if (command == nullptr) {
    std::fprintf(stderr, "orva: unknown command '%s'\nTry 'orva --help'.\n", name.c_str());
    return kExitUsage;
  }
  Context context{command, {}, false};
  std::string error;
  // Parsing starts at 2, behind the command name, and accepts only the options of this command.
  if (!ParseArgs(argc, argv, 2, command->options, &context.args, &error)) {
    return Usage(context, error);
  }
  // Comes before the operands are counted, so "orva flip --help" works without any files.
  if (context.args.Has("help")) {
    PrintCommandHelp(*command);
    return kExitOk;
  }
  context.verbose = verboseFirst || context.args.Has("verbose");
  const size_t n = context.args.operands.size();
  if (command->run == nullptr) {
    // Info takes as many files as it is given, but needs at least one.
    if (n < 1) return Usage(context, std::string("expects ") + command->operands);
  } else if (context.args.Value("output-dir")) {
    if (n < 1) return Usage(context, "expects one or more inputs with --output-dir");
    // Returns before the machine is set up: this process only starts the children, and each of
    // them does its own set-up.
    return RunMany(context, self);
  } else if (n != 2) {
    // One input and one output are required here; several inputs without a folder are refused
    // because the last would otherwise pass for an output.
    return Usage(context, std::string("expects ") + command->operands +
                              " (or several inputs with --output-dir DIR)");
  }
  // The virtual machine takes its settings, such as memory sizes, from the host before any toolkit
  // operation runs.
  ConfigureMachine(MachineConfigFromHost());
  InstallTempFileCleanup();
  // Installed before RunOne creates the first temporary output, so the clean-up is ready by the
  // time there is something to remove.
  InstallOutputCleanup();
  if (command->run == nullptr) return RunInfo(context);
  return RunOne(context, context.args.operands[0], context.args.operands[1]);
}
