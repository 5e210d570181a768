#include "engine/FileContent.h"

#include <limits>
#include <span>

#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/OutputFile.h"

namespace korvanta {

TFileContentSource::TFileContentSource(const TInputSource& file) : file_(file)
{
    constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (file.Size() > kLimit) throw TooLargeError(file.Path(), file.Size(), kLimit);
    size_ = static_cast<std::int32_t>(file.Size());
}

void TFileContentSource::Read(std::uint8_t* buffer, std::size_t size)
{
    file_.ReadAt(offset_, std::span<std::uint8_t>(buffer, size));
    offset_ += size;
}

void TFileContentSink::Write(const std::uint8_t* data, std::size_t size)
{
    output_.Write(std::span<const std::uint8_t>(data, size));
}

}  // namespace korvanta
