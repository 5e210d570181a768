#pragma once
// TPictureFile: a picture as korvanta-cli hides into or reveals from it.
//
// A plain 24-bit BMP file (40-byte header, uncompressed, rows bottom-up, no
// palette) is kept as the file's own bytes, and the engine works on its rows in
// place (TBgrRows): nothing is decoded, and the pixels exist once in memory.
// Every other picture is decoded into a TBitmap by the codec. Both ways give
// the same bytes: a plain file is written back with the header the codec
// writes and with its rows' padding cleared, as the codec would write it.
//
// Files are read through a mapping when they are only read (reveal, info) and
// into a buffer of their own when they are changed (hide). A file truncated by
// another process while it is mapped ends the program with SIGBUS.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/Operation.h"
#include "platform/Bitmap.h"
#include "platform/Gauge.h"

namespace korvanta {

class TAtomicOutput;

class TPictureFile {
public:
    enum class TUse { Read, Change };
    // Reads path. allowPlain = false decodes every picture (tests compare the ways).
    // Throws the codec's errors, naming the file.
    TPictureFile(const std::string& path, TUse use, bool allowPlain = true);
    ~TPictureFile();
    TPictureFile(const TPictureFile&) = delete;
    TPictureFile& operator=(const TPictureFile&) = delete;

    bool Plain() const { return plain_; }
    int Width() const { return plain_ ? width_ : bitmap_.Width(); }
    int Height() const { return plain_ ? height_ : bitmap_.Height(); }
    TPixelFormat PixelFormat() const { return plain_ ? TPixelFormat::pf24bit : bitmap_.PixelFormat(); }

    // ConvertForHiding, then the record; the engine's walk starts here.
    void Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName,
              std::span<const std::uint8_t> content);
    TExtractResult ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream) const;
    void ExtractContent(TOperationEngine& engine, TProgressHost& host, TExtractResult& record) const;

    // The picture as a BMP file.
    void WriteTo(TAtomicOutput& output) const;

private:
    TBgrRows rows() const;

    std::string path_;
    bool plain_ = false;
    // The file's bytes: mapped, or in a buffer of their own.
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::unique_ptr<std::uint8_t[]> buffer_;
    // A plain file's layout.
    int width_ = 0;
    int height_ = 0;
    std::size_t offset_ = 0;
    std::size_t stride_ = 0;
    // Every other picture.
    TBitmap bitmap_;
};

}  // namespace korvanta
