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
#include "platform/InputFile.h"

namespace korvanta {

class TGauge;

// Where an encoder puts the bytes of a file, in order.
using TByteSink = std::function<void(std::span<const std::uint8_t>)>;

// Pixel rows are read and written a band at a time, about this many bytes of
// the file (at least one row): a load holds the picture and one band, a save
// the picture and one band, however large the picture. A band that stays in
// the processor's second-level cache, and costs few page faults when first
// touched, copies faster than a larger one.
inline constexpr std::size_t kBmpBandBytes = std::size_t{1} << 17;

// Reads a BMP file into a new bitmap: the headers and palette first, then the
// pixel rows band by band straight into the bitmap (a run-length file's data
// whole, as it is small). Throws EInOutError when the file cannot be read
// (also TooLarge beyond bmp::kMaxFileBytes) and EInvalidGraphic, naming the
// file and the fault, when it is not a BMP picture this codec accepts. A
// gauge, when given, runs from 0 to the picture's rows while they are read;
// afterwards it has its former range again, at rest.
TBitmap LoadBmp(const std::string& path, TGauge* progress = nullptr);

// Decodes a BMP file held in memory (or in any TInputSource); name is the
// file's name for messages.
TBitmap DecodeBmp(std::span<const std::uint8_t> file, const std::string& name);
TBitmap DecodeBmp(const TInputSource& file, TGauge* progress = nullptr);

// What the headers of a BMP file say, judged as the decoder judges them,
// without its palette or pixels: the picture's size and the pixel format the
// decoder gives it.
struct TBmpFacts {
    int Width = 0;
    int Height = 0;
    TPixelFormat Format = TPixelFormat::pf24bit;
};
// The most leading bytes ProbeBmp reads: the file header and the largest
// info header (which holds the colour masks of every header that has them).
inline constexpr std::size_t kBmpProbeBytes = 14 + 124;
// head holds the file's first min(fileSize, kBmpProbeBytes) bytes (or more).
// Throws the EInvalidGraphic the decoder throws for any fault of the headers,
// and for uncompressed pixel data that the file's size cannot hold.
TBmpFacts ProbeBmp(std::span<const std::uint8_t> head, std::uint64_t fileSize, const std::string& name);

// The bytes of a BMP file holding the bitmap, into sink a band of rows at a
// time (with a gauge over the rows when given), or as one vector. Throws
// EInvalidOperation for an empty bitmap, which a BMP file cannot hold.
void EncodeBmp(const TBitmap& bitmap, const TByteSink& sink, TGauge* progress = nullptr);
std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap);

// Writes the bitmap as a BMP file through TOutputFile: atomically (an existing
// regular file, or the one a symbolic link names, is replaced only once the
// new one is complete; it keeps its permission bits), durably unless the
// options say otherwise. Throws EInvalidOperation for an empty bitmap and
// EInOutError naming the file.
void SaveBmp(const TBitmap& bitmap, const std::string& path, const TSaveOptions& options = {});

}  // namespace korvanta
