#pragma once
// The PNG codec: PNG files to TBitmaps and back, through libspng.
//
// Reading takes the PNG pictures whose every colour value has 8 bits or fewer
// (colour types grey, truecolour, palette, grey + alpha and truecolour + alpha
// at bit depths 1, 2, 4 and 8), interlaced or not. Pictures with 16 bits per
// channel are refused: a hidden bit belongs in an 8-bit colour value, and
// reading 16 bits down to 8 would give back a picture that silently lost half
// of its depth. The file is untrusted: the pixel count is capped at
// kMaxPixelCount before anything is allocated, and so is pixel data too short
// to hold the picture its header claims (deflate packs at most 1032 bytes into
// one); libspng's chunk and cache limits bound the memory of ancillary chunks, every chunk's checksum is
// verified (ancillary chunks too), the file must run to its IEND chunk, and
// palette indices must lie inside the palette. Each refusal is an
// EInvalidGraphic naming the file and the fault.
//
// Decoded pictures take the TBitmap that a BMP file of the same pixels gives
// (for palette pictures, an 8-bit BMP file), so that the hiding engine lays a
// record into the same slots:
//   truecolour            -> pf24bit;
//   palette               -> pf8bit with the file's palette, indices of 1, 2
//                            and 4 bits widened to bytes: hiding then builds
//                            its palette from the picture's own colours and
//                            the picture stays a palette picture;
//   grey                  -> pf24bit with red = green = blue (values of fewer
//                            than 8 bits stretched over 0..255 as PNG defines
//                            it), as a 1-bit BMP picture is raised to 24 bits
//                            for hiding;
//   truecolour + alpha,
//   grey + alpha          -> pf32bit, the fourth byte the alpha value, straight
//                            (never premultiplied).
// A transparency (tRNS) chunk raises a picture to pf32bit with its alpha:
// for grey and truecolour it marks one colour transparent, which a hidden bit
// could give to another pixel or take from its own; for a palette it gives
// each entry an alpha, which the hiding palette (32 colours in 8 variants
// each) could not keep. A palette tRNS whose entries are all opaque changes
// nothing and is dropped.
//
// Writing never interlaces and writes no time chunk, so the same bitmap gives
// the same bytes. Formats:
//   pf1bit, pf4bit, pf8bit -> palette, at the smallest depth (1, 2, 4 or 8
//                             bits) that holds the palette's entries;
//   pf15bit, pf16bit, pf24bit -> truecolour (15/16-bit values lie on their grid);
//   pf32bit -> truecolour + alpha when the metadata says the fourth byte is
//              alpha or any fourth byte is non-zero; otherwise truecolour.
// Besides the pixels, TPngMetadata carries what decides how the pixels look
// (gAMA, cHRM, sRGB, iCCP), the physical pixel size (pHYs) and the EXIF
// data (eXIf). Everything else is dropped: text and time chunks describe the
// file that was read, not the one written; sBIT would tell readers that low
// bits holding hidden data are insignificant; bKGD, hIST and sPLT refer to a
// palette that hiding rebuilds; an animated PNG's other frames are not read.
// Rows are filtered by PNG's recommended choice per row and compressed with
// zlib's run-length strategy: far faster than zlib's default on pictures
// carrying noise, and no larger on those measured.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace korvanta {

class TInputSource;

struct TIccProfile {
    std::string Name;
    std::vector<std::uint8_t> Data;  // the profile, uncompressed
    friend bool operator==(const TIccProfile&, const TIccProfile&) = default;
};

struct TPhysicalSize {
    std::uint32_t PixelsPerUnitX = 0;
    std::uint32_t PixelsPerUnitY = 0;
    std::uint8_t Unit = 0;  // 0: only the aspect ratio is known; 1: the metre
    friend bool operator==(const TPhysicalSize&, const TPhysicalSize&) = default;
};

// What a PNG file says beside its pixels that a picture written back keeps.
struct TPngMetadata {
    // Whether the fourth byte of a 32-bit bitmap is alpha. Decoding sets it
    // for every picture it gives an alpha channel; such a picture is written
    // with alpha even when every pixel is fully transparent. Left false, as
    // for a picture read from a BMP file, the fourth byte counts as alpha only
    // when some pixel has it non-zero: 32-bit BMP writers mostly leave that
    // byte 0, which as alpha would make the whole picture invisible.
    bool Alpha = false;
    std::optional<std::uint32_t> Gamma;  // gAMA: the gamma times 100000
    // cHRM: white point x, y, then red, green and blue x, y, each times 100000.
    std::optional<std::array<std::uint32_t, 8>> Chromaticities;
    std::optional<std::uint8_t> SrgbIntent;  // sRGB: the rendering intent, 0..3
    std::optional<TIccProfile> IccProfile;   // iCCP
    std::optional<TPhysicalSize> PhysicalSize;  // pHYs
    std::vector<std::uint8_t> Exif;          // eXIf; empty when there is none
    friend bool operator==(const TPngMetadata&, const TPngMetadata&) = default;
};

struct TPngPicture {
    TBitmap Bitmap;
    TPngMetadata Metadata;
};

// The most bytes a PNG file may have: the picture at the pixel cap stored
// without compression (4 bytes per pixel and a filter byte per row of at
// least one pixel), with room for chunk headers and metadata.
inline constexpr std::uint64_t kMaxPngFileBytes =
    static_cast<std::uint64_t>(kMaxPixelCount) * 5 + (std::uint64_t{1} << 26);

// Receives encoded bytes as they are produced; may throw, and the encoder
// passes the exception on.
using TByteSink = std::function<void(std::span<const std::uint8_t>)>;

// Decodes the bytes of a PNG file; name is the file's name for messages.
// Throws EInvalidGraphic naming the file and the fault (its Reason and
// Figures as Errors.h lists them).
TPngPicture DecodePng(std::span<const std::uint8_t> file, const std::string& name);

// What a PNG file decodes to, from its chunks before the pixel data.
struct TPngFacts {
    int Width = 0;
    int Height = 0;
    TPixelFormat Format = TPixelFormat::pf24bit;  // the bitmap's, as DecodePng gives it
};

// Reads a PNG file's chunks up to its pixel data (the header, and the palette
// and transparency chunks that decide the pixel format), not the pixels.
// Throws as DecodePng for what those chunks show: a bad signature, header,
// checksum or palette, 16-bit values, too many pixels, a file that ends
// before its pixel data; EInOutError when the source cannot be read. Damage
// in or after the pixel data is found only by decoding.
TPngFacts ProbePng(const TInputSource& source);

// Reads a whole PNG file. Throws EInOutError when it cannot be read, is not a
// regular file or has more than kMaxPngFileBytes, and EInvalidGraphic as
// DecodePng.
TPngPicture LoadPng(const std::string& path);

// Encodes the bitmap as a PNG file into sink. Throws EInvalidOperation for an
// empty bitmap, which a PNG file cannot hold, and for metadata libspng refuses
// (such as an ICC profile name outside printable Latin-1); what sink throws
// passes through.
void EncodePng(const TBitmap& bitmap, const TPngMetadata& metadata, const TByteSink& sink);

// The bytes of a PNG file holding the bitmap; throws as the sink form.
std::vector<std::uint8_t> EncodePng(const TBitmap& bitmap, const TPngMetadata& metadata = {});

// Writes the bitmap as a PNG file, atomically: an existing file is replaced
// only once the new one is complete on disk. Throws as EncodePng, and
// EInOutError naming the file.
void SavePng(const TBitmap& bitmap, const std::string& path, const TPngMetadata& metadata = {});

}  // namespace korvanta
