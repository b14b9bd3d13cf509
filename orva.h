// The ORVA imaging toolkit: every public header. A program outside the repository includes this
// file (with the repository root on its include path) and links the `orva` library.
#pragma once

// The virtual PC.
#include "platform/address_space.h"
#include "platform/console.h"
#include "platform/crtc_status.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/progress.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"
#include "platform/targa_board.h"
#include "platform/text_screen.h"
#include "platform/vga_adapter.h"
#include "platform/video_bios.h"
#include "platform/xms.h"

// BitMap core.
#include "core/bitmap.h"
#include "core/file_access.h"
#include "core/pixel_convert.h"
#include "core/status.h"

// Image processing.
#include "process/optimize.h"
#include "process/optimize_steps.h"
#include "process/resize.h"
#include "process/rotate.h"
#include "process/whole_image.h"

// Image files.
#include "formats/bmp.h"
#include "formats/convert.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"

// Compression.
#include "codec/bands.h"
#include "codec/codec_params.h"
#include "codec/codec_state.h"
#include "codec/compress.h"
#include "codec/encoder.h"
#include "codec/identify.h"
#include "codec/quality.h"
#include "codec/tables.h"

// Decompression.
#include "codec/decode_driver.h"
#include "codec/decoder.h"
#include "codec/decompress.h"
#include "codec/decompress_vga.h"
#include "codec/row_sinks.h"

// TARGA board: access (below the image files), views and the screen as a compression source.
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"
// VGA and SuperVGA display.
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
