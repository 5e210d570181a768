#include "BmpWriter.h"

#include <algorithm>

namespace korvanta::test {

void PutLE(TBytes& file, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

TBytes MakeBmp(const TBmpLayout& layout)
{
    const std::size_t trailingMasks = layout.headerSize == 40 ? layout.masks.size() * 4 : 0;
    const std::size_t offset = 14 + layout.headerSize + trailingMasks + layout.palette.size() * 4;
    TBytes b(offset + layout.pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLE(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    PutLE(b, 10, static_cast<std::uint32_t>(offset), 4);
    PutLE(b, 14, layout.headerSize, 4);
    if (layout.headerSize == 12) {
        PutLE(b, 18, static_cast<std::uint32_t>(layout.width), 2);
        PutLE(b, 20, static_cast<std::uint32_t>(layout.height), 2);
        PutLE(b, 22, 1, 2);
        PutLE(b, 24, layout.bitCount, 2);
    } else {
        PutLE(b, 18, static_cast<std::uint32_t>(layout.width), 4);
        PutLE(b, 22, static_cast<std::uint32_t>(layout.height), 4);
        PutLE(b, 26, 1, 2);
        PutLE(b, 28, layout.bitCount, 2);
    }
    if (layout.headerSize >= 40) {  // shorter headers end before these fields
        PutLE(b, 30, layout.compression, 4);
        PutLE(b, 46, static_cast<std::uint32_t>(layout.palette.size()), 4);
    }
    for (std::size_t i = 0; i < layout.masks.size(); ++i) PutLE(b, 54 + 4 * i, layout.masks[i], 4);
    std::size_t at = 14 + layout.headerSize + trailingMasks;
    for (const auto& c : layout.palette) {
        b[at++] = c[2];
        b[at++] = c[1];
        b[at++] = c[0];
        b[at++] = 0;
    }
    std::copy(layout.pixels.begin(), layout.pixels.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

TBytes MakeBmp24(int width, int height, const std::function<std::uint32_t(int x, int y)>& pixel)
{
    TBmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = 24;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    layout.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = layout.pixels.data() + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            row[3 * x] = static_cast<std::uint8_t>(c >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c);
        }
    }
    TBytes file = MakeBmp(layout);
    PutLE(file, 34, static_cast<std::uint32_t>(layout.pixels.size()), 4);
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
