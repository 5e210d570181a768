/*
 * Moves whole streams between the standard descriptors and memory, and serves bytes held in memory
 * by position. Reading grows one buffer block by block until a short read or the cap ends it;
 * writing offers what is left until nothing remains.
 */
#include "cli/Streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/IoError.h"

namespace korvanta {

std::vector<std::uint8_t> ReadStandardInput(std::uint64_t maxBytes)
{
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    TStreamInput input = TStreamInput::StandardInput(Tr(kStandardInputName));
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const std::size_t was = bytes.size();
        // One byte past the cap tells a stream of exactly maxBytes from a longer one.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, maxBytes + 1 - was));
        bytes.resize(was + want);
        // The span is taken after the resize, which may move the buffer.
        const std::size_t got = input.Read(std::span<std::uint8_t>(bytes).subspan(was), false);
        bytes.resize(was + got);
        if (bytes.size() > maxBytes)
            throw EInOutError(TIoOperation::Read, TIoFault::TooLarge, Tr(kStandardInputName), EFBIG,
                              "Cannot read standard input: it holds more than the " + std::to_string(maxBytes) +
                                  " bytes accepted.",
                              {static_cast<std::int64_t>(bytes.size()), static_cast<std::int64_t>(maxBytes)});
        if (got < want) break;  // a read stops short only at the end
    }
    bytes.shrink_to_fit();
    return bytes;
}

void WriteStandardOutput(std::span<const std::uint8_t> data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw SystemError(TIoOperation::Write, Tr(kStandardOutputName), errno);
        // write may take fewer bytes than offered, so only the accepted part is dropped.
        data = data.subspan(static_cast<std::size_t>(n));
    }
}

void TMemoryInput::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const
{
    const std::uint64_t size = bytes_.size();
    // Testing offset first keeps size - offset from wrapping, and no sum is formed that could
    // overflow. With 10 bytes held, 4 asked at offset 8 fail, reporting 2 left.
    if (offset > size || into.size() > size - offset)
        throw EndedEarlyError(name_, offset > size ? 0 : size - offset, into.size());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
}

}  // namespace korvanta
