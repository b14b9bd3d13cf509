// The menu program run as a user scripts it: a real process, keys on standard input, the
// transcript on standard output. Each case is a run of keys and the texts (messages, prompts,
// bells) that must and must not appear; every run must end with status 0 through the exit
// message and leave no temporary file behind.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/file_info.h"

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

using orva_test::ProcessResult;

namespace {

// ORVA_BIN_DIR has to reach this file from the build as a macro holding text, because the paths of
// both programs are put together from it before a test starts.
const std::string kMenu = std::string(ORVA_BIN_DIR) + "/menu";
const std::string kSamples = std::string(ORVA_BIN_DIR) + "/make_samples";
constexpr char kWarning[] = "TARGA board initialization error or TARGA not present!\n";
// Thirteen characters, so sizeof gives 14 with the closing zero. Menu subtracts that one before it
// compares the end of the transcript.
constexpr char kExit[] = "\nEXIT DEMO\n\n\n";
// The bell at the end is part of the text. A message printed without its \a therefore does not
// match, and the cases can tell a complaint that beeps from one that stays silent.
constexpr char kNoImage[] = "Error: No image in the BitMap allocated. Press any key to continue.\a";
constexpr char kWrong[] = "Wrong selection!  Press any key to continue.\a";

// Counts the places where `part` occurs. The search goes on one character after the last hit, so
// overlapping hits count too: "aa" is found twice in "aaa". The messages counted here do not
// overlap themselves, so for them the result is the number of times they were printed.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// True when the directory listing holds no name that ends in ".TMP" and none that begins with
// ".run". The comparison respects case, and a file called just ".TMP" is not taken for a temporary
// one, since the name has to be longer than four characters.
bool NoTemporaryFiles() {
  for (const std::string& name : orva_test::ListDirectory()) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0) return false;
    if (name.rfind(".run", 0) == 0) return false;
  }
  return true;
}

// One script and its verdict. The texts in `says` and `never` are looked up independently in the
// transcript, so their order in the list proves nothing; where order matters, two messages are
// joined into one text. `never` has a default, which lets a case leave it out.
struct Case {
  const char* name;
  std::string keys;
  std::vector<std::string> says;
  std::vector<std::string> never = {};
};

class MenuProgram : public testing::Test {
 protected:
  // Runs before each test and writes the sample pictures into "samples", the folder that the
  // scripted file names start with. The check is fatal, so a failed generator ends the test here
  // and its body does not run against missing files.
  void SetUp() override {
    ProcessResult made = orva_test::RunProgram(kSamples, {"samples"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  // Runs the menu with `keys` on a machine with a TARGA board or without one (then the keys
  // start with the one the start-up warning waits for) and checks the way out that every run
  // shares.
  ProcessResult Menu(const std::string& keys, bool board = true,
                     std::vector<std::string> environment = {}) {
    // `environment` is a copy, so the board setting added here does not show up in the caller's
    // list. A caller that starts the program without Menu has to add the setting itself.
    environment.push_back(board ? "ORVA_TARGA_BOARD=16" : "ORVA_TARGA_BOARD=none");
    ProcessResult r =
        orva_test::RunProgramWithInput(kMenu, {}, (board ? "" : "\n") + keys, environment);
    // These checks do not stop the test. A wrong status is reported together with both output
    // streams, and the checks after it still run.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_GE(r.out.size(), sizeof kExit - 1);
    // Compares the last thirteen characters only, so the exit message must be the very end of the
    // output: one more byte printed after it makes the run fail.
    EXPECT_EQ(r.out.substr(r.out.size() - (sizeof kExit - 1)), kExit) << r.out;
    EXPECT_TRUE(NoTemporaryFiles());
    // Compares two truth values, which tests both directions at once: the warning must appear
    // without a board and must be absent with one.
    EXPECT_EQ(r.out.find(kWarning) != std::string::npos, !board) << r.out;
    return r;
  }

  // Starts a new process for each case, so a BitMap loaded in one case is gone in the next. Files
  // are different: what a case writes stays in the working folder, and some tests read it after
  // this call. The checks are not fatal, so one failing case does not hide the following ones.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      ProcessResult r = Menu(c.keys);
      // The transcript also holds the echo of the typed answers, which is why an expected text may
      // contain an answer, such as "\n45\n".
      for (const std::string& part : c.says)
        EXPECT_NE(r.out.find(part), std::string::npos) << c.name << ": " << part << "\n" << r.out;
      for (const std::string& part : c.never)
        EXPECT_EQ(r.out.find(part), std::string::npos) << c.name << ": " << part << "\n" << r.out;
    }
  }
};

// Item 1, the file name, and an empty line that ends the pause after the message. Keys added
// behind it start at the menu again with a BitMap loaded. It is a plain array, so it must be
// wrapped in std::string before a literal can be added with +.
const char kLoadPattern[] = "1\nsamples/pattern-24.tga\n\n";
const std::string kLoaded =
    "samples/pattern-24.tga loaded to the BitMap. Press any key to continue.";

}  // namespace

