#pragma once
// TPictureFile: a picture as korvanta-cli hides into or reveals from it.
//
// A plain 24-bit BMP file (bmp::FindPlainLayout) is worked on as the file's
// own rows: its pixel data is read as stored and the engine walks the rows in
// place (TBgrRows); nothing is decoded. Every other picture is decoded by the
// codec into a TBitmap. Both ways give the same bytes: a plain file is written
// back with the headers the codec writes (bmp::PlainHeaders) and with its
// rows' padding cleared, as the codec would write it.
//
// The file comes from a TInputSource and is read with positional reads, never
// mapped: the headers when the picture is opened, a plain file's rows when
// they are first needed. A file truncated meanwhile by another process ends
// with an EInOutError naming it, not with a signal.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Operation.h"
#include "platform/Bitmap.h"
#include "platform/BmpLayout.h"
#include "platform/Gauge.h"

namespace korvanta {

class TInputSource;
class TOutputFile;

class TPictureFile {
public:
    // Reads the headers and, for a picture that is not plain, decodes it.
    // Throws the file layer's and the codec's errors, naming the file.
    explicit TPictureFile(const TInputSource& source);

    bool Plain() const { return layout_.has_value(); }
    int Width() const { return layout_ ? layout_->Width : bitmap_.Width(); }
    int Height() const { return layout_ ? layout_->Height : bitmap_.Height(); }
    TPixelFormat PixelFormat() const { return layout_ ? TPixelFormat::pf24bit : bitmap_.PixelFormat(); }

    // ConvertForHiding, then the record; the engine's walk starts here.
    void Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName,
              std::span<const std::uint8_t> content);
    TExtractResult ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream);
    void ExtractContent(TOperationEngine& engine, TProgressHost& host, TExtractResult& record);

    // The picture as a BMP file.
    void WriteTo(TOutputFile& output) const;

private:
    TBgrRows rows();

    const TInputSource& source_;
    std::optional<bmp::TPlainLayout> layout_;
    std::unique_ptr<std::uint8_t[]> pixels_;  // a plain file's pixel data as stored, once read
    TBitmap bitmap_;                          // every other picture
};

}  // namespace korvanta
