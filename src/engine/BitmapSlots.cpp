// The slot readers and writers of a TBitmap, one pair per kind of pixel
// format (SlotAccess.h lists them).

#include <array>

#include "engine/Operation.h"
#include "engine/SlotAccess.h"
#include "platform/Bitmap.h"

namespace korvanta {

namespace {

std::int64_t SlotsOf(const TBitmap& bitmap) { return std::int64_t{bitmap.Width()} * bitmap.Height() * 3; }

// One record byte's slots, one at a time, for the edges of a run.
template <class ReadBitFn>
std::uint8_t ReadByteBySlot(std::int64_t slot, ReadBitFn readBit)
{
    unsigned value = 0;
    for (std::int64_t s = slot; s < slot + 8; ++s) value = (value << 1) | readBit(s);
    return static_cast<std::uint8_t>(value);
}

template <class WriteBitFn>
void WriteByteBySlot(std::int64_t slot, std::uint8_t value, WriteBitFn writeBit)
{
    for (int k = 0; k < 8; ++k) writeBit(slot + k, (value >> (7 - k)) & 1u);
}

// ------------------------------------------------------------ 24 bits
// Colour values in walk order: slot n is Bits()[n]. The 15/16-bit formats
// store the same three bytes per pixel, so they read the same way.

class TRgbSlotReader final : public TSlotReader {
public:
    explicit TRgbSlotReader(const TBitmap& bitmap) : TSlotReader(SlotsOf(bitmap)), values_(bitmap.Bits()) {}

private:
    void ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count) override
    {
        GatherRgb(values_ + slot, out, count);
    }
    unsigned ReadBit(std::int64_t slot) override { return values_[slot] & 1u; }

    const std::uint8_t* values_;
};

class TRgbSlotWriter final : public TSlotWriter {
public:
    explicit TRgbSlotWriter(TBitmap& bitmap) : TSlotWriter(SlotsOf(bitmap)), values_(bitmap.Bits()) {}

private:
    void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) override
    {
        ScatterRgb(values_ + slot, data, count);
    }
    void WriteBit(std::int64_t slot, unsigned bit) override
    {
        values_[slot] = static_cast<std::uint8_t>((values_[slot] & 0xFEu) | bit);
    }

    std::uint8_t* values_;
};

// ------------------------------------------------------------ 32 bits
// Red, green, blue, unused: slot n is byte n mod 3 of pixel n div 3. Groups
// of 8 pixels that start a record byte go through the kernels.

class TRgbxSlotReader final : public TSlotReader {
public:
    TRgbxSlotReader(const TBitmap& bitmap, const TSlotKernels& kernels)
        : TSlotReader(SlotsOf(bitmap)), pixels_(bitmap.Bits()), kernels_(kernels)
    {
    }

private:
    void ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count) override
    {
        while (count > 0) {
            if (slot % 24 == 0 && count >= 3) {
                const std::size_t groups = count / 3;
                kernels_.GatherRgbx(pixels_ + 4 * (slot / 3), out, groups);
                slot += 24 * static_cast<std::int64_t>(groups);
                out += 3 * groups;
                count -= 3 * groups;
                continue;
            }
            *out++ = ReadByteBySlot(slot, [this](std::int64_t s) { return ReadBit(s); });
            slot += 8;
            --count;
        }
    }
    unsigned ReadBit(std::int64_t slot) override { return pixels_[4 * (slot / 3) + slot % 3] & 1u; }

    const std::uint8_t* pixels_;
    const TSlotKernels& kernels_;
};

