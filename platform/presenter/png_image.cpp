// PNG reading and writing with libpng's sequential interface.
//
// libpng reports errors by longjmp back to the setjmp of the running call. The functions that
// call setjmp hold only plain pointers and values, so that the jump skips no destructor; the
// vectors they fill belong to the caller and stay valid whatever happens.
#include "platform/presenter/png_image.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// Converts between PNG files and PngImage through libpng, with this buffer carrying the error text
// out of a failed call. ReadPng checks the signature, then ReadWithLibpng sets up transforms,
// checks the resulting sizes and fills the rows. Writing validates the image first, then
// WritePngStream encodes it, and WritePng wraps that in a temporary file and a rename. OnError
// jumps back to the setjmp of the running read or write, which frees the libpng structs and
// returns false.
struct Failure {
  char message[200];
};

// libpng requires that an error handler does not return. The text is copied into the caller's
// Failure, cut to 199 characters if longer, so that it outlives the png struct destroyed after the
// jump.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing its warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

void SetMessage(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

// The layout a PNG colour type reads into, and the transforms that bring it there.
PngLayout PrepareRead(png_structp png, png_infop info, PngReadNotes* notes, int* passes) {
  // Both values describe the file as stored, before the transforms requested below, so the depth
  // tests see the original 1, 2, 4, 8 or 16 bits.
  int colourType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  if (depth == 16) {
    png_set_strip_16(png);
    notes->Reduced16 = true;
  }
  // Transparency in a tRNS chunk needs no strip call: it is not expanded to an alpha channel here,
  // so the rows carry no extra samples.
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) notes->DroppedAlpha = true;
  if ((colourType & PNG_COLOR_MASK_ALPHA) != 0) {
    png_set_strip_alpha(png);
    notes->DroppedAlpha = true;
  }
  *passes = png_set_interlace_handling(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    // Packing gives each index its own byte without scaling, so index 3 of a 2-bit picture stays 3
    // and still points at its palette entry.
    if (depth < 8) png_set_packing(png);
    return PngLayout::Palette;
  }
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
    // Grey samples are scaled as well as widened: the 2-bit value 3 becomes 255, so white stays
    // white.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    return PngLayout::Grey;
  }
  return PngLayout::Rgb;
}

bool CopyPalette(png_structp png, png_infop info, PngImage* image) {
  png_colorp entries = nullptr;
  int count = 0;
  // The entries belong to libpng's info struct, which is destroyed after reading, hence the copy
  // into the image.
  if (png_get_PLTE(png, info, &entries, &count) == 0 || count < 1 || count > 256) return false;
  image->Palette.resize(static_cast<size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    image->Palette[i * 3 + 0] = entries[i].red;
    image->Palette[i * 3 + 1] = entries[i].green;
    image->Palette[i * 3 + 2] = entries[i].blue;
  }
  return true;
}

// Reads the whole file into `image`; false with the message in `failure`.
bool ReadWithLibpng(std::FILE* file, PngImage* image, PngReadNotes* notes, Failure* failure) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Errors raised by the libpng calls below land here a second time with a nonzero result, so this
  // one branch releases the structs for them.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The limits must be in place before png_read_info, which checks the header against them.
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  png_init_io(png, file);
  png_read_info(png, info);
  int passes = 1;
  image->Layout = PrepareRead(png, info, notes, &passes);
  // Applies the requested transforms to the info struct. The row size and depth checked below
  // describe the converted rows only after this call.
  png_read_update_info(png, info);
  image->Width = static_cast<int32_t>(png_get_image_width(png, info));
  image->Height = static_cast<int32_t>(png_get_image_height(png, info));
  size_t stride = static_cast<size_t>(image->Width) * PngBytesPerPixel(image->Layout);
  // png_read_row writes as many bytes as libpng's row size says, so a difference from stride would
  // overrun the rows or leave gaps in them.
  if (image->Width < 1 || image->Height < 1 || png_get_rowbytes(png, info) != stride ||
      png_get_bit_depth(png, info) != 8) {
    png_error(png, "unexpected sample layout");
  }
  // Checked before the rows are allocated: a header may claim any size the file never holds.
  if (stride * static_cast<size_t>(image->Height) > kPngMaxBytes) {
    png_error(png, "picture too large");
  }
  if (image->Layout == PngLayout::Palette && !CopyPalette(png, info, image)) {
    png_error(png, "palette image without a palette");
  }
  image->Pixels.resize(stride * static_cast<size_t>(image->Height));
  // An interlaced picture takes seven passes over the same rows, each adding pixels to what
  // earlier passes left there. Other pictures take one.
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < image->Height; ++y) {
      png_read_row(png, image->Pixels.data() + stride * static_cast<size_t>(y), nullptr);
    }
  }
  // Reads on to the end chunk, so a file cut off after its last row still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Checks what the encoder relies on, before any output is made: SetHeader copies the palette into
