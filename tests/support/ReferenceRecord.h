#pragma once
// The hidden record written and read one slot at a time, through the engine's
// per-pixel walk operations (StartWalk, EmbedByte, ExtractByte): the
// definition of the format that the fast paths are held against, and a way to
// lay records no hide would write (any size field, any stored name).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/Operation.h"
#include "keys/PRNG.h"
#include "platform/Bitmap.h"

namespace korvanta::test {

// Lays a record through StartWalk/EmbedByte, with any size field, the way
// the per-pixel definition of the format says.
inline void LayRecordPerPixel(TBitmap& bitmap, const std::string& passphrase, const std::string& storedName,
                              std::int32_t sizeField, std::span<const std::uint8_t> content)
{
    TKeystream keystream;
    keystream.init_PRNG(passphrase);
    TOperationEngine engine;
    engine.StartWalk(bitmap);
    std::vector<std::uint8_t> header{static_cast<std::uint8_t>(storedName.size())};
    header.insert(header.end(), storedName.begin(), storedName.end());
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(sizeField) >> (8 * i)));
    for (const std::uint8_t b : header)
        engine.EmbedByte(bitmap, TOperationEngine::PermuteByte(TOperationEngine::BuildPermutation(keystream), b));
    for (const std::uint8_t b : content) engine.EmbedByte(bitmap, b);
    keystream.Close_PRNG();
}

// The bytes that the slots from slot 0 on carry, read per pixel.
inline std::vector<std::uint8_t> SlotBytes(const TBitmap& bitmap, std::size_t count)
{
    TOperationEngine engine;
    engine.StartWalk(bitmap);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(engine.ExtractByte(bitmap));
    return bytes;
}

}  // namespace korvanta::test