TEST_F(MenuProgram, ScreenStartUpAndTheWayOut) {
  // No keys except the one for the warning, so the input ends while the menu waits for a
  // selection. Menu still demands status 0 and the exit message, which makes the end of input a
  // regular way out.
  ProcessResult r = Menu("", false);
  EXPECT_EQ(r.out.find("\x1b"), std::string::npos) << "no screen drawing in a script";
  // The 24 menu lines from the top, then the selection prompt on the bottom row.
  EXPECT_NE(r.out.find(" 1- Load TGA file to BitMap.             2- Save BitMap as TGA file.\n"
                       " 3- Load PCX file to BitMap."),
            std::string::npos);
  // The last menu row and the prompt are searched as one text, so nothing may be printed between
  // them.
  EXPECT_NE(r.out.find("50- Change BitMap brightness.           51- Capture VGA to BitMap.\n"
                       "Enter your selection, or 100 to exit: "),
            std::string::npos);
  // rfind with position 0 can match only at the start, so the warning must be the first output,
  // ahead of the menu.
  EXPECT_EQ(
      r.out.rfind(std::string(kWarning) + "Do not atempt to use any of the TARGA functions!\n\n"
                                          "Press any key to continue.\n\a",
                  0),
      0u)
      << r.out;
  ProcessResult hundred = Menu("100\n");
  EXPECT_EQ(hundred.out.rfind(" 1- Load TGA file", 0), 0u) << "with a board: no warning";
  // The echoed 100 ends its own line, and the empty line after it is the newline that opens the
  // exit message. Nothing else may come between the selection and the exit.
  EXPECT_NE(hundred.out.find("exit: \n100\n\nEXIT DEMO"), std::string::npos) << hundred.out;
}

