#pragma once
// Picture files by what they hold, not by their names: the format a file's
// first bytes announce, and reading or writing a picture in the format it
// has or is to have. BMP and PNG carry hidden bits; JPEG, GIF and WebP are
// recognised only to be refused with a hint, since the pictures people have
// in them lost their low bits already or lose them on the next save.

#include <cstdint>
#include <span>
#include <string>

#include "platform/Bitmap.h"
#include "platform/PngCodec.h"

namespace korvanta {

enum class TPictureFormat : std::uint8_t { Unknown, Bmp, Png, Jpeg, Gif, WebP };

// The hint given with a refused JPEG, GIF or WebP picture.
extern const char kLossyFormatHint[];

// Enough leading bytes to tell every format apart (WebP's signature ends at 12).
inline constexpr std::size_t kSignatureBytes = 12;

// The format whose signature the file starts with; Unknown for none. Takes
// the file's first bytes (kSignatureBytes suffice) or the whole file. A file
// that starts like a PNG file but has a damaged signature counts as PNG, so
// that the PNG decoder says what is wrong with it.
TPictureFormat DetectPictureFormat(std::span<const std::uint8_t> head);

// "BMP", "PNG", "JPEG", "GIF", "WebP"; "unknown" for Unknown.
const char* PictureFormatName(TPictureFormat format);

// A decoded picture and what it was read from. Png holds the PNG file's
// metadata; for a BMP file it is left empty, which EncodePng treats as a
// picture from a BMP file.
struct TPicture {
    TPictureFormat Format = TPictureFormat::Bmp;
    TBitmap Bitmap;
    TPngMetadata Png;
};

// Decodes a BMP or PNG file by its signature; name is the file's name for
// messages. Throws EInvalidGraphic naming the file: for JPEG, GIF and WebP
// with kLossyFormatHint (TGraphicFault::LossyFormat), for other files saying
// that they are neither BMP nor PNG (UnknownFormat, or Empty), and the codec's
// refusal for a damaged BMP or PNG file.
TPicture DecodePicture(std::span<const std::uint8_t> file, const std::string& name);

// Reads a whole picture file and decodes it. Throws EInOutError when it
// cannot be read or is not a regular file, and as DecodePicture.
TPicture LoadPicture(const std::string& path);

// Encodes the bitmap as a file of the given format, BMP or PNG, into sink
// (png is used only for PNG). Throws EInvalidOperation for an empty bitmap and
// for a format that carries no hidden bits; what sink throws passes through.
void EncodePicture(const TBitmap& bitmap, TPictureFormat format, const TPngMetadata& png, const TByteSink& sink);

}  // namespace korvanta