// a fixed array of 256 entries, and the row loop reads stride x Height bytes from Pixels.
bool Writable(const PngImage& image, std::string* error) {
  if (image.Width < 1 || image.Height < 1 || image.Width > kPngMaxSide ||
      image.Height > kPngMaxSide) {
    SetMessage(error, "picture size out of range");
    return false;
  }
  size_t expected = static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) *
                    static_cast<size_t>(PngBytesPerPixel(image.Layout));
  if (image.Pixels.size() != expected) {
    SetMessage(error, "pixel data does not match the picture size");
    return false;
  }
  if (image.Layout != PngLayout::Palette) return true;
  size_t entries = image.Palette.size() / 3;
  if (entries < 1 || entries > 256 || image.Palette.size() % 3 != 0) {
    SetMessage(error, "palette of 1 to 256 entries needed");
    return false;
  }
  for (uint8_t index : image.Pixels) {
    // With 16 entries, for example, the valid indices are 0 to 15.
    if (index >= entries) {
      SetMessage(error, "pixel index beyond the palette");
      return false;
    }
  }
  return true;
}

void SetHeader(png_structp png, png_infop info, const PngImage& image) {
  int colourType = image.Layout == PngLayout::Palette ? PNG_COLOR_TYPE_PALETTE
                   : image.Layout == PngLayout::Grey  ? PNG_COLOR_TYPE_GRAY
                                                      : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width),
               static_cast<png_uint_32>(image.Height), 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.Layout != PngLayout::Palette) return;
  png_color entries[256];
  int count = static_cast<int>(image.Palette.size() / 3);
  for (int i = 0; i < count; ++i) {
    entries[i].red = image.Palette[i * 3 + 0];
    entries[i].green = image.Palette[i * 3 + 1];
    entries[i].blue = image.Palette[i * 3 + 2];
  }
  png_set_PLTE(png, info, entries, count);
}

bool WriteWithLibpng(std::FILE* file, const PngImage* image, Failure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // The header, with its palette, has to be set before png_write_info writes it out.
  SetHeader(png, info, *image);
  png_write_info(png, info);
  size_t stride = static_cast<size_t>(image->Width) * PngBytesPerPixel(image->Layout);
  for (int32_t y = 0; y < image->Height; ++y) {
    png_write_row(png, image->Pixels.data() + stride * static_cast<size_t>(y));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int32_t PngBytesPerPixel(PngLayout layout) {
  return layout == PngLayout::Rgb ? 3 : 1;
}

bool ReadPng(const std::string& path, PngImage* image, PngReadNotes* notes, std::string* error) {
  *image = PngImage{};
  *notes = PngReadNotes{};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    SetMessage(error, "cannot open the file");
    return false;
  }
  uint8_t signature[8] = {};
  bool isPng = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
               png_sig_cmp(signature, 0, sizeof signature) == 0;
  Failure failure{};
  // Preset because creating a libpng struct can fail without OnError having stored a message.
  std::snprintf(failure.message, sizeof failure.message, "out of memory");
  bool read = false;
  if (!isPng) {
    std::snprintf(failure.message, sizeof failure.message, "not a PNG file");
  } else {
    // The signature test consumed eight bytes that libpng expects to read itself.
    std::rewind(file);
    read = ReadWithLibpng(file, image, notes, &failure);
  }
  std::fclose(file);
  if (!read) {
    *image = PngImage{};
    SetMessage(error, failure.message);
  }
  return read;
}

bool WritePngStream(std::FILE* file, const PngImage& image, std::string* error) {
  if (!Writable(image, error)) return false;
  Failure failure{};
  std::snprintf(failure.message, sizeof failure.message, "out of memory");
  // Flushing here brings out errors on data still held in the stream's buffer, while the caller
  // can still be told.
  if (!WriteWithLibpng(file, &image, &failure) || std::fflush(file) != 0 ||
      std::ferror(file) != 0) {
    SetMessage(error, failure.message[0] != 0 ? failure.message : "write failed");
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const PngImage& image, std::string* error) {
  // Checked before the temporary file exists, so an unwritable image touches nothing on disk.
  // WritePngStream checks again because it is also called on its own.
  if (!Writable(image, error)) return false;
  // Written next to the target under a unique name and renamed over it once complete, so that a
  // failed write never leaves a partial file or damages one that was there.
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the six X characters in place. Staying in the target's folder keeps both
  // names on one file system, which rename needs.
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    SetMessage(error, "cannot create the file");
    return false;
  }
  // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
  // with mode 0600; with a mask of 022 the fchmod makes it 0644.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    // Without a stream the descriptor is still ours to close; otherwise fclose closes it.
    close(fd);
    unlink(temporary.c_str());
    SetMessage(error, "cannot create the file");
    return false;
  }
  bool written = WritePngStream(file, image, error);
  // Closing can report a late write error, so it comes before the rename. An earlier failure keeps
  // its own message.
  if (std::fclose(file) != 0 && written) {
    written = false;
    SetMessage(error, "write failed");
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    SetMessage(error, "cannot replace the file");
  }
  if (!written) unlink(temporary.c_str());
  return written;
}
