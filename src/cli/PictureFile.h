#pragma once
// TPictureFile: a picture as korvanta-cli hides into or reveals from it, a
// BMP or a PNG file, known by its first bytes (PictureFormat.h); JPEG, GIF
// and WebP files are refused with the hint that they lose hidden bits.
//
// A plain 24- or 32-bit BMP file (bmp::FindPlainLayout) is streamed: its rows
// are read by position a band at a time in walk order, the top row first
// (which a bottom-up file stores last), through the engine's streamed slots,
// and a hide writes each band to the output as it goes, under the headers
// and with the zero row padding that the codec writes. The result is byte
// for byte what decoding, hiding and encoding give, and the memory taken is
// one band whatever the picture's size. Every other picture is decoded by its
// codec into a TBitmap (a PNG file when it is opened, since its colour type
// and transparency chunk decide the pixel format) and encoded again, as BMP
// or PNG, whichever the output is to be. A PNG file keeps what its codec
// keeps: its alpha values exactly, its palette, its colour metadata.
//
// The file comes from a TInputSource and is read with positional reads, never
// mapped: a file truncated meanwhile by another process ends with an
// EInOutError naming it, not with a signal.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/Operation.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/BmpLayout.h"
#include "platform/Gauge.h"
#include "platform/PictureFormat.h"

namespace korvanta {

class TInputSource;
class TCommandOutput;
class TRowSource;

// The most bytes a picture file may have, BMP or PNG.
inline constexpr std::uint64_t kMaxPictureFileBytes =
    bmp::kMaxFileBytes > kMaxPngFileBytes ? bmp::kMaxFileBytes : kMaxPngFileBytes;

// The format a picture written as path takes: PNG for a name ending in ".png"
// (in any case), BMP for every other name.
TPictureFormat OutputFormatFor(std::string_view path);

class TPictureFile {
public:
    // Reads and judges a BMP file's headers only (a picture that is not plain
    // is decoded by the first Hide or ReadRecordHeader); decodes a PNG file.
    // Throws the file layer's and the codecs' errors, naming the file.
    explicit TPictureFile(const TInputSource& source);
    ~TPictureFile();
    TPictureFile(const TPictureFile&) = delete;
    TPictureFile& operator=(const TPictureFile&) = delete;

    TPictureFormat Format() const { return format_; }
    bool Plain() const { return layout_.has_value(); }
    int Width() const { return layout_ ? layout_->Width : facts_.Width; }
    int Height() const { return layout_ ? layout_->Height : facts_.Height; }
    TPixelFormat PixelFormat() const;
    // Whether the picture has alpha values and some pixel is not fully
    // opaque: a PNG file's transparency, which a BMP file holds in the fourth
    // byte of its pixels, where most programs that show pictures ignore it.
    bool Transparent() const;

    // ConvertForHiding, the record of size bytes from content under the
    // shortened fileName, and the picture written to output as a file of
    // format (BMP or PNG; the caller commits it). The engine's walk starts
    // here.
    void Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName, std::int32_t size,
              TContentSource& content, TPictureFormat format, TCommandOutput& output);
    // Starts the walk and reads the record's header; ExtractContent then
    // reads record.DataSize content bytes into sink.
    TExtractResult ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream);
    void ExtractContent(TOperationEngine& engine, TProgressHost& host, const TExtractResult& record,
                        TContentSink& sink);

private:
    TBitmap& decode();

    const TInputSource& source_;
    TPictureFormat format_ = TPictureFormat::Bmp;
    std::optional<bmp::TPlainLayout> layout_;
    std::unique_ptr<TRowSource> rows_;     // a plain file's rows
    std::unique_ptr<TSlotReader> reader_;  // the reveal's slots, from header to content
    TBmpFacts facts_;                      // every other picture: its headers,
    TBitmap bitmap_;                       // its pixels once decoded,
    TPngMetadata png_;                     // and a PNG file's metadata
};

}  // namespace korvanta