TEST_F(MenuProgram, SelectionsAndAnswers) {
  // The full report for one sample file. The cases for blanks and for Backspace both expect it,
  // which proves that their edited answers came out as item 45 and as the right file name.
  std::string report =
      "File: samples/pattern-24.tga is a TGA file format\nWidth      = 320\nHeight     = 240\n"
      "Bits/Pixel = 24\n\n\nPress any key to continue.";
  // A wrong selection takes two newlines, one to enter it and one to end its pause. In "001009"
  // the sixth character is dropped, 00100 counts as 100 and the program leaves without a
  // complaint. Backspace is echoed as back, blank, back: "46\b5" becomes 45, and "tgx\bz\ba" goes
  // from tgx over tgz to tga. The save items in the no-image case must refuse before they ask for
  // an output name, otherwise the following keys would be taken as answers.
  RunCases({
      {"outside 1..51, 99, 100", "0\n\n52\n\n98\n\n101\n\nabc\n\n", {kWrong}},
      {"cut after the fifth character", "001009\n", {"\n00100\n"}, {kWrong}},
      {"spaces ignored", " 4 5\n samples/pattern-24.tga\n\n", {"\n45\n", report}},
      {"backspace", "46\b5\nsamples/pattern-24.tgx\bz\ba\n\n", {"46\b \b5\n", report}},
      {"no image yet",
       "2\n\n4\n\n6\n\n8\n\n10\n\n12\n\n14\n\n15\n\n16\n\n17\n\n21\n\n",
       {kNoImage},
       {"Output file name: "}},
      {"other no-image messages",
       "13\n\n18\n\n19\n\n",
       {"Error: No storage has been allocated for a BitMap. Press any key to continue.\a",
        "Error: No image in BitMap allocated. Press any key to continue.\a"}},
      {"brightness before any image", "50\n5\n\n", {"Change Intensity Successful!"}},
      {"load failures",
       "1\nmissing\n\n3\nmissing\n\n5\nmissing\n\n7\nmissing\n\n9\nmissing\n\n",
       {"Error: -10 loading TGA to BitMap. Press any key to continue.\a",
        "Error: -10 loading PCX to BitMap. Press any key to continue.\a",
        "Error: -10 loading GIF to the BitMap. Press any key to continue.\a",
        "Error: -10 loading TIF to the BitMap. Press any key to continue.\a",
        "Error: -10 loading BMP to the BitMap. Press any key to continue.\a"}},
      {"file report failures",
       "45\nmissing\n\n46\nmissing\n\n",
       {"Error: missing Unrecognized file format.  Press any key to continue.\a",
        "Error: missing Unknown file format.  Press any key to continue.\a"}},
      {"VGA settings refused",
       "48\n5\n\n49\n255\n\n",
       {"Error: Unknown VGA resolution 5. Press any key to continue.\a",
        "Error: 255 Unknown VGA memory size\n"}},
  });
  // RunCases only proves that a text appears at least once. This second run counts: 0, 52, 98, 101
  // and abc must give one complaint each, so five.
  ProcessResult wrong = Menu("0\n\n52\n\n98\n\n101\n\nabc\n\n");
  EXPECT_EQ(Count(wrong.out, kWrong), 5u);
  ProcessResult noImage = Menu("2\n\n4\n\n6\n\n8\n\n10\n\n12\n\n14\n\n15\n\n16\n\n17\n\n21\n\n");
  // One message for each of the eleven selected items. A smaller count means that an item accepted
  // the missing image or swallowed the keys of the next one.
  EXPECT_EQ(Count(noImage.out, kNoImage), 11u);
}

