#include "BmpWriter.h"

#include <algorithm>

namespace korvanta::test {

void PutLE(TBytes& file, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

TBytes MakeBmp(const TBmpSpec& spec)
{
    const std::size_t trailingMasks = spec.headerSize == 40 ? spec.masks.size() * 4 : 0;
    const std::size_t offset = 14 + spec.headerSize + trailingMasks + spec.palette.size() * 4;
    TBytes b(offset + spec.pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLE(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    PutLE(b, 10, static_cast<std::uint32_t>(offset), 4);
    PutLE(b, 14, spec.headerSize, 4);
    if (spec.headerSize == 12) {
        PutLE(b, 18, static_cast<std::uint32_t>(spec.width), 2);
        PutLE(b, 20, static_cast<std::uint32_t>(spec.height), 2);
        PutLE(b, 22, 1, 2);
        PutLE(b, 24, spec.bitCount, 2);
    } else {
        PutLE(b, 18, static_cast<std::uint32_t>(spec.width), 4);
        PutLE(b, 22, static_cast<std::uint32_t>(spec.height), 4);
        PutLE(b, 26, 1, 2);
        PutLE(b, 28, spec.bitCount, 2);
    }
    if (spec.headerSize >= 40) {  // shorter headers end before these fields
        PutLE(b, 30, spec.compression, 4);
        PutLE(b, 46, static_cast<std::uint32_t>(spec.palette.size()), 4);
    }
    for (std::size_t i = 0; i < spec.masks.size(); ++i) PutLE(b, 54 + 4 * i, spec.masks[i], 4);
    std::size_t at = 14 + spec.headerSize + trailingMasks;
    for (const auto& c : spec.palette) {
        b[at++] = c[2];
        b[at++] = c[1];
        b[at++] = c[0];
        b[at++] = 0;
    }
    std::copy(spec.pixels.begin(), spec.pixels.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

TBytes MakeBmp24(int width, int height, const std::function<std::uint32_t(int x, int y)>& pixel)
{
    TBmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = 24;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    spec.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = spec.pixels.data() + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            row[3 * x] = static_cast<std::uint8_t>(c >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c);
        }
    }
    TBytes file = MakeBmp(spec);
    PutLE(file, 34, static_cast<std::uint32_t>(spec.pixels.size()), 4);
    PutLE(file, 38, 2835, 4);
    PutLE(file, 42, 2835, 4);
    return file;
}

TBytes MakeCover(int width, int height)
{
    return MakeBmp24(width, height, [](int x, int y) {
        return static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) |
               (static_cast<std::uint32_t>((x * 5 + y * 71) & 0xFF) << 8) |
               (static_cast<std::uint32_t>((x * y + 90) & 0xFF) << 16);
    });
}

}  // namespace korvanta::test
