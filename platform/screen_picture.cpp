// The screen pictures, taken from whichever device registered for each screen.
#include "platform/screen_picture.h"

#include <array>
#include <cstddef>

namespace {

std::array<PictureFn, static_cast<size_t>(PictureSource::Count)> sources{};

// The picture is emptied before the source runs, so a screen with no source gives an empty picture
// and false. Success needs both the source's own true and a set Graphics flag.
bool Take(PictureSource source, ScreenPicture* picture) {
  *picture = ScreenPicture{};
  PictureFn take = sources[static_cast<size_t>(source)];
  return take != nullptr && take(picture) && picture->Graphics;
}

}  // namespace

bool PictureOfVgaScreen(ScreenPicture* picture) {
  return Take(PictureSource::Vga, picture);
}

bool PictureOfTargaBoard(ScreenPicture* picture) {
  return Take(PictureSource::Targa, picture);
}

void SetPictureSource(PictureSource source, PictureFn take) {
  size_t index = static_cast<size_t>(source);
  // Count converts to 2, the array's size, so passing it is ignored instead of writing past the
  // end.
  if (index < sources.size()) sources[index] = take;
}

void ResetPictureSources() {
  sources.fill(nullptr);
}
