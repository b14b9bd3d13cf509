// Menu items that load, save and process the BitMap (1-19 and 50), and item 12 that compresses
// it.
#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "demo/menu.h"
#include "demo/menu_console.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/console.h"
#include "process/optimize.h"
#include "process/resize.h"
#include "process/rotate.h"
#include "process/whole_image.h"

namespace {

// Several items pass this text to NeedsImage, which prints it through "%s", so it is plain text
// and not a format string.
constexpr const char* kNoImage =
    "Error: No image in the BitMap allocated. Press any key to continue.";
// Used by the table loaders and by ResizeItem, so a resized image is allocated under the same
// storage choice as a loaded one.
constexpr uint16_t kMenuStorage = MEM_NOT_CONVENTIONAL;  // expanded, extended or disk storage

using Loader = int16_t (*)(const char*, BitMap*, int16_t, uint16_t, int16_t, int16_t);

// One menu number with its loader and its two messages. `loaded` is used as a format with one %s
// for the path, and `failed` with one %d for the status. They reach the print calls as run-time
// strings, so a new row must keep these conversions in step with the arguments in Load.
struct LoadItem {
  int16_t selection;
  Loader load;
  const char* loaded;
  const char* failed;
};
// RunImageItem searches this table before its switch, so a number listed here takes precedence
// over a case with the same number. Selection 5, for example, matches the third row and runs
// LoadGif.
constexpr LoadItem kLoadItems[] = {
    {1, LoadTga, "%s loaded to the BitMap. Press any key to continue.",
     "Error: %d loading TGA to BitMap. Press any key to continue."},
    {3, LoadPcx, "%s loaded to BitMap. Press any key to continue.",
     "Error: %d loading PCX to BitMap. Press any key to continue."},
    {5, LoadGif, "%s loaded to BitMap. Press any key to continue.",
     "Error: %d loading GIF to the BitMap. Press any key to continue."},
    {7, LoadTif, "%s loaded to BitMap. Press any key to continue.",
     "Error: %d loading TIF to the BitMap. Press any key to continue."},
    {9, LoadBmp, "%s loaded to BitMap. Press any key to continue.",
     "Error: %d loading BMP to the BitMap. Press any key to continue."},
};

// The old image is released before the file name is even asked. A failed load therefore leaves no
// image: imageLoaded stays 0, and the items that call NeedsImage refuse to run until another load
// succeeds.
void Load(MenuState* s, const LoadItem& item) {
  FreeFirst(s);
  AskText(s, "Input file name: ", s->InputPath);
  s->Result = item.load(s->InputPath, &s->WorkBitMap, LOAD_TO_BITMAP, kMenuStorage, 0, 0);
  if (s->Result == SUCCESS) {
    // Setting the flag hands the storage to the next FreeFirst. It is set on success alone, so a
    // failed load is not released a second time.
    s->imageLoaded = 1;
    MenuPrint(item.loaded, s->InputPath);
  } else {
    Fail(item.failed, s->Result);
  }
}

// Common ending of the save items. It reads s->Result, so the caller must store the status of the
// save there first; `failed` needs one %d for it.
void Saved(MenuState* s, const char* failed) {
  if (s->Result == SUCCESS) {
    MenuPrint("%s saved OK.  Press any key to continue.", s->OutputPath);
  } else {
    Fail(failed, s->Result);
  }
}

// The image check comes before the questions, so the user is not asked for a name and depth that
// cannot be used. The depth is passed on as typed, and the status from SaveTga decides which
// message Saved prints.
void SaveTgaItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t bits = AskInteger(s, "BitsPerPixel (8, 16, 24 or 32): ");
  s->Result = SaveTga(s->OutputPath, &s->WorkBitMap, bits);
  Saved(s, "Error: %d saving BitMap to TGA. Press any key to continue.");
}

void SavePcxItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t bits = AskInteger(s, "BitsPerPixel (1, 4, or 8): ");
  s->Result = SavePcx(s->OutputPath, &s->WorkBitMap, bits);
  Saved(s, "Error: %d saving BitMap to PCX. Press any key to continue.");
}

// No depth is asked: GIF pixels are palette indexes of at most 8 bits, so the depth is fixed at 8.
void SaveGifItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  AskText(s, "Output file name: ", s->OutputPath);
  s->Result = SaveGif(s->OutputPath, &s->WorkBitMap, 8);
  Saved(s, "Error: %d saving the BitMap to GIF. Press any key to continue.");
}

void SaveTifItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t bits = AskInteger(s, "BitsPerPixel (1, 8, or 24): ");
  s->Result = SaveTif(s->OutputPath, &s->WorkBitMap, bits);
  Saved(s, "Error: %d saving the BitMap to TIF. Press any key to continue.");
}

void SaveBmpItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t bits = AskInteger(s, "BitsPerPixel (4, 8, or 24): ");
  int16_t type = AskInteger(s, "type 0 for (WINDOWS BMP), or 1 for (PM BMP): ");
  // An unknown type ends the item before SaveBmp is called, so no file is written and s->Result
  // keeps the value of an earlier item.
  if (type != 0 && type != 1) {
    MenuPrint("%d not a valid option", type);
    DosReadKeyNoEcho();
    return;
  }
  // The menu counts the two BMP kinds from 0 and SaveBmp is given them from 1: answer 0 becomes 1,
  // answer 1 becomes 2.
  s->Result = SaveBmp(s->OutputPath, &s->WorkBitMap, bits, type == 0 ? 1 : 2);
  Saved(s, "Error: %d saving the BitMap to BMP. Press any key to continue.");
}

void DecompressItem(MenuState* s) {
  FreeFirst(s);
  AskText(s, "Input file name: ", s->InputPath);
  // The descriptor is reset to zero size and depth before decoding. This must follow FreeFirst,
  // which still needs the old descriptor to release the old storage.
  InitBitMap(&s->WorkBitMap, 0, 0, 0);
  s->Result = DecompressToBitMap(s->InputPath, &s->WorkBitMap, 3);
  if (s->Result == SUCCESS) {
    s->imageLoaded = 1;
    MenuPrint("Image decompressed to a BitMap. Press any key to continue.");
  } else {
    Fail("Error: %d Decompressing to the BitMap. Press any key to continue.", s->Result);
  }
}

// The compress format (COMP) with its Qfactor text; the palette question (PAL) is separate.
int16_t AskCompressFormat(MenuState* s) {
  // The question takes two lines: this one is printed directly, and the second serves as the
  // prompt of AskInteger.
  MenuPrint("Compress format 0 - ORVA, 1 - JFIF, 2 - JTIF, 3 - ORVA1JFIF, 4 - ORVA1JTIF,\n");
  int16_t format = AskInteger(s, "5 - ORVA2JFIF, 6 - ORVA2JTF: ");
  // Read as text because the answer may be a name such as PQ1 as well as a number; CompressItem
  // turns it into a value with ParseQfactor.
  AskText(s, "Qfactor 1 to 255 or ORVA defined PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC ",
          s->QfactorText);
  return format;
}

// Collects the output name, format and quality, then compresses WorkBitMap to the file. The image
// itself stays loaded, so it can be compressed again with other settings.
void CompressItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  AskText(s, "Output file name: ", s->OutputPath);
  int16_t format = AskCompressFormat(s);
  // ParseQfactor reports a bad text through its return value, so ERR_QFACTOR has to be tested
  // before the number is used as a quality.
  int16_t qfactor = ParseQfactor(s->QfactorText);
  if (qfactor == ERR_QFACTOR) {
    Fail("Bad qfactor. Press any key to continue.");
    return;
  }
  int16_t savePalette = 0;
  // The palette question applies to format 0 alone; for the other formats savePalette stays 0. The
  // loop repeats the question until the answer is 0 or 1, so an answer of 2 asks again.
  if (format == 0) {
    do {
      savePalette = AskInteger(s, "Save VGA palette? 0 - No, 1 - YES: ");
    } while (savePalette != 0 && savePalette != 1);
  }
  s->Result = CompressBitMap(&s->WorkBitMap, s->OutputPath, format, qfactor, savePalette);
  if (s->Result == SUCCESS) {
    MenuPrint("BitMap compressed. Press any key to continue.");
  } else {
    Fail("Error: %d compressing the BitMap. Press any key to continue.", s->Result);
  }
}

void FlipItem(MenuState* s) {
  if (!NeedsImage(s,
                  "Error: No storage has been allocated for a BitMap. Press any key to "
                  "continue.")) {
    return;
  }
  // Flipping works on WorkBitMap itself, with no second descriptor, so there is no storage to hand
  // over afterwards as there is in ResizeItem.
  s->Result = FlipBitMap(&s->WorkBitMap);
  if (s->Result == SUCCESS) {
    MenuPrint("Image fliped. Press any key to continue.");
  } else {
    Fail("Error: %d could not flip image. Press any key to continue.", s->Result);
  }
}

void ReverseItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  s->Result = ReverseBitMap(&s->WorkBitMap);
  if (s->Result == SUCCESS) {
    MenuPrint("Image reversed. Press any key to continue.");
  } else {
    Fail("Error: %d Reversing the image. Press any key to continue.", s->Result);
  }
}

// Builds the resized image in NewBitMap, then makes it the working image. WorkBitMap is left alone
// until the resize has succeeded, so a failure at either earlier step keeps the old image usable.
void ResizeItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  int16_t width = AskInteger(s, "New BitMap width: ");
  int16_t height = AskInteger(s, "New BitMap height: ");
  // The depth is copied from the source, as the user chooses just the width and height.
  InitBitMap(&s->NewBitMap, width, height, s->WorkBitMap.BitsPerPixel);
  s->Result = AllocateBitMap(&s->NewBitMap, kMenuStorage);
  if (s->Result != SUCCESS) {
    Fail("Error: %d Alloctating a new bitmap for resizing. Press any key to continue.", s->Result);
    return;
  }
  s->Result = ResizeBitMap(&s->WorkBitMap, &s->NewBitMap);
  if (s->Result != SUCCESS) {
    FreeBitMap(&s->NewBitMap);  // the new storage is not kept: it would be lost
    Fail("Error: %d Resizing the BitMap. Press any key to continue.", s->Result);
    return;
  }
  // The old storage must be released before its descriptor is overwritten, or nothing would refer
  // to it any more. NewBitMap is not freed after the copy: its storage now belongs to WorkBitMap,
  // and imageLoaded is still 1 so that FreeFirst will release it later.
  FreeBitMap(&s->WorkBitMap);
  CopyBitMapDescriptor(&s->WorkBitMap, &s->NewBitMap);
  MenuPrint("BitMap resized in NewBitMap.");
}

void RotateItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  int16_t degrees = AskInteger(s, "Rotate by (degrees):");
  int16_t resize = AskInteger(s, "Resize? (0=No, 1=Yes):");
  // The rotation is given WorkBitMap alone, so the swap of descriptors used for resizing is not
  // needed here. Both answers are passed on as typed.
  RotateBitMap(&s->WorkBitMap, degrees, resize);
  MenuPrint("Bitmap Rotated! Press any key to continue.\n");
}

void OptimizeItem(MenuState* s) {
  if (!NeedsImage(s, kNoImage)) return;
  // Images below 16 bits are refused because they already fit in 256 colours: 8 bits give 2^8 =
  // 256 values. Depths of 16 and above go on to the colour reduction.
  if (s->WorkBitMap.BitsPerPixel < 16) {
    Fail("Cannot optimize a %d bits/pixel BitMap. Press any key to continue.",
         s->WorkBitMap.BitsPerPixel);
    return;
  }
  // The reduced image is built in NewBitMap, and 256 is the number of colours that the VGA
  // messages give as the limit of the card.
  s->Result = OptimizeBitMap(&s->WorkBitMap, &s->NewBitMap, 0, 256);
  if (s->Result != SUCCESS) {
    Fail("Error: %d Optimizing the BitMap.  Press any key to continue.", s->Result);
    return;
  }
  // Same handover as in ResizeItem: release the old storage first, then let WorkBitMap take over
  // the new one.
  FreeBitMap(&s->WorkBitMap);
  CopyBitMapDescriptor(&s->WorkBitMap, &s->NewBitMap);
  MenuPrint("Bitmap optimized.  Press any key to continue.");
}

// Clearing changes the contents but does not release the image. imageLoaded stays 1, so the
// cleared BitMap can still be viewed or saved.
void ClearItem(MenuState* s) {
  if (!NeedsImage(s, "Error: No image in BitMap allocated. Press any key to continue.")) return;
  s->Result = ClearBitMap(&s->WorkBitMap);
  if (s->Result == SUCCESS) {
    MenuPrint("BitMap cleared and filled with zeros OK. Press any key to continue.");
  } else {
    Fail("Error: %d Clearing the BitMap. Press any key to continue.", s->Result);
  }
}

void PositionItem(MenuState* s) {
  if (!NeedsImage(s, "Error: No image in BitMap allocated. Press any key to continue.")) return;
  // The answers are read in separate statements because C++ does not fix the order in which call
  // arguments are evaluated; with both calls inside SetBitMapPosition, Y could be asked before X.
  int16_t x = AskInteger(s, "New BitMap X position: ");
  int16_t y = AskInteger(s, "New BitMap Y position: ");
  SetBitMapPosition(&s->WorkBitMap, x, y);
  MenuPrint("Set BitMap position OK.  Press any key to continue.");
}

void IntensityItem(MenuState* s) {
  int16_t amount = AskInteger(s, "Increase/Decrease Intensity by: ");
  ChangeBitMapIntensity(&s->WorkBitMap, amount);
  MenuPrint("Change Intensity Successful!");
}

}  // namespace

// Returns true when the number belongs to this group, even if the item then failed or was refused.
// False means "not mine", and RunSelection goes on to the next group.
bool RunImageItem(MenuState* s, int16_t selection) {
  for (const LoadItem& item : kLoadItems) {
    if (item.selection != selection) continue;
    Load(s, item);
    return true;
  }
  switch (selection) {
    case 2:
      SaveTgaItem(s);
      return true;
    case 4:
      SavePcxItem(s);
      return true;
    case 6:
      SaveGifItem(s);
      return true;
    case 8:
      SaveTifItem(s);
      return true;
    case 10:
      SaveBmpItem(s);
      return true;
    case 11:
      DecompressItem(s);
      return true;
    case 12:
      CompressItem(s);
      return true;
    case 13:
      FlipItem(s);
      return true;
    case 14:
      ReverseItem(s);
      return true;
    case 15:
      ResizeItem(s);
      return true;
    case 16:
      RotateItem(s);
      return true;
    case 17:
      OptimizeItem(s);
      return true;
    case 18:
      ClearItem(s);
      return true;
    case 19:
      PositionItem(s);
      return true;
    case 50:
      IntensityItem(s);
      return true;
    default:
      return false;
  }
}
