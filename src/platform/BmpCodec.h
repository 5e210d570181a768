#pragma once
// The BMP codec behind TBitmap::LoadFromFile and TBitmap::SaveToFile.
//
// Reading accepts Windows BMP files with the 12-byte OS/2 1.x core header, the
// 16- and 64-byte OS/2 2.x headers, and the 40/52/56/108/124-byte Windows
// headers; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed, RLE8, RLE4 and
// bit fields (with or without an alpha mask); rows bottom-up or top-down. The
// file is untrusted: every field is checked before it is used, sizes are
// computed so that they cannot overflow, the pixel count is capped at
// kMaxPixelCount before anything is allocated, and data that ends early is
// refused. Loaded pictures take the pixel format that holds their colours
// exactly:
//   1/4/8 bits -> pf1bit/pf4bit/pf8bit with the file's palette (indices past
//     the palette are clamped to its last entry);
//   16 bits, 5-5-5 -> pf15bit, 5-6-5 -> pf16bit, other masks -> pf24bit;
//   24 bits -> pf24bit; 32 bits -> pf32bit (the byte outside the colour masks
//     kept as the fourth byte, or the alpha value, or 0).
// A value of fewer than 8 bits is placed in the top bits with zeros below.
//
// Writing uses the bitmap's own format with a 40-byte header, rows bottom-up:
// 1/4/8 bits with the palette, 15 bits as 16-bit 5-5-5, 16 bits as 16-bit
// 5-6-5 bit fields, 24 bits, and 32 bits with the fourth byte as stored.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace korvanta {

// Reads a BMP file into a new bitmap, uncompressed rows a band at a time (the
// pixels are in memory once). Throws EInOutError when the file cannot be read
// (a regular file of at most bmp::kMaxFileBytes) and EInvalidGraphic, naming
// the file and the fault, when it is not a BMP picture this codec accepts.
TBitmap LoadBmp(const std::string& path);

// Decodes the bytes of a BMP file; name is the file's name for messages.
TBitmap DecodeBmp(std::span<const std::uint8_t> file, const std::string& name);

// The bytes of a BMP file holding the bitmap. Throws EInvalidOperation for an
// empty bitmap, which a BMP file cannot hold.
std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap);
// The same bytes handed to sink in pieces (the headers, then bands of rows of
// about 1 MiB), so that a writer needs no second copy of the picture.
using TBmpSink = std::function<void(std::span<const std::uint8_t> bytes)>;
void EncodeBmp(const TBitmap& bitmap, const TBmpSink& sink);

// Writes the bitmap as a BMP file, atomically and durably through the file
// layer (as WriteFileAtomically): an existing regular file is replaced only
// once the new one is complete on disk, nothing is left if it fails. Throws
// EInvalidOperation for an empty bitmap and EInOutError naming the file.
void SaveBmp(const TBitmap& bitmap, const std::string& path);

}  // namespace korvanta