TEST_F(MenuProgram, ItemsWithOptionsAndQfactors) {
  // The texts here are matched byte for byte, with capitals, spelling and double blanks as the
  // program prints them. A changed message in the program needs the same change here.
  std::string comp =
      "Compress format 0 - ORVA, 1 - JFIF, 2 - JTIF, 3 - ORVA1JFIF, 4 - ORVA1JTIF,\n"
      "5 - ORVA2JFIF, 6 - ORVA2JTF: ";
  std::string pal = "Save VGA palette? 0 - No, 1 - YES: ";
  // An answer complete with its newline, ready to stand between an item number and an output name.
  const std::string in = "samples/pattern-24.tga\n";
  // The order of the questions is part of what is tested. Item 34 with format 0 asks for the
  // palette before it judges the Qfactor, so "0, 0, 1" shows the palette prompt and then the
  // error; item 12 judges the Qfactor first. Accepted Qfactors end at 255: 0, 256, -3 and xyz are
  // refused. In "file items", items 36, 38 and 40 write the JPG files that items 35, 37, 39 and 41
  // read later in the same run, so those keys cannot be reordered.
  RunCases({
      {"item 10 type 2",
       std::string(kLoadPattern) + "10\nout.bmp\n24\n2\nk\n\n",
       {kLoaded, "type 0 for (WINDOWS BMP), or 1 for (PM BMP): 2\n2 not a valid option\n"},
       {"2 not a valid option\a", "saved OK"}},
      {"item 17 on 8 bits",
       "1\nsamples/pattern-8.tga\n\n17\n\n",
       {"Cannot optimize a 8 bits/pixel BitMap. Press any key to continue.\a"}},
      {"preset qs with ORVA",
       "34\n" + in + "q.orv\n0\nqs\n0\n\n",
       {comp, "Qfactor 1 to 255 or ORVA defined PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC qs\n",
        pal, "File: samples/pattern-24.tga compressed to q.orv. Press any key to continue."}},
      {"preset qs with JFIF is refused by the compressor",
       "34\n" + in + "q.jpg\n1\nqs\n\n",
       {"Error: -21 compressing samples/pattern-24.tga. Press any key to continue.\a"},
       {pal}},
      {"bad Qfactors",
       "34\n" + in + "a.jpg\n1\n0\n\n34\n" + in + "b.jpg\n1\n256\n\n34\n" + in +
           "c.jpg\n1\n-3\n\n34\n" + in + "d.jpg\n1\nxyz\n\n",
       {"Error: Bad qfactor. Press any key to continue.\a"},
       {"compressed to"}},
      {"Qfactor 255",
       "34\n" + in + "e.jpg\n1\n255\n\n",
       {"File: samples/pattern-24.tga compressed to e.jpg. Press any key to continue."}},
      {"palette asked before the Qfactor is parsed",
       "34\n" + in + "f.orv\n0\n0\n1\n\n",
       {pal + "1\nError: Bad qfactor. Press any key to continue.\a"}},
      {"bad Qfactor without the bell",
       "36\nsamples/pattern-8.pcx\ng.jpg\n1\n0\n\n40\n"
       "samples/pattern-24.tif\nh.jpg\n1\n0\n\n42\n"
       "samples/pattern-24.bmp\ni.jpg\n1\n0\n\n",
       {"Error: Bad qfactor.\n", "Error: Bad qfactor. Press any key to continue.\n"},
       {"Error: Bad qfactor.\a", "continue.\a"}},
      {"item 42 asks again",
       "42\nsamples/pattern-24.bmp\nj.orv\n0\n50\n5\n1\n\n",
       {pal + "5\nSave VGA palette? te? 0 - No, 1 - YES: 1\n",
        "File: samples/pattern-24.bmp compressed to j.orv. Press any key to continue."}},
      {"item 12: palette only for ORVA and after a good Qfactor",
       std::string(kLoadPattern) +
           "12\nk.orv\n0\n0\n\n12\nl.jpg\n1\n50\n\n12\nm.orv\n0\n50\n7\n0\n\n",
       {"Bad qfactor. Press any key to continue.\a",
        "BitMap compressed. Press any key to continue.",
        pal + "7\n" + pal + "0\nBitMap compressed."},
       {"Error: Bad qfactor"}},
      {"BitMap items",
       std::string(kLoadPattern) + "14\n\n19\n5\n6\n\n15\n0\n0\n\n15\n-5\n10\n\n",
       {"Image reversed. Press any key to continue.\n",
        "Set BitMap position OK.  Press any key to continue.\n",
        "Error: -11 Resizing the BitMap. Press any key to continue.\a",
        "Error: -11 Alloctating a new bitmap for resizing. Press any key to continue.\a"}},
      {"file items",
       "36\nsamples/pattern-8.pcx\ns36.jpg\n1\n50\n\n38\nsamples/pattern.gif\n"
       "s38.jpg\n1\n50\n\n40\nsamples/pattern-24.tif\ns40.jpg\n1\n50\n\n"
       "35\ns36.jpg\nd35.tga\n2\n\n37\ns38.jpg\nd37.pcx\n\n39\ns40.jpg\nd39.gif\n\n"
       "41\ns40.jpg\nd41.tif\n8\n\n35\nmissing\nx\n2\n\n",
       {"File: samples/pattern-8.pcx compressed to s36.jpg. Press any key to continue.\n",
        "File: samples/pattern.gif compressed to s38.jpg. Press any key to continue.\n",
        "File samples/pattern-24.tif compressed to s40.jpg. Press any key to continue.\n",
        "File: s36.jpg Decompressed to d35.tga (TGA). Press any key to continue. \n",
        "s38.jpg Decompressed to d37.pcx (PCX). Press any key to continue. \n",
        "File: s40.jpg decompressed to d39.gif (GIF). Press any key to continue. \n",
        "File: s40.jpg Decompressed to d41.tif (TIF). Press any key to continue. \n",
        "Error: -9 Decompressing to TGA. Press any key to continue. \a"}},
      {"item 43 answers",
       "34\n" + in +
           "p.jpg\n1\n50\n\n43\np.jpg\no5.bmp\n5\n\n43\np.jpg\no6.bmp\n6\n\n"
           "43\np.jpg\no7.bmp\n7\nk\n\n",
       {"File: p.jpg decompressed to o5.bmp (BMP). Press any key to continue. ",
        "File: p.jpg decompressed to o6.bmp (BMP). Press any key to continue. ",
        "7 not a valid option\n"},
       {"7 not a valid option\a"}},
  });
  // Item 12 asked the palette question twice for m.orv (7 then 0) and never for k.orv or l.jpg.
  ProcessResult twelve = Menu(std::string(kLoadPattern) +
                              "12\nk.orv\n0\n0\n\n12\nl.jpg\n1\n50\n\n12\nm.orv\n0\n50\n7\n0\n\n");
  EXPECT_EQ(Count(twelve.out, pal), 2u) << twelve.out;
  // OS/2 bitmaps: a 12-byte BITMAPCOREHEADER at offset 14, bcBitCount at offset 24.
  for (auto [name, bits] : {std::pair{"o5.bmp", 8}, std::pair{"o6.bmp", 24}}) {
    // The files were written by the item 43 case in an earlier process and are still in the
    // working folder.
    std::vector<uint8_t> bytes = orva_test::ReadFile(name);
    // Fatal, because the indexes below would run past the end of a shorter file.
    ASSERT_GT(bytes.size(), 26u) << name;
    // Both header fields are wider than a byte and stored low byte first. The expected values 12,
    // 8 and 24 fit in the low byte, so one byte is enough to compare.
    EXPECT_EQ(bytes[14], 12) << name;
    EXPECT_EQ(bytes[24], bits) << name;
  }
  // An empty listing would let the loop below succeed without having looked at a single name.
  EXPECT_FALSE(orva_test::ListDirectory().empty());
  // Refused requests must not leave an output file: o7.bmp had an option that does not exist, and
  // a.jpg had Qfactor 0.
  for (const std::string& name : orva_test::ListDirectory()) {
    EXPECT_NE(name, "o7.bmp");
    EXPECT_NE(name, "a.jpg");
  }
}

