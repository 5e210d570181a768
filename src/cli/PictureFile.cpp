#include "cli/PictureFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/Image.h"
#include "platform/BmpCodec.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/OutputFile.h"

namespace korvanta {

TPictureFile::TPictureFile(const TInputSource& source) : source_(source)
{
    const std::uint64_t size = source.Size();
    std::array<std::uint8_t, bmp::kHeadersSize> headers{};
    const auto headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, headers.size()));
    source.ReadAt(0, std::span<std::uint8_t>(headers.data(), headerBytes));
    // Only the 24-bit plain layout has rows the engine walks in place.
    const auto layout = bmp::FindPlainLayout(std::span<const std::uint8_t>(headers.data(), headerBytes), size);
    if (layout && layout->BitCount == 24) {
        layout_ = layout;
        return;
    }
    if (size > bmp::kMaxFileBytes) throw TooLargeError(source.Path(), size, bmp::kMaxFileBytes);
    std::vector<std::uint8_t> file(static_cast<std::size_t>(size));
    source.ReadAt(0, file);
    bitmap_ = DecodeBmp(file, source.Path());
}

TBgrRows TPictureFile::rows()
{
    const bmp::TPlainLayout& l = *layout_;
    if (!pixels_) {
        pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(l.ImageSize()));
        source_.ReadAt(l.DataOffset, std::span<std::uint8_t>(pixels_.get(), static_cast<std::size_t>(l.ImageSize())));
    }
    // Bottom-up: the top row is the last one stored.
    return {pixels_.get() + l.Stride * static_cast<std::size_t>(l.Height - 1), -static_cast<std::ptrdiff_t>(l.Stride),
            l.Width, l.Height};
}

void TPictureFile::Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName,
                        std::span<const std::uint8_t> content)
{
    TOperationEngine engine;
    if (!layout_) {
        TImageProcessEngine().ConvertForHiding(bitmap_, host);
        engine.StartWalk(bitmap_);
        engine.EmbedFile(bitmap_, keystream, host, fileName, content);
        return;
    }
    const TBgrRows pixels = rows();
    // The codec writes zero padding; so does this file from now on.
    const bmp::TPlainLayout& l = *layout_;
    const auto used = static_cast<std::size_t>(l.RowBytes());
    if (used < l.Stride)
        for (int y = 0; y < l.Height; ++y) std::memset(pixels_.get() + l.Stride * static_cast<std::size_t>(y) + used, 0, l.Stride - used);
    engine.StartWalk(pixels);
    engine.EmbedFile(pixels, keystream, host, fileName, content);
}

TExtractResult TPictureFile::ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream)
{
    if (!layout_) {
        engine.StartWalk(bitmap_);
        return engine.ReadRecordHeader(bitmap_, keystream);
    }
    const TBgrRows pixels = rows();
    engine.StartWalk(pixels);
    return engine.ReadRecordHeader(pixels, keystream);
}

void TPictureFile::ExtractContent(TOperationEngine& engine, TProgressHost& host, TExtractResult& record)
{
    if (layout_)
        engine.ExtractContent(rows(), host, record);
    else
        engine.ExtractContent(bitmap_, host, record);
}

void TPictureFile::WriteTo(TOutputFile& output) const
{
    if (!layout_) {
        output.Write(EncodeBmp(bitmap_));
        return;
    }
    const bmp::TPlainLayout& l = *layout_;
    output.Write(bmp::PlainHeaders(l.Width, l.Height, 24));
    output.Write(std::span<const std::uint8_t>(pixels_.get(), static_cast<std::size_t>(l.ImageSize())));
}

}  // namespace korvanta