class TRgbxSlotWriter final : public TSlotWriter {
public:
    TRgbxSlotWriter(TBitmap& bitmap, const TSlotKernels& kernels)
        : TSlotWriter(SlotsOf(bitmap)), pixels_(bitmap.Bits()), kernels_(kernels)
    {
    }

private:
    void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) override
    {
        while (count > 0) {
            if (slot % 24 == 0 && count >= 3) {
                const std::size_t groups = count / 3;
                kernels_.ScatterRgbx(pixels_ + 4 * (slot / 3), data, groups);
                slot += 24 * static_cast<std::int64_t>(groups);
                data += 3 * groups;
                count -= 3 * groups;
                continue;
            }
            WriteByteBySlot(slot, *data++, [this](std::int64_t s, unsigned bit) { WriteBit(s, bit); });
            slot += 8;
            --count;
        }
    }
    void WriteBit(std::int64_t slot, unsigned bit) override
    {
        std::uint8_t& value = pixels_[4 * (slot / 3) + slot % 3];
        value = static_cast<std::uint8_t>((value & 0xFEu) | bit);
    }

    std::uint8_t* pixels_;
    const TSlotKernels& kernels_;
};

// ------------------------------------------------------------ palettes
// A palette index per pixel. Reading takes the index's colour, whose low bits
// are fixed per index; writing stores the index of the palette colour nearest
// to the changed colour, which depends only on (index, channel, bit), and a
// whole pixel's three stores only on (index, three bits): tables per index.
// On the hiding palette both come down to an index's own low 3 bits, which
// the kernels move 8 pixels at a time.

// The low bits of red, green and blue of a palette colour as 4r + 2g + b,
// the order in which the walk takes them.
std::uint8_t RgbLowBits(const TPaletteEntry& e)
{
    return static_cast<std::uint8_t>((e.Red & 1u) << 2 | (e.Green & 1u) << 1 | (e.Blue & 1u));
}

class TPaletteSlotReader final : public TSlotReader {
public:
    TPaletteSlotReader(const TBitmap& bitmap, const TSlotKernels& kernels)
        : TSlotReader(SlotsOf(bitmap)), indices_(bitmap.Bits()), kernels_(kernels)
    {
        const TPalette& palette = bitmap.Palette();
        indexCarriesBits_ = true;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            lowBits_[i] = RgbLowBits(palette[i]);
            indexCarriesBits_ = indexCarriesBits_ && lowBits_[i] == (i & 7u);
        }
    }

private:
    void ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count) override
    {
        while (count > 0) {
            if (slot % 24 == 0 && count >= 3) {
                // 8 pixels, 3 bits each, are 3 record bytes.
                const std::uint8_t* pixel = indices_ + slot / 3;
                const std::size_t groups = count / 3;
                if (indexCarriesBits_) {
                    kernels_.GatherIndexBits(pixel, out, groups);
                    out += 3 * groups;
                } else {
                    for (std::size_t g = 0; g < groups; ++g, pixel += 8, out += 3) {
                        std::uint32_t bits = 0;
                        for (int p = 0; p < 8; ++p) bits = bits << 3 | lowBits_[pixel[p]];
                        out[0] = static_cast<std::uint8_t>(bits >> 16);
                        out[1] = static_cast<std::uint8_t>(bits >> 8);
                        out[2] = static_cast<std::uint8_t>(bits);
                    }
                }
                slot += 24 * static_cast<std::int64_t>(groups);
                count -= 3 * groups;
                continue;
            }
            *out++ = ReadByteBySlot(slot, [this](std::int64_t s) { return ReadBit(s); });
            slot += 8;
            --count;
        }
    }
    unsigned ReadBit(std::int64_t slot) override
    {
        return (unsigned{lowBits_[indices_[slot / 3]]} >> (2 - slot % 3)) & 1u;
    }

    const std::uint8_t* indices_;
    const TSlotKernels& kernels_;
    std::array<std::uint8_t, 256> lowBits_{};
    // Every entry's low bits are its index's (the hiding palette): the
    // kernels read them off the indices.
    bool indexCarriesBits_ = false;
};