TEST_F(MenuProgram, ConversionBitsTable) {
  // One refused conversion: the format answered in item 46, a bit depth this format does not take,
  // and the complaint expected for it. Formats 6 and 14 share the BMP message.
  struct Bits {
    int format;
    int bad;
    const char* message;
  } table[] = {
      {1, 24, "Error: PCX can only be 1, 4, or 8-Bits/pixel. Press any key to continue.\a"},
      {2, 4, "Error: GIF can only be 8-Bits/pixel. Press any key to continue.\a"},
      {3, 4, "Error: TIF can only be 1, 8, or 24-Bits/pixel. Press any key to continue.\a"},
      {4, 4, "Error: TGA can only be 8, 16, 24, or 32-Bits/pixel. Press any key to continue.\a"},
      {6, 16, "Error: BMP can only be 4, 8, or 24 Bits/pixel. Press any key to continue.\a"},
      {14, 1, "Error: BMP can only be 4, 8, or 24 Bits/pixel. Press any key to continue.\a"},
  };
  // The seven conversions are typed into a single process. Each refusal must therefore lead back
  // to the menu, or the next 46 would land in the wrong prompt.
  std::string keys;
  for (const Bits& b : table) {
    // Seven answers and a key for the pause. The first row becomes 46, the input file, "out",
    // format 1, size 0 and 0, depth 24, and an empty line. The depth is the last question, so the
    // size has to be answered even though the conversion fails.
    keys += "46\nsamples/pattern-24.tga\nout\n" + std::to_string(b.format) + "\n0\n0\n" +
            std::to_string(b.bad) + "\n\n";
  }
  // Format 5 is refused as soon as it is entered, so this script has no size and no depth; the
  // empty line ends the pause.
  keys += "46\nsamples/pattern-24.tga\nout\n5\n\n";
  ProcessResult r = Menu(keys);
  for (const Bits& b : table)
    EXPECT_NE(r.out.find(b.message), std::string::npos) << b.message;
  EXPECT_NE(r.out.find("Error: Unknown file format. Press any key to continue.\a"),
            std::string::npos);
  // The echoed format followed directly by the next prompt is what the transcript would hold if
  // the size were still asked.
  EXPECT_EQ(r.out.find("5\nNew width"), std::string::npos) << "no size prompts after format 5";
  // None of the seven conversions may report success.
  EXPECT_EQ(Count(r.out, "converted to"), 0u);
}

