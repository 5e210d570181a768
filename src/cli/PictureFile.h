#pragma once
// TPictureFile: a picture as korvanta-cli hides into or reveals from it.
//
// A plain 24- or 32-bit BMP file (bmp::FindPlainLayout) is streamed: its rows
// are read by position a band at a time in walk order, the top row first
// (which a bottom-up file stores last), through the engine's streamed slots,
// and a hide writes each band to the output as it goes, under the headers
// and with the zero row padding that the codec writes. The result is byte
// for byte what decoding, hiding and encoding give, and the memory taken is
// one band whatever the picture's size. Every other picture is decoded by the
// codec into a TBitmap and encoded again.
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
#include "platform/BmpLayout.h"
#include "platform/Gauge.h"

namespace korvanta {

class TInputSource;
class TCommandOutput;
class TRowSource;

class TPictureFile {
public:
    // Reads the headers and, for a picture that is not plain, decodes it.
    // Throws the file layer's and the codec's errors, naming the file.
    explicit TPictureFile(const TInputSource& source);
    ~TPictureFile();
    TPictureFile(const TPictureFile&) = delete;
    TPictureFile& operator=(const TPictureFile&) = delete;

    bool Plain() const { return layout_.has_value(); }
    int Width() const { return layout_ ? layout_->Width : bitmap_.Width(); }
    int Height() const { return layout_ ? layout_->Height : bitmap_.Height(); }
    TPixelFormat PixelFormat() const;

    // ConvertForHiding, the record of size bytes from content under the
    // shortened fileName, and the picture written to output (the caller
    // commits it). The engine's walk starts here.
    void Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName, std::int32_t size,
              TContentSource& content, TCommandOutput& output);
    // Starts the walk and reads the record's header; ExtractContent then
    // reads record.DataSize content bytes into sink.
    TExtractResult ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream);
    void ExtractContent(TOperationEngine& engine, TProgressHost& host, const TExtractResult& record,
                        TContentSink& sink);

private:
    const TInputSource& source_;
    std::optional<bmp::TPlainLayout> layout_;
    std::unique_ptr<TRowSource> rows_;     // a plain file's rows
    std::unique_ptr<TSlotReader> reader_;  // the reveal's slots, from header to content
    TBitmap bitmap_;                       // every other picture
};

}  // namespace korvanta