class TPaletteSlotWriter final : public TSlotWriter {
public:
    TPaletteSlotWriter(TBitmap& bitmap, const TSlotKernels& kernels)
        : TSlotWriter(SlotsOf(bitmap)), bitmap_(bitmap), indices_(bitmap.Bits()), kernels_(kernels)
    {
        afterStore_.fill(-1);
        const std::size_t entries = bitmap.Palette().size();
        indexTakesBits_ = true;
        for (std::size_t index = 0; index < entries; ++index)
            for (unsigned bits = 0; bits < 8; ++bits) {
                std::uint8_t i = AfterStore(static_cast<std::uint8_t>(index), 0, bits >> 2);
                i = AfterStore(i, 1, (bits >> 1) & 1u);
                i = AfterStore(i, 2, bits & 1u);
                afterPixel_[index][bits] = i;
                indexTakesBits_ = indexTakesBits_ && i == ((index & ~std::size_t{7}) | bits);
            }
    }

private:
    void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) override
    {
        while (count > 0) {
            if (slot % 24 == 0 && count >= 3) {
                std::uint8_t* pixel = indices_ + slot / 3;
                const std::size_t groups = count / 3;
                if (indexTakesBits_) {
                    kernels_.ScatterIndexBits(pixel, data, groups);
                    data += 3 * groups;
                } else {
                    for (std::size_t g = 0; g < groups; ++g, pixel += 8, data += 3) {
                        const std::uint32_t bits =
                            std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
                        for (int p = 0; p < 8; ++p) pixel[p] = afterPixel_[pixel[p]][(bits >> (21 - 3 * p)) & 7u];
                    }
                }
                slot += 24 * static_cast<std::int64_t>(groups);
                count -= 3 * groups;
                continue;
            }
            WriteByteBySlot(slot, *data++, [this](std::int64_t s, unsigned bit) { WriteBit(s, bit); });
            slot += 8;
            --count;
        }
    }
    void WriteBit(std::int64_t slot, unsigned bit) override
    {
        std::uint8_t& index = indices_[slot / 3];
        index = AfterStore(index, static_cast<unsigned>(slot % 3), bit);
    }

    // The index that one per-pixel store leaves: the colour of index with the
    // low bit of channel set to bit, matched to the nearest palette entry.
    std::uint8_t AfterStore(std::uint8_t index, unsigned channel, unsigned bit)
    {
        std::int16_t& next = afterStore_[std::size_t{index} * 6 + channel * 2 + bit];
        if (next < 0) {
            const TPaletteEntry& e = bitmap_.Palette()[index];
            std::array<std::uint8_t, 3> rgb = {e.Red, e.Green, e.Blue};
            rgb[channel] = static_cast<std::uint8_t>((rgb[channel] & 0xFEu) | bit);
            next = static_cast<std::int16_t>(bitmap_.NearestPaletteIndex(MakeColor(rgb[0], rgb[1], rgb[2])));
        }
        return static_cast<std::uint8_t>(next);
    }

    TBitmap& bitmap_;
    std::uint8_t* indices_;
    const TSlotKernels& kernels_;
    std::array<std::int16_t, 256 * 6> afterStore_{};
    // afterPixel_[index][4r + 2g + b]: the index after a pixel's three stores,
    // red, green, blue in turn.
    std::array<std::array<std::uint8_t, 8>, 256> afterPixel_{};
    // Every entry's stores land on the entry of the same index but for the
    // low 3 bits (the hiding palette): the kernels set those bits.
    bool indexTakesBits_ = false;
};

// ------------------------------------------------------------ 15/16 bits
// Three bytes per pixel like 24 bits, but a store keeps only the format's
// bits: 5 of each value, or 5-6-5.