TEST_F(MenuProgram, BoardItems) {
  // The items that decompress to the screen ask for two numbers, the items that view a file ask
  // for four. A wrong number of zeros would shift the later keys into other prompts.
  const std::string pos2 = "0\n0\n";
  const std::string pos4 = "0\n0\n0\n0\n";
  // The file views ask for position and size before they open the file, so even "missing" needs
  // its four answers. In the last case item 22 puts a picture on the board, item 44 compresses the
  // screen into screen.jpg and item 32 shows that file, so the order is fixed. A missing picture
  // gives -10 when viewed and -9 when decompressed.
  RunCases({
      {"view the BitMap, no image", "20\n\n", {kNoImage}},
      {"view the BitMap",
       std::string(kLoadPattern) + "20\n\n",
       {"BitMap viewed to TARGA successfully.  Press any key to continue.\n"}},
      {"view files",
       "22\nsamples/pattern-24.tga\n" + pos4 + "\n24\nsamples/pattern-8.pcx\n" + pos4 +
           "\n26\nsamples/pattern.gif\n" + pos4 + "\n28\nsamples/pattern-24.tif\n" + pos4 +
           "\n30\nsamples/pattern-24.bmp\n" + pos4 + "\n",
       {"samples/pattern-24.tga successfully loaded to TARGA. Press any key to continue.\n",
        "samples/pattern-8.pcx successfully loaded to TARGA. Press any key to continue.\n",
        "samples/pattern.gif successfully loaded to TARGA. Press any key to continue.\n",
        "samples/pattern-24.tif successfully loaded to TARGA. Press any key to continue.\n",
        "Display height, or 0 for current Heigth in the file: 0\n"
        "samples/pattern-24.bmp successfully loaded to TARGA. Press any key to continue.\n"}},
      {"view failures",
       "22\nmissing\n" + pos4 + "\n24\nmissing\n" + pos4 + "\n26\nmissing\n" + pos4 +
           "\n28\nmissing\n" + pos4 + "\n30\nmissing\n" + pos4 + "\n",
       {"Error: -10 Viewing to the TARGA. Press any key to continue.\a",
        "Error: -10 viewing to the TARGA. Press any key to continue.\a",
        "Error: -10 viewing to TARGA. Press any key to continue.\a"}},
      {"the screen compressed and shown again",
       "22\nsamples/pattern-24.tga\n" + pos4 + "\n44\nscreen.jpg\n1\n20\n\n32\nscreen.jpg\n" +
           pos2 + "\n44\nbad.jpg\n1\n0\n\n32\nmissing\n" + pos2 + "\n99\n\n\n",
       {"File: screen.jpg TARGA screen compressed. Press any key to continue.\n",
        "Decompress screen.jpg to TARGA screen. Press any key to continue.\n",
        "Error: Bad qfactor. Press any key to continue.\a",
        "Error: -9 Decompressing to TARGA. Press any key to continue.\a", "\n99\n\nEXIT DEMO"}},
  });
}

