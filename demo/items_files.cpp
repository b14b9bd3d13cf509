// Menu items that work on files without touching the BitMap: compressing image files (34, 36,
// 38, 40, 42), decompressing to image files (35, 37, 39, 41, 43), the file report (45) and the
// conversion (46).
#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/status.h"
#include "demo/menu.h"
#include "demo/menu_console.h"
#include "formats/convert.h"
#include "formats/file_info.h"
#include "platform/console.h"

namespace {

using FileCompressor = int16_t (*)(const char*, const char*, int16_t, int16_t, int16_t);

// The compress items run the same dialogue in CompressFile and differ in the function called and
// in the wording, so a change to one item's text belongs in its table row and a change to the
// questions affects all five.
struct CompressItem {
  int16_t selection;
  FileCompressor compress;
  // Used as a printf format with two strings, the input path first and the output path second; a
  // new text must keep both %s in that order.
  const char* compressed;
  const char* badQfactor;
  bool badQfactorBell;
  // Shown from the second asking on; the first question uses kPalettePrompt whatever the item.
  const char* repeatedPalettePrompt;
};
constexpr const char* kPalettePrompt = "Save VGA palette? 0 - No, 1 - YES: ";
constexpr const char* kBadQfactor = "Error: Bad qfactor. Press any key to continue.";
constexpr const char* kCompressed = "File: %s compressed to %s. Press any key to continue.";
// RunFileItem searches by selection, so the row order is free, but a number must occur once across
// both tables and its switch: the first match wins, and this table is searched first.
constexpr CompressItem kCompressItems[] = {
    {34, CompressTgaFile, kCompressed, kBadQfactor, true, kPalettePrompt},
    {36, CompressPcxFile, kCompressed, "Error: Bad qfactor.", false, kPalettePrompt},
    {38, CompressGifFile, kCompressed, kBadQfactor, true, kPalettePrompt},
    {40, CompressTifFile, "File %s compressed to %s. Press any key to continue.", kBadQfactor,
     false, kPalettePrompt},
    {42, CompressBmpFile, kCompressed, kBadQfactor, false,
     "Save VGA palette? te? 0 - No, 1 - YES: "},
};

// The two texts take different arguments: decompressed gets the input and output paths, failed
// gets the status alone as %d.
struct DecompressItem {
  int16_t selection;
  int16_t (*decompress)(const char*, const char*, int16_t);
  const char* formatPrompt;  // null: the fixed code
  // Read when formatPrompt is null; in rows with a prompt the 0 is a filler that DecompressFile
  // ignores.
  int16_t code;
  const char* decompressed;
  const char* failed;
};
// In rows with a prompt, the number typed is itself the code handed to decompress, for example 7
// for TIF8. Item 43 has its own function because its answers must first be translated through
// kBmpCodes.
constexpr DecompressItem kDecompressItems[] = {
    {35, DecompressToTga, "Output format 0 - TGA8, 1 - TGA16, 2 - TGA24, 3 - TGA32: ", 0,
     "File: %s Decompressed to %s (TGA). Press any key to continue. ",
     "Error: %d Decompressing to TGA. Press any key to continue. "},
    {37, DecompressToPcx, nullptr, DECOMPRESS_PCX,
     "%s Decompressed to %s (PCX). Press any key to continue. ",
     "Error: %d Decompressing to PCX. Press any key to continue. "},
    {39, DecompressToGif, nullptr, DECOMPRESS_GIF,
     "File: %s decompressed to %s (GIF). Press any key to continue. ",
     "Error: %d Decompressing to GIF. Press any key to continue. "},
    {41, DecompressToTif, "Output format 7 - TIF8, 8 - TIF24: ", 0,
     "File: %s Decompressed to %s (TIF). Press any key to continue. ",
     "Error: %d Decompressiing to TIF. Press any key to continue. "},
};

// Item 43's answers 1..6 and the DecompressToBmp codes they stand for.
constexpr int16_t kBmpCodes[] = {DECOMPRESS_BMP4,     DECOMPRESS_BMP8,     DECOMPRESS_BMP24,
                                 DECOMPRESS_OS2_BMP4, DECOMPRESS_OS2_BMP8, DECOMPRESS_OS2_BMP24};

// Asks everything before any work starts, then leaves the compressor's status in s->Result. A bad
// qfactor returns early, so the compressor is not called and s->Result keeps its earlier value.
void CompressFile(MenuState* s, const CompressItem& item) {
  AskText(s, "Input file name: ", s->InputPath);
  AskText(s, "Output file name: ", s->OutputPath);
  MenuPrint("Compress format 0 - ORVA, 1 - JFIF, 2 - JTIF, 3 - ORVA1JFIF, 4 - ORVA1JTIF,\n");
  int16_t format = AskInteger(s, "5 - ORVA2JFIF, 6 - ORVA2JTF: ");
  AskText(s, "Qfactor 1 to 255 or ORVA defined PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC ",
          s->QfactorText);
  // The palette question belongs to format 0; other formats pass this 0 on to the compressor.
  int16_t savePalette = 0;
  if (format == 0) {
    savePalette = AskInteger(s, kPalettePrompt);
    // Repeats until the answer is exactly 0 or 1, so a typed 2 asks again.
    while (savePalette != 0 && savePalette != 1)
      savePalette = AskInteger(s, item.repeatedPalettePrompt);
  }
  // The text is parsed after the palette question, so a bad qfactor is reported only once that has
  // been answered.
  int16_t qfactor = ParseQfactor(s->QfactorText);
  if (qfactor == ERR_QFACTOR) {
    MenuPrint("%s", item.badQfactor);
    if (item.badQfactorBell) MenuBell();
    return;
  }
  s->Result = item.compress(s->InputPath, s->OutputPath, format, qfactor, savePalette);
  if (s->Result == SUCCESS) {
    MenuPrint(item.compressed, s->InputPath, s->OutputPath);
  } else {
    Fail("Error: %d compressing %s. Press any key to continue.", s->Result, s->InputPath);
  }
}

void DecompressFile(MenuState* s, const DecompressItem& item) {
  AskText(s, "Input file name: ", s->InputPath);
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t code = item.formatPrompt != nullptr ? AskInteger(s, item.formatPrompt) : item.code;
  s->Result = item.decompress(s->InputPath, s->OutputPath, code);
  if (s->Result == SUCCESS) {
    MenuPrint(item.decompressed, s->InputPath, s->OutputPath);
  } else {
    Fail(item.failed, s->Result);
  }
}

// Takes a menu answer instead of a code, so it checks the range and translates before it calls
// DecompressToBmp.
void DecompressToBmpItem(MenuState* s) {
  AskText(s, "Input file name: ", s->InputPath);
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t answer =
      AskInteger(s, "Output format 1 -BMP4, 2 -BMP8, 3 -BMP24, 4 -PM4, 5 -PM8, 6 -PM24: ");
  // Protects the table lookup below: 0 would index element -1 and 7 would index element 6 of a
  // six-element table. This exit waits for a key itself, as its message does not ask for one, and
  // leaves s->Result unchanged.
  if (answer < 1 || answer > 6) {
    MenuPrint("%d not a valid option", answer);
    DosReadKeyNoEcho();
    return;
  }
  // Answers count from 1 and the table from 0: answer 4 reads kBmpCodes[3], which is
  // DECOMPRESS_OS2_BMP4.
  s->Result = DecompressToBmp(s->InputPath, s->OutputPath, kBmpCodes[answer - 1]);
  if (s->Result == SUCCESS) {
    MenuPrint("File: %s decompressed to %s (BMP). Press any key to continue. ", s->InputPath,
              s->OutputPath);
  } else {
    Fail("Error: %d Decompressing to BMP. Press any key to continue. ", s->Result);
  }
}

// Returns a printf format with one %s for the path, or null for a code without a text; callers
// must test for null before printing.
const char* FormatLine(uint8_t format) {
  switch (format) {
    case 1:
      return "File: %s is a PCX file format\n";
    case 2:
      return "File: %s is a GIF file format\n";
    case 3:
      return "File: %s is a TIF file format\n";
    case 4:
      return "File: %s is a TGA file format\n";
    case 5:
      return "File: %s is a ORVA compressed file format\n";
    case 6:
      return "File: %s is a Windows BMP file format\n";
    case 14:
      return "File: %s is an OS2 BMP file format\n";
    case 10:
      return "File: %s is a JPEG File Interchange Format (JFIF)\n";
    case 11:
      return "File: %s is a JPEG TIF file format (JTIF)\n";
    default:
      return nullptr;
  }
}

void FileInfoItem(MenuState* s) {
  AskText(s, "Input file name: ", s->InputPath);
  s->Result = GetFileInfo(s->InputPath, &s->Info);
  if (s->Result != SUCCESS) {
    Fail("Error: %s Unrecognized file format.  Press any key to continue.", s->InputPath);
    return;
  }
  // Cleared after the file has been recognised, so a failure leaves the question and the typed
  // name on the screen.
  ClearTextScreen(s);
  const char* line = FormatLine(s->Info.Format);
  // Without a line the dimensions are skipped too, and just the closing prompt appears.
  if (line != nullptr) {
    MenuPrint(line, s->InputPath);
    MenuPrint("Width      = %d\n", s->Info.Width);
    MenuPrint("Height     = %d\n", s->Info.Height);
    MenuPrint("Bits/Pixel = %d\n", s->Info.BitsPerPixel);
  }
  MenuPrint("\n\nPress any key to continue.");
}

// The bits-per-pixel message of an output format when `bits` does not suit it, else null.
const char* BitsRefused(int16_t format, int16_t bits) {
  // Expects a format already checked by the caller, because the default branch judges any other
  // code by the BMP depths; code 5 with 8 bits would be accepted here.
  switch (format) {
    case 1:
      if (bits == 1 || bits == 4 || bits == 8) return nullptr;
      return "Error: PCX can only be 1, 4, or 8-Bits/pixel. Press any key to continue.";
    case 2:
      if (bits == 8) return nullptr;
      return "Error: GIF can only be 8-Bits/pixel. Press any key to continue.";
    case 3:
      if (bits == 1 || bits == 8 || bits == 24) return nullptr;
      return "Error: TIF can only be 1, 8, or 24-Bits/pixel. Press any key to continue.";
    case 4:
      if (bits == 8 || bits == 16 || bits == 24 || bits == 32) return nullptr;
      return "Error: TGA can only be 8, 16, 24, or 32-Bits/pixel. Press any key to continue.";
    default:  // 6 and 14, the BMP kinds
      if (bits == 4 || bits == 8 || bits == 24) return nullptr;
      return "Error: BMP can only be 4, 8, or 24 Bits/pixel. Press any key to continue.";
  }
}

// Each answer is checked before the conversion starts, and the source format comes from
// GetFileInfo, not from the user.
void ConvertItem(MenuState* s) {
  AskText(s, "Input file name: ", s->InputPath);
  if (GetFileInfo(s->InputPath, &s->Info) != SUCCESS) {
    Fail("Error: %s Unknown file format.  Press any key to continue.", s->InputPath);
    return;
  }
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t format = AskInteger(
      s, "Output file format 1 -PCX, 2 -GIF, 3 -TIF, 4 -TGA, 6 -Windows BMP, 14 -OS2 BMP : ");
  // Must come before BitsRefused, which cannot reject an unknown format. Codes such as 5 and 10,
  // which FormatLine can name for an input, are refused as outputs.
  if (format != 1 && format != 2 && format != 3 && format != 4 && format != 6 && format != 14) {
    Fail("Error: Unknown file format. Press any key to continue.");
    return;
  }
  int16_t width = AskInteger(s, "New width or 0 for same as original: ");
  int16_t height = AskInteger(s, "New height or 0 for same as original: ");
  int16_t bits = AskInteger(s, "BitsPerPixel: ");
  // Depth has no "same as original" answer: 0 is refused for every format. Format 2 with 24 bits
  // is also refused, while format 3 accepts 24.
  const char* refused = BitsRefused(format, bits);
  if (refused != nullptr) {
    Fail("%s", refused);
    return;
  }
  // Width and height are passed as typed, including the 0 that stands for the original size.
  s->Result = ConvertFile(s->InputPath, s->Info.Format, s->OutputPath, format, width, height, bits);
  if (s->Result == SUCCESS) {
    MenuPrint("File: %s converted to %s successfully.", s->InputPath, s->OutputPath);
  } else {
    Fail("Error: %d File convert. Press any key to continue.", s->Result);
  }
}

}  // namespace

// True means that the selection belongs to this group, even when the operation failed; where a
// codec or converter ran, its outcome is in s->Result.
bool RunFileItem(MenuState* s, int16_t selection) {
  for (const CompressItem& item : kCompressItems) {
    if (item.selection != selection) continue;
    CompressFile(s, item);
    return true;
  }
  for (const DecompressItem& item : kDecompressItems) {
    if (item.selection != selection) continue;
    DecompressFile(s, item);
    return true;
  }
  switch (selection) {
    case 43:
      DecompressToBmpItem(s);
      return true;
    case 45:
      FileInfoItem(s);
      return true;
    case 46:
      ConvertItem(s);
      return true;
    // Reached by numbers in neither table nor the cases above, such as 44; false tells the caller
    // that nothing was asked or run.
    default:
      return false;
  }
}
