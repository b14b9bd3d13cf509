#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets that take a selector byte in front of the file
# (load_file_backed_fuzz, convert_file_fuzz, decompress_to_file_fuzz, compress_file_fuzz), from
# small pictures saved by the toolkit's own savers (the orva program) and by the interop tools
# (ImageMagick, cjpeg, tiffcp). Every seed is at most a few KB; the committed corpora are this
# script's output.
#
# Usage: fuzz/make_corpus.sh [orva-program]   (default: build/bin/orva)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
orva=$(realpath "${1:-build/bin/orva}")
magick=/usr/bin/convert
for tool in "$orva" "$magick" cjpeg tiffcp; do
  command -v "$tool" >/dev/null || { echo "make_corpus: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Pictures: a 12 x 9 colour gradient with a red bar (odd sizes show row padding), its grey and
# two-colour versions, all small enough that every seed stays well under a few KB.
"$magick" -size 12x9 gradient:blue-yellow -fill red -draw 'rectangle 2,2 4,6' colour.ppm
"$magick" colour.ppm -colorspace Gray grey.pgm
"$magick" colour.ppm -monochrome mono.pbm

# Image files of the toolkit's savers.
"$magick" colour.ppm own24.tga
"$orva" convert own24.tga own8.tga --bits 8 >/dev/null
"$orva" convert own24.tga own16.tga --bits 16 >/dev/null
"$orva" convert own24.tga own8.pcx --bits 8 >/dev/null
"$orva" convert own24.tga own1.pcx --bits 1 >/dev/null
"$orva" convert own24.tga own8.gif --bits 8 >/dev/null
"$orva" convert own24.tga own24.tif --bits 24 >/dev/null
"$orva" convert own24.tga own8.tif --bits 8 >/dev/null
"$orva" convert own24.tga own1.tif --bits 1 >/dev/null
"$orva" convert own24.tga own8.bmp --bits 8 >/dev/null
"$orva" convert own24.tga own4.bmp --bits 4 >/dev/null
"$orva" convert own24.tga os2.bmp --format os2bmp --bits 8 >/dev/null

# Image files of the interop tools: run-length TGA, RLE BMP, interlaced GIF, LZW, PackBits and
# CCITT TIFF.
"$magick" colour.ppm -compress RLE im_rle24.tga
"$magick" colour.ppm -colors 16 -type Palette -compress RLE im_rle8.tga
"$magick" colour.ppm -colors 16 -type Palette -compress RLE BMP3:im_rle8.bmp
"$magick" colour.ppm -interlace GIF im_interlaced.gif
"$magick" colour.ppm -compress LZW im_lzw.tif
tiffcp -c packbits im_lzw.tif im_packbits.tif
"$magick" mono.pbm -compress Fax im_g3.tif
"$magick" mono.pbm -compress Group4 im_g4.tif
"$magick" colour.ppm -colors 8 -type Palette PCX:im_pcx8.pcx

# Compressed files: the toolkit's ORVA, JFIF and JTIF, and cjpeg's with restart markers and
# optimised tables.
"$orva" compress own24.tga own.orv --format orva --quality 50 >/dev/null
"$orva" compress own24.tga own.jpg --format jfif --quality 50 >/dev/null
"$orva" compress own24.tga own.jtf --format jtif --quality 50 >/dev/null
"$orva" compress own8.tga own_grey.jpg --format jfif --quality 75 >/dev/null 2>&1 || true
cjpeg -quality 60 -restart 1 -optimize -outfile cj_restart.jpg colour.ppm
cjpeg -quality 60 -grayscale -outfile cj_grey.jpg grey.pgm
cjpeg -quality 60 -sample 1x1 -outfile cj_444.jpg colour.ppm

# seed TARGET NAME SELECTOR-BYTES FILE: writes the selector bytes followed by the file.
seed() {
  local target=$1 name=$2 selector=$3 file=$4
  [ -s "$file" ] || return 0
  mkdir -p "$root/fuzz/corpus/$target"
  { printf "$selector"; cat "$file"; } >"$root/fuzz/corpus/$target/$name"
}

# load_file_backed_fuzz: selector % 5 = 0 TGA, 1 PCX, 2 GIF, 3 TIFF, 4 BMP.
rm -rf "$root/fuzz/corpus/load_file_backed_fuzz"
seed load_file_backed_fuzz own8.tga '\x00' own8.tga
seed load_file_backed_fuzz im_rle24.tga '\x00' im_rle24.tga
seed load_file_backed_fuzz own8.pcx '\x01' own8.pcx
seed load_file_backed_fuzz im_pcx8.pcx '\x01' im_pcx8.pcx
seed load_file_backed_fuzz own8.gif '\x02' own8.gif
seed load_file_backed_fuzz im_interlaced.gif '\x02' im_interlaced.gif
seed load_file_backed_fuzz im_lzw.tif '\x03' im_lzw.tif
seed load_file_backed_fuzz im_packbits.tif '\x03' im_packbits.tif
seed load_file_backed_fuzz im_g4.tif '\x03' im_g4.tif
seed load_file_backed_fuzz own8.bmp '\x04' own8.bmp
seed load_file_backed_fuzz im_rle8.bmp '\x04' im_rle8.bmp

# convert_file_fuzz: byte 0 = source (bits 0-2 % 5: PCX GIF TIFF TGA BMP) and target (bits 3-5
# % 6: PCX GIF TIFF TGA BMP OS/2 BMP), byte 1 = depth (bits 0-2: 1 4 8 16 24 32 0 2) and resize
# (bit 7, size in bits 3-6 and bits 6-7 of byte 0).
rm -rf "$root/fuzz/corpus/convert_file_fuzz"
seed convert_file_fuzz tga_to_gif '\x0B\x02' own24.tga      # TGA -> GIF 8
seed convert_file_fuzz rle_tga_to_tif '\x13\x04' im_rle24.tga  # TGA -> TIFF 24
seed convert_file_fuzz pcx_to_bmp '\x20\x01' own8.pcx      # PCX -> BMP 4
seed convert_file_fuzz gif_to_pcx '\x01\x02' im_interlaced.gif  # GIF -> PCX 8
seed convert_file_fuzz tif_to_tga '\x1A\x03' im_lzw.tif     # TIFF -> TGA 16
seed convert_file_fuzz g3_to_os2 '\x2A\x02' im_g3.tif       # TIFF -> OS/2 BMP 8
seed convert_file_fuzz bmp_to_tga_resized '\x5C\x9C' im_rle8.bmp  # BMP -> TGA 24, resized

# decompress_to_file_fuzz: selector % 14 = TGA 0..3, BMP 4 5 24 104 108 124, TIFF 7 8, PCX, GIF.
rm -rf "$root/fuzz/corpus/decompress_to_file_fuzz"
seed decompress_to_file_fuzz orva_tga8 '\x00' own.orv
seed decompress_to_file_fuzz orva_bmp24 '\x06' own.orv
seed decompress_to_file_fuzz jfif_tga24 '\x02' own.jpg
seed decompress_to_file_fuzz jfif_tif24 '\x0B' own.jpg
seed decompress_to_file_fuzz jtif_bmp8 '\x05' own.jtf
seed decompress_to_file_fuzz jtif_gif '\x0D' own.jtf
seed decompress_to_file_fuzz cjpeg_restart_pcx '\x0C' cj_restart.jpg
seed decompress_to_file_fuzz cjpeg_grey_os2_8 '\x08' cj_grey.jpg
seed decompress_to_file_fuzz cjpeg_444_tif8 '\x0A' cj_444.jpg

# compress_file_fuzz: byte 0 = operation (bits 0-2 % 5: TGA PCX GIF TIFF BMP), container (bits
# 3-5: ORVA JFIF JTIF ORVA1JFIF ORVA1JTIF ORVA2JFIF ORVA2JTF, 7 ORVA with a palette), Qfactor 90
# with bit 7 (else 25).
rm -rf "$root/fuzz/corpus/compress_file_fuzz"
seed compress_file_fuzz tga_jfif '\x08' own24.tga
seed compress_file_fuzz rle_tga_orva_palette '\xB8' im_rle24.tga
seed compress_file_fuzz tga8_jtif '\x10' own8.tga
seed compress_file_fuzz pcx_orva1jfif '\x19' own8.pcx
seed compress_file_fuzz gif_orva2jtf '\x32' im_interlaced.gif
seed compress_file_fuzz tif_lzw_jfif '\x8B' im_lzw.tif
seed compress_file_fuzz tif24_orva '\x03' own24.tif
seed compress_file_fuzz bmp8_jtif '\x14' own8.bmp
seed compress_file_fuzz bmp_rle_orva2jfif '\xAC' im_rle8.bmp

for target in load_file_backed_fuzz convert_file_fuzz decompress_to_file_fuzz compress_file_fuzz; do
  echo "$target: $(ls "$root/fuzz/corpus/$target" | wc -l) seeds," \
    "$(du -cb "$root/fuzz/corpus/$target"/* | tail -1 | cut -f1) bytes"
done