TEST_F(MenuProgram, VgaItems) {
  const std::string pos4 = "0\n0\n0\n0\n";
  // The first case expects no particular text: the views count as successful when neither "Error"
  // nor a bell turns up. Items 23, 29 and 31 check the file before they ask for a position, so
  // their failures need no zeros, while items 25 and 27 ask first and need four. The capture case
  // shows a PCX, takes the screen into the BitMap and proves that it arrived by saving it with
  // item 2.
  RunCases({
      {"views",
       std::string(kLoadPattern) + "21\n0\n0\n\n23\nsamples/pattern-24.tga\n" + pos4 +
           "\n29\nsamples/pattern-24.tif\n" + pos4 + "\n31\nsamples/pattern-4-os2.bmp\n" + pos4 +
           "\n25\nsamples/pattern-8.pcx\n" + pos4 + "\n27\nsamples/pattern.gif\n" + pos4 +
           "\n34\nsamples/pattern-24.tga\nv.jpg\n1\n20\n\n33\nv.jpg\n0\n0\n\n",
       {},
       {"Error", "\a"}},
      {"the file checks of 23, 29 and 31",
       "23\nmissing\n\n23\nsamples/pattern-8.pcx\n\n29\nmissing\n\n29\nsamples/pattern-8.tga\n\n"
       "31\nmissing\n\n31\nsamples/pattern-24.tif\n\n",
       {"Error: missing not a supported file format. Press any key to continue.\a",
        "Error: samples/pattern-8.pcx invalid TGA file format. Press any key to continue.\a",
        "Error: samples/pattern-8.tga Invalid TIF file format. Press any key to continue.\a",
        "Error: missing Not a supported file format. Press any key to continue.\a",
        "Error: samples/pattern-24.tif invalid BMP file format. Press any key to continue.\a"},
       {"Starting X display position"}},
      {"view failures",
       "25\nmissing\n" + pos4 + "\n27\nmissing\n" + pos4 + "\n33\nmissing\n0\n0\n\n",
       {"Error: -10 viewing to VGA. Press any key to continue.\a",
        "Error: -10 viewing VGA. Press any key to continue.\a",
        "Decompressing to VGA. Press any key to continue.\a"}},
      {"capture",
       "51\nsamples/pattern-8.pcx\n" + pos4 + "\n2\ncaptured.tga\n8\n\n",
       {"Input PCX file name: samples/pattern-8.pcx\n",
        "captured.tga saved OK.  Press any key to continue."},
       {"Error"}},
      {"adapter report",
       "47\n\n",
       {"\n\nVIDEO TYPE =  SuperVGA with 512K or more memory\nWidth = 640, Height = 480\n\n"
        "Press any key to continue."}},
  });
  FileInfo info{};
  // Reads a file left behind by the capture case above. The result 1 is required before the fields
  // are looked at.
  ASSERT_EQ(GetFileInfo("screen.pcx", &info), 1) << "the capture wrote screen.pcx";
  EXPECT_EQ(info.Format, 1);
  EXPECT_EQ(info.BitsPerPixel, 8);

  // A plain VGA: a true-colour BitMap has too many colours, and the adapter reports itself.
  ProcessResult plain =
      Menu(std::string(kLoadPattern) + "21\n0\n0\n\n47\n\n", true, {"ORVA_VGA=vga"});
  // The advice, the pause text and the bell are searched as one piece, so the whole message has to
  // come out without a break.
  EXPECT_NE(plain.out.find("This is a 24 bit/pixel image containing more that 256 colors.\n"
                           "A VGA/SuperVGA card can only handle up to 256 colors.\n"
                           "To be able to view the image you must first optimize the BitMap.\n"
                           "This will find the best 256 colors to represent this image.\n\n\n"
                           "Press any key to continue.\a"),
            std::string::npos)
      << plain.out;
  // Printed by the 47 that follows the view in the same script, so the program must be back at the
  // menu after the refused picture.
  EXPECT_NE(
      plain.out.find("VIDEO TYPE = Standared VGA with 256K of memory\nWidth = 320, Height = 200"),
      std::string::npos);
  ProcessResult ega = Menu("47\n\n", true, {"ORVA_VGA=ega"});
  // The text stops after "Width = ", which leaves the size reported for an EGA open.
  EXPECT_NE(ega.out.find("\n\nVIDEO TYPE =  EGA\nWidth = "), std::string::npos) << ega.out;
}