class TGridSlotWriter final : public TSlotWriter {
public:
    explicit TGridSlotWriter(TBitmap& bitmap)
        : TSlotWriter(SlotsOf(bitmap)),
          values_(bitmap.Bits()),
          greenMask_(bitmap.PixelFormat() == TPixelFormat::pf16bit ? 0xFCu : 0xF8u)
    {
    }

private:
    void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i, slot += 8)
            WriteByteBySlot(slot, data[i], [this](std::int64_t s, unsigned bit) { WriteBit(s, bit); });
    }
    void WriteBit(std::int64_t slot, unsigned bit) override
    {
        std::uint8_t* pixel = values_ + 3 * (slot / 3);
        std::uint8_t& value = pixel[slot % 3];
        value = static_cast<std::uint8_t>((value & 0xFEu) | bit);
        pixel[0] &= 0xF8u;
        pixel[1] &= greenMask_;
        pixel[2] &= 0xF8u;
    }

    std::uint8_t* values_;
    std::uint8_t greenMask_;
};

// ------------------------------------------------------------ any other
// Through the per-pixel walk itself.

class TPixelSlotReader final : public TSlotReader {
public:
    explicit TPixelSlotReader(const TBitmap& bitmap) : TSlotReader(SlotsOf(bitmap)), bitmap_(bitmap) {}

private:
    void ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i, slot += 8)
            out[i] = ReadByteBySlot(slot, [this](std::int64_t s) { return ReadBit(s); });
    }
    unsigned ReadBit(std::int64_t slot) override
    {
        const std::int64_t slotsPerRow = std::int64_t{bitmap_.Width()} * 3;
        return TOperationEngine::ReadSlotBit(bitmap_, static_cast<std::uint32_t>(slot / slotsPerRow),
                                             static_cast<std::uint32_t>(slot % slotsPerRow));
    }

    const TBitmap& bitmap_;
};

class TPixelSlotWriter final : public TSlotWriter {
public:
    explicit TPixelSlotWriter(TBitmap& bitmap) : TSlotWriter(SlotsOf(bitmap)), bitmap_(bitmap) {}

private:
    void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i, slot += 8)
            WriteByteBySlot(slot, data[i], [this](std::int64_t s, unsigned bit) { WriteBit(s, bit); });
    }
    void WriteBit(std::int64_t slot, unsigned bit) override
    {
        const std::int64_t slotsPerRow = std::int64_t{bitmap_.Width()} * 3;
        TOperationEngine::WriteSlotBit(bitmap_, static_cast<std::uint32_t>(slot / slotsPerRow),
                                       static_cast<std::uint8_t>(bit), static_cast<std::uint32_t>(slot % slotsPerRow));
    }

    TBitmap& bitmap_;
};

bool HasPaletteIndices(const TBitmap& bitmap)
{
    return IsPaletteFormat(bitmap.PixelFormat()) && !bitmap.Palette().empty();
}

}  // namespace

std::unique_ptr<TSlotReader> MakeSlotReader(const TBitmap& bitmap, const TSlotKernels& kernels)
{
    if (bitmap.Empty()) return std::make_unique<TPixelSlotReader>(bitmap);
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return std::make_unique<TRgbSlotReader>(bitmap);
    case TPixelFormat::pf32bit: return std::make_unique<TRgbxSlotReader>(bitmap, kernels);
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
        if (HasPaletteIndices(bitmap)) return std::make_unique<TPaletteSlotReader>(bitmap, kernels);
        break;
    }
    return std::make_unique<TPixelSlotReader>(bitmap);
}

std::unique_ptr<TSlotWriter> MakeSlotWriter(TBitmap& bitmap, const TSlotKernels& kernels)
{
    if (bitmap.Empty()) return std::make_unique<TPixelSlotWriter>(bitmap);
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf24bit: return std::make_unique<TRgbSlotWriter>(bitmap);
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return std::make_unique<TGridSlotWriter>(bitmap);
    case TPixelFormat::pf32bit: return std::make_unique<TRgbxSlotWriter>(bitmap, kernels);
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
        if (HasPaletteIndices(bitmap)) return std::make_unique<TPaletteSlotWriter>(bitmap, kernels);
        break;
    }
    return std::make_unique<TPixelSlotWriter>(bitmap);
}

}  // namespace korvanta
