#pragma once
// Shared fixtures of the engine tests: covers, a recording progress host, and
// a reference writer that lays a record through the per-pixel walk operations.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/Operation.h"
#include "keys/PRNG.h"
#include "platform/Bitmap.h"
#include "platform/Gauge.h"

namespace korvanta::test {

// A picture of the given format filled with reproducible noise (palette
// indices stay inside the palette, 15/16-bit colours on their grid, the fourth
// byte of 32-bit pixels noisy too).
inline TBitmap NoiseCover(int width, int height, TPixelFormat format, std::uint32_t seed)
{
    TBitmap bitmap(width, height, format);
    std::uint32_t state = seed * 2654435761u + 1u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    if (IsPaletteFormat(format)) {
        const std::size_t entries = bitmap.Palette().size();
        for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i)
            bitmap.Bits()[i] = static_cast<std::uint8_t>(next() % entries);
    } else if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit) {
        for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i) bitmap.Bits()[i] = static_cast<std::uint8_t>(next());
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, next() & 0xFFFFFFu);
    }
    return bitmap;
}

inline std::vector<std::uint8_t> NoiseBytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// Records what the engine reports: every change the gauge passes on, and
// every status text.
class TRecordingHost final : public TProgressHost {
public:
    struct Event {
        int Min, Max, Progress;
    };
    TRecordingHost()
    {
        gauge_.SetListener([this](const TGauge& g) { Events.push_back({g.MinValue(), g.MaxValue(), g.Progress()}); });
    }
    TGauge& Gauge1() override { return gauge_; }
    void ShowStatus(const std::string& text) override { Statuses.push_back(text); }

    int HighestProgress() const
    {
        int best = 0;
        for (const Event& e : Events) best = std::max(best, e.Progress);
        return best;
    }

    std::vector<Event> Events;
    std::vector<std::string> Statuses;

private:
    TGauge gauge_;
};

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
