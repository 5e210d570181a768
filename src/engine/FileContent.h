#pragma once
// A record's content read from a file and written to one, through the
// platform's file layer: TFileContentSource reads a regular file from its
// start, the size it had when it was opened being the size the record
// claims; a file that ends before that raises the file layer's EInOutError
// naming it. TFileContentSink appends revealed content to an output file.

#include <cstdint>

#include "engine/Operation.h"

namespace korvanta {

class TInputSource;
class TOutputFile;

class TFileContentSource final : public TContentSource {
public:
    // Throws EInOutError naming the file when it holds more than a record's
    // signed 32-bit size can say.
    explicit TFileContentSource(const TInputSource& file);
    std::int32_t Size() const { return size_; }
    void Read(std::uint8_t* buffer, std::size_t size) override;

private:
    const TInputSource& file_;
    std::int32_t size_ = 0;
    std::uint64_t offset_ = 0;
};

class TFileContentSink final : public TContentSink {
public:
    explicit TFileContentSink(TOutputFile& output) : output_(output) {}
    void Write(const std::uint8_t* data, std::size_t size) override;

private:
    TOutputFile& output_;
};

}  // namespace korvanta