TEST_F(MenuProgram, WithoutABoardTheBoardItemsOnlyComplain) {
  // Each board item gets only its number and one key for the pause. If an item asked a question
  // first, it would consume the next selection and the counts below would no longer fit.
  ProcessResult r = Menu("20\n\n22\n\n24\n\n26\n\n28\n\n30\n\n32\n\n44\n\n99\n\n\n", false);
  // The three messages differ in wording or in the number of blanks before "Press", so none is
  // counted as another. Together they give 5 + 1 + 2 = 8, one for each board item in the script.
  EXPECT_EQ(Count(r.out, "Error: TARGA board initialization.  Press any key to continue.\a"), 5u);
  EXPECT_EQ(Count(r.out, "Error: TARGA board initialization. Press any key to continue.\a"), 1u);
  EXPECT_EQ(Count(r.out, "Error: Cannot initialize TARGA board.  Press any key to continue.\a"),
            2u);
  EXPECT_EQ(r.out.find("file name"), std::string::npos) << "no prompt without the board";
  EXPECT_NE(r.out.find("\n99\n\nEXIT DEMO"), std::string::npos) << "99 runs and prints nothing";
}

TEST_F(MenuProgram, CtrlCEndsTheProgramAndRemovesItsTemporaryFiles) {
  // Without EMS and XMS the BitMap lives in a temporary file of the working folder.
  std::vector<std::string> diskOnly = {"ORVA_EMS_KB=0", "ORVA_XMS_KB=0"};
  // The input ends right after the load. Menu receives a copy of `diskOnly`, so the list still has
  // just its two memory settings afterwards.
  ProcessResult ended = Menu(kLoadPattern, true, diskOnly);
  EXPECT_NE(ended.out.find(kLoaded), std::string::npos) << ended.out;
  EXPECT_TRUE(NoTemporaryFiles()) << "the end of input frees the BitMap as 100 does";

  // The next run cannot use Menu, which insists on status 0 and the exit message, so the board
  // setting has to be added by hand.
  diskOnly.push_back("ORVA_TARGA_BOARD=16");
  // The byte 3 is what Ctrl-C sends. It follows the complete load script, so the BitMap and its
  // temporary file exist by the time the program reads it.
  ProcessResult broken =
      orva_test::RunProgramWithInput(kMenu, {}, std::string(kLoadPattern) + "\x03", diskOnly);
  // The runner reports -1 here instead of an exit status, since the process was ended by a signal.
  EXPECT_EQ(broken.exitCode, -1) << "ended by SIGINT";
  EXPECT_NE(broken.out.find(kLoaded), std::string::npos) << broken.out;
  EXPECT_EQ(broken.out.find("EXIT DEMO"), std::string::npos);
  // The exit message was not reached, so the temporary file must have been removed on the way out
  // through the interrupt.
  EXPECT_TRUE(NoTemporaryFiles());
}
