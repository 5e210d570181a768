#include "engine/Operation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "platform/Errors.h"
#include "platform/FileOps.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvanta {

static_assert(std::endian::native == std::endian::little,
              "the 24-bit fast path loads eight colour values as one little-endian word");

namespace {

// Reads content held in memory block by block, as a file would be read. The
// record's size field is signed 32-bit, so larger content cannot be hidden.
auto MemoryReader(std::string_view fileName, std::span<const std::uint8_t> content)
{
    if (content.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EInvalidOperation("Cannot hide \"" + std::string(fileName) + "\": it is larger than 2 GiB.");
    return [content, offset = std::size_t{0}](std::uint8_t* buffer, std::size_t size) mutable -> std::size_t {
        const std::size_t n = std::min(size, content.size() - offset);
        std::copy_n(content.data() + offset, n, buffer);
        offset += n;
        return n;
    };
}

// Weight of bit position n (1 = most significant) at index n - 1.
constexpr std::array<std::uint8_t, 8> kPositionWeight = {128, 64, 32, 16, 8, 4, 2, 1};

// Blocks in which content is read from and written to files: large enough that
// system calls cost nothing next to the pixel work.
constexpr std::size_t kContentBlock = std::size_t{1} << 18;

// kSpread[v]: eight colour values' worth of bits, the value's most significant
// bit in the lowest byte, each bit in its byte's bit 0.
constexpr std::array<std::uint64_t, 256> makeSpread()
{
    std::array<std::uint64_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        std::uint64_t word = 0;
        for (unsigned i = 0; i < 8; ++i)
            word |= std::uint64_t{(v >> (7 - i)) & 1u} << (8 * i);
        table[v] = word;
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> kSpread = makeSpread();
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
// Multiplying the masked word by this gathers byte i's bit 0 at weight
// 128 >> i in the top byte; no two partial products meet there (checked for
// all 256 values by the tests).
constexpr std::uint64_t kGather = 0x8040201008040201ull;

// Whole pixels of BGR rows, sixteen bytes at a time on x86-64 processors
// with SSSE3: slot bits (one per byte, walk order) shuffled into stored
// order and put into bit 0, or the reverse. Each step touches 12 bytes but
// loads 16, so it runs while 16 bytes of the row remain; the caller does the
// rest. Returns the number of slots done.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVANTA_SSSE3_ROWS 1
__attribute__((target("ssse3"))) std::int64_t putPixelsSsse3(std::uint8_t* at, const std::uint8_t* bits,
                                                              std::int64_t slots)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    const __m128i keep = _mm_set1_epi8(static_cast<char>(0xFE));
    std::int64_t done = 0;
    for (; done + 16 <= slots; done += 12, at += 12, bits += 12) {
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i wanted = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits)), order);
        const __m128i result = _mm_or_si128(_mm_and_si128(stored, keep), wanted);
        std::memcpy(at, &result, 12);
    }
    return done;
}

__attribute__((target("ssse3"))) std::int64_t getPixelsSsse3(const std::uint8_t* at, std::uint8_t* bits,
                                                              std::int64_t slots)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    const __m128i low = _mm_set1_epi8(1);
    std::int64_t done = 0;
    for (; done + 16 <= slots; done += 12, at += 12, bits += 12) {
        const __m128i stored = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), low);
        const __m128i walked = _mm_shuffle_epi8(stored, order);
        std::memcpy(bits, &walked, 12);
    }
    return done;
}

bool haveSsse3()
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}
#endif

}  // namespace

// Slot access over one bitmap (or rows outside one), with the per-pixel
// semantics of WriteSlotBit/ReadSlotBit but without a call per bit where the
// pixel format allows. Slots are numbered along the walk; slots past the last
// row read as 1 and are not written.
class TSlotAccess {
public:
    // Built on a const bitmap for reading too; write is called only by the
    // embedding, whose bitmap is not const.
    explicit TSlotAccess(const TBitmap& bitmap)
        : bitmap_(&const_cast<TBitmap&>(bitmap)),
          slotsPerRow_(std::int64_t{bitmap.Width()} * 3),
          total_(slotsPerRow_ * bitmap.Height())
    {
        if (bitmap.Empty()) return;
        switch (bitmap.PixelFormat()) {
        case TPixelFormat::pf24bit: kind_ = Kind::Direct24; break;
        case TPixelFormat::pf32bit: kind_ = Kind::Direct32; break;
        case TPixelFormat::pf1bit:
        case TPixelFormat::pf4bit:
        case TPixelFormat::pf8bit: preparePalette(); break;
        default: kind_ = Kind::Generic; break;
        }
    }

    explicit TSlotAccess(const TBgrRows& rows)
        : rows_(rows),
          slotsPerRow_(std::int64_t{rows.Width} * 3),
          total_(slotsPerRow_ * rows.Height)
    {
        if (rows.Width > 0 && rows.Height > 0) kind_ = Kind::BgrRows;
    }

    // C = (W x H x 3) div 8.
    std::int32_t Capacity() const { return static_cast<std::int32_t>(total_ / 8); }

    // Writes count bytes into the 8 x count slots from slot on.
    void write(std::int64_t slot, const std::uint8_t* data, std::size_t count)
    {
        if (kind_ == Kind::BgrRows) {
            writeRows(slot, data, count);
            return;
        }
        if (kind_ == Kind::Palette) {
            writePalette(slot, data, count);
            return;
        }
        std::size_t i = 0;
        if (kind_ == Kind::Direct24) {
            std::uint8_t* bits = bitmap_->Bits();
            for (; i < count && slot + 8 <= total_; ++i, slot += 8) {
                std::uint64_t word;
                std::memcpy(&word, bits + slot, 8);
                word = (word & ~kLowBits) | kSpread[data[i]];
                std::memcpy(bits + slot, &word, 8);
            }
        }
        if (kind_ == Kind::Direct32) {
            std::int64_t pixel = slot / 3;
            int channel = static_cast<int>(slot % 3);
            for (; i < count && slot + 8 <= total_; ++i, slot += 8)
                for (int k = 0; k < 8; ++k) {
                    writeAt(pixel, channel, static_cast<std::uint8_t>((data[i] >> (7 - k)) & 1u));
                    if (++channel == 3) {
                        channel = 0;
                        ++pixel;
                    }
                }
        }
        for (; i < count; ++i)
            for (int k = 0; k < 8; ++k, ++slot)
                writeSlot(slot, static_cast<std::uint8_t>((data[i] >> (7 - k)) & 1u));
    }

    void read(std::int64_t slot, std::uint8_t* out, std::size_t count) const
    {
        if (kind_ == Kind::BgrRows) {
            readRows(slot, out, count);
            return;
        }
        std::size_t i = 0;
        if (kind_ == Kind::Direct24) {
            const std::uint8_t* bits = bitmap_->Bits();
            for (; i < count && slot + 8 <= total_; ++i, slot += 8) {
                std::uint64_t word;
                std::memcpy(&word, bits + slot, 8);
                out[i] = static_cast<std::uint8_t>(((word & kLowBits) * kGather) >> 56);
            }
        }
        if (kind_ == Kind::Direct32 || kind_ == Kind::Palette) {
            std::int64_t pixel = slot / 3;
            int channel = static_cast<int>(slot % 3);
            for (; i < count && slot + 8 <= total_; ++i, slot += 8) {
                unsigned value = 0;
                for (int k = 0; k < 8; ++k) {
                    value = (value << 1) | readAt(pixel, channel);
                    if (++channel == 3) {
                        channel = 0;
                        ++pixel;
                    }
                }
                out[i] = static_cast<std::uint8_t>(value);
            }
        }
        for (; i < count; ++i) {
            unsigned value = 0;
            for (int k = 0; k < 8; ++k, ++slot)
                value = (value << 1) | readSlot(slot);
            out[i] = static_cast<std::uint8_t>(value);
        }
    }

private:
    enum class Kind { Outside, Direct24, Direct32, Palette, Generic, BgrRows };

    void preparePalette()
    {
        const TPalette& palette = bitmap_->Palette();
        if (palette.empty()) {
            kind_ = Kind::Generic;
            return;
        }
        kind_ = Kind::Palette;
        for (std::size_t i = 0; i < palette.size(); ++i)
            lsb_[i] = static_cast<std::uint8_t>((palette[i].Red & 1) | ((palette[i].Green & 1) << 1) |
                                                ((palette[i].Blue & 1) << 2));
        nextIndex_.fill(-1);
        nextPixelIndex_.fill(-1);
    }

    unsigned readSlot(std::int64_t slot) const
    {
        if (slot >= total_) return 1;
        switch (kind_) {
        case Kind::Direct24: return bitmap_->Bits()[slot] & 1u;
        case Kind::Direct32:
        case Kind::Palette: return readAt(slot / 3, static_cast<int>(slot % 3));
        default: break;
        }
        return TOperationEngine::ReadSlotBit(*bitmap_, static_cast<std::uint32_t>(slot / slotsPerRow_),
                                             static_cast<std::uint32_t>(slot % slotsPerRow_));
    }

    void writeSlot(std::int64_t slot, std::uint8_t bit)
    {
        if (slot >= total_) return;
        switch (kind_) {
        case Kind::Direct24: {
            std::uint8_t& v = bitmap_->Bits()[slot];
            v = static_cast<std::uint8_t>((v & 0xFEu) | bit);
            return;
        }
        case Kind::Direct32:
        case Kind::Palette: writeAt(slot / 3, static_cast<int>(slot % 3), bit); return;
        default: break;
        }
        TOperationEngine::WriteSlotBit(*bitmap_, static_cast<std::uint32_t>(slot / slotsPerRow_), bit,
                                       static_cast<std::uint32_t>(slot % slotsPerRow_));
    }

    // Direct32 and Palette only, inside the picture.
    unsigned readAt(std::int64_t pixel, int channel) const
    {
        if (kind_ == Kind::Direct32) return bitmap_->Bits()[pixel * 4 + channel] & 1u;
        return (unsigned{lsb_[bitmap_->Bits()[pixel]]} >> channel) & 1u;
    }

    void writeAt(std::int64_t pixel, int channel, std::uint8_t bit)
    {
        switch (kind_) {
        case Kind::Direct32: {
            std::uint8_t& v = bitmap_->Bits()[pixel * 4 + channel];
            v = static_cast<std::uint8_t>((v & 0xFEu) | bit);
            return;
        }
        case Kind::Palette: {
            std::uint8_t& index = bitmap_->Bits()[pixel];
            index = nextIndex(index, channel, bit);
            return;
        }
        default: return;
        }
    }

    // The per-pixel store takes the palette colour nearest to the changed
    // colour; that depends only on (index, channel, bit), so it is cached.
    std::uint8_t nextIndex(std::uint8_t index, int channel, std::uint8_t bit)
    {
        std::int16_t& next = nextIndex_[static_cast<std::size_t>(index) * 6 + static_cast<std::size_t>(channel) * 2 + bit];
        if (next < 0) {
            const TPaletteEntry& e = bitmap_->Palette()[index];
            std::array<std::uint8_t, 3> rgb = {e.Red, e.Green, e.Blue};
            rgb[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>((rgb[static_cast<std::size_t>(channel)] & 0xFEu) | bit);
            next = static_cast<std::int16_t>(bitmap_->NearestPaletteIndex(MakeColor(rgb[0], rgb[1], rgb[2])));
        }
        return static_cast<std::uint8_t>(next);
    }

    // A whole pixel's three slots (red, green, blue bits as 4r + 2g + b) in
    // one step: the three stores in order, cached per (index, bits).
    std::uint8_t nextPixelIndex(std::uint8_t index, unsigned rgbBits)
    {
        std::int16_t& next = nextPixelIndex_[static_cast<std::size_t>(index) * 8 + rgbBits];
        if (next < 0) {
            std::uint8_t i = nextIndex(index, 0, static_cast<std::uint8_t>(rgbBits >> 2));
            i = nextIndex(i, 1, static_cast<std::uint8_t>((rgbBits >> 1) & 1u));
            next = nextIndex(i, 2, static_cast<std::uint8_t>(rgbBits & 1u));
        }
        return static_cast<std::uint8_t>(next);
    }

    void writePalette(std::int64_t slot, const std::uint8_t* data, std::size_t count)
    {
        std::array<std::uint8_t, kRowChunk * 8> bits;
        std::uint8_t* indices = bitmap_->Bits();
        while (count > 0) {
            const std::size_t n = std::min(count, kRowChunk);
            for (std::size_t j = 0; j < n; ++j) std::memcpy(bits.data() + 8 * j, &kSpread[data[j]], 8);
            const std::int64_t end = slot + std::int64_t(8 * n);
            const std::uint8_t* b = bits.data();
            std::int64_t s = slot;
            for (; s < end && s % 3 != 0; ++s, ++b) writeSlot(s, *b);
            for (; s + 3 <= end && s + 3 <= total_; s += 3, b += 3) {
                std::uint8_t& index = indices[s / 3];
                index = nextPixelIndex(index, unsigned{b[0]} << 2 | unsigned{b[1]} << 1 | b[2]);
            }
            for (; s < end; ++s, ++b) writeSlot(s, *b);
            slot = end;
            data += n;
            count -= n;
        }
    }

    // Rows outside a bitmap: slots are taken in runs of whole rows. Within a
    // row, slot s is byte 3 x (s div 3) + 2 - (s mod 3) (blue, green, red
    // stored, red, green, blue walked); a run of slots that starts on a pixel
    // takes each pixel's three bytes in one step.
    static constexpr std::size_t kRowChunk = 1024;  // record bytes expanded at a time

    std::uint8_t* rowOf(std::int64_t slot) const { return rows_.TopRow + (slot / slotsPerRow_) * rows_.Stride; }
    static std::int64_t offsetOf(std::int64_t s) { return 3 * (s / 3) + 2 - s % 3; }

    // Twelve bytes of four 3-byte groups with each group's first and third
    // byte exchanged, as three little-endian words.
    static std::array<std::uint32_t, 3> swapTriples(const std::uint8_t* in)
    {
        std::uint32_t a, b, c;
        std::memcpy(&a, in, 4);
        std::memcpy(&b, in + 4, 4);
        std::memcpy(&c, in + 8, 4);
        auto byte = [](std::uint32_t w, int i) { return (w >> (8 * i)) & 0xFFu; };
        // a = g0[0] g0[1] g0[2] g1[0], b = g1[1] g1[2] g2[0] g2[1], c = g2[2] g3[0] g3[1] g3[2]
        return {byte(a, 2) | byte(a, 1) << 8 | byte(a, 0) << 16 | byte(b, 1) << 24,
                byte(b, 0) | byte(a, 3) << 8 | byte(c, 0) << 16 | byte(b, 3) << 24,
                byte(b, 2) | byte(c, 3) << 8 | byte(c, 2) << 16 | byte(c, 1) << 24};
    }

    // bits: one byte (0 or 1) per slot from slot on.
    void putBits(std::int64_t slot, const std::uint8_t* bits, std::int64_t count)
    {
        while (count > 0 && slot < total_) {
            std::uint8_t* row = rowOf(slot);
            std::int64_t s = slot % slotsPerRow_;
            const std::int64_t run = std::min({count, slotsPerRow_ - s, total_ - slot});
            const std::int64_t end = s + run;
            for (; s < end && s % 3 != 0; ++s, ++bits)
                row[offsetOf(s)] = static_cast<std::uint8_t>((row[offsetOf(s)] & 0xFEu) | *bits);
#ifdef KORVANTA_SSSE3_ROWS
            if (haveSsse3()) {
                const std::int64_t done = putPixelsSsse3(row + s, bits, end - s);
                s += done;
                bits += done;
            }
#endif
            for (; s + 12 <= end; s += 12, bits += 12) {
                // Four pixels: the slot bits turned into stored order, then
                // put into bit 0 of twelve bytes, a word at a time.
                std::array<std::uint32_t, 3> order = swapTriples(bits);
                for (std::size_t w = 0; w < 3; ++w) {
                    std::uint32_t stored;
                    std::memcpy(&stored, row + s + 4 * w, 4);
                    stored = (stored & 0xFEFEFEFEu) | order[w];
                    std::memcpy(row + s + 4 * w, &stored, 4);
                }
            }
            for (; s + 3 <= end; s += 3, bits += 3) {
                std::uint8_t* p = row + s;
                p[0] = static_cast<std::uint8_t>((p[0] & 0xFEu) | bits[2]);
                p[1] = static_cast<std::uint8_t>((p[1] & 0xFEu) | bits[1]);
                p[2] = static_cast<std::uint8_t>((p[2] & 0xFEu) | bits[0]);
            }
            for (; s < end; ++s, ++bits)
                row[offsetOf(s)] = static_cast<std::uint8_t>((row[offsetOf(s)] & 0xFEu) | *bits);
            slot += run;
            count -= run;
        }
    }

    void getBits(std::int64_t slot, std::uint8_t* bits, std::int64_t count) const
    {
        while (count > 0 && slot < total_) {
            const std::uint8_t* row = rowOf(slot);
            std::int64_t s = slot % slotsPerRow_;
            const std::int64_t run = std::min({count, slotsPerRow_ - s, total_ - slot});
            const std::int64_t end = s + run;
            for (; s < end && s % 3 != 0; ++s) *bits++ = row[offsetOf(s)] & 1u;
#ifdef KORVANTA_SSSE3_ROWS
            if (haveSsse3()) {
                const std::int64_t done = getPixelsSsse3(row + s, bits, end - s);
                s += done;
                bits += done;
            }
#endif
            for (; s + 12 <= end; s += 12, bits += 12) {
                std::array<std::uint8_t, 12> low;
                for (std::size_t w = 0; w < 3; ++w) {
                    std::uint32_t stored;
                    std::memcpy(&stored, row + s + 4 * w, 4);
                    stored &= 0x01010101u;
                    std::memcpy(low.data() + 4 * w, &stored, 4);
                }
                const std::array<std::uint32_t, 3> order = swapTriples(low.data());
                std::memcpy(bits, order.data(), 12);
            }
            for (; s + 3 <= end; s += 3, bits += 3) {
                const std::uint8_t* p = row + s;
                bits[0] = p[2] & 1u;
                bits[1] = p[1] & 1u;
                bits[2] = p[0] & 1u;
            }
            for (; s < end; ++s) *bits++ = row[offsetOf(s)] & 1u;
            slot += run;
            count -= run;
        }
        // Past the last row every slot reads 1.
        std::fill(bits, bits + std::max<std::int64_t>(count, 0), std::uint8_t{1});
    }

    void writeRows(std::int64_t slot, const std::uint8_t* data, std::size_t count)
    {
        std::array<std::uint8_t, kRowChunk * 8 + 16> bits{};
        while (count > 0) {
            const std::size_t n = std::min(count, kRowChunk);
            for (std::size_t j = 0; j < n; ++j) std::memcpy(bits.data() + 8 * j, &kSpread[data[j]], 8);
            putBits(slot, bits.data(), std::int64_t(8 * n));
            slot += std::int64_t(8 * n);
            data += n;
            count -= n;
        }
    }

    void readRows(std::int64_t slot, std::uint8_t* out, std::size_t count) const
    {
        std::array<std::uint8_t, kRowChunk * 8 + 16> bits{};
        while (count > 0) {
            const std::size_t n = std::min(count, kRowChunk);
            getBits(slot, bits.data(), std::int64_t(8 * n));
            for (std::size_t j = 0; j < n; ++j) {
                std::uint64_t word;
                std::memcpy(&word, bits.data() + 8 * j, 8);
                out[j] = static_cast<std::uint8_t>(((word & kLowBits) * kGather) >> 56);
            }
            slot += std::int64_t(8 * n);
            out += n;
            count -= n;
        }
    }

    TBitmap* bitmap_ = nullptr;
    TBgrRows rows_{};
    std::int64_t slotsPerRow_;
    std::int64_t total_;
    Kind kind_ = Kind::Outside;
    std::array<std::uint8_t, 256> lsb_{};
    std::array<std::int16_t, 256 * 6> nextIndex_{};
    std::array<std::int16_t, 256 * 8> nextPixelIndex_{};
};

namespace {

// Reports a run of count steps to the gauge only where the whole percentage it
// shows changes: the listener sees exactly what a report per step would show,
// at a cost independent of count.
class TProgressSteps {
public:
    TProgressSteps(TGauge& gauge, std::int64_t total) : gauge_(gauge), total_(total) {}

    // How many of the steps from done on may run before the next report.
    std::int64_t stepsBeforeReport(std::int64_t done) const
    {
        if (total_ <= 0) return 0;
        const std::int64_t percent = done * 100 / total_;
        const std::int64_t next = std::min(total_, ((percent + 1) * total_ + 99) / 100);
        return std::max<std::int64_t>(1, next - done);
    }
    void report(std::int64_t done) { gauge_.SetProgress(static_cast<int>(done)); }

private:
    TGauge& gauge_;
    std::int64_t total_;
};

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Length of the longest prefix of text of at most limit bytes that does not
// end inside a UTF-8 character.
std::size_t utf8Prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return cut;
}

}  // namespace

std::int32_t CapacityOf(int width, int height)
{
    return static_cast<std::int32_t>(std::int64_t{width} * height * 3 / 8);
}

std::int32_t CapacityOf(const TBitmap& bitmap) { return CapacityOf(bitmap.Width(), bitmap.Height()); }

bool FitsForHiding(std::int64_t size, const TBitmap& bitmap)
{
    return size <= std::int64_t{CapacityOf(bitmap)} - kMaxHeaderBytes;
}

std::string ShortenStoredName(std::string_view name)
{
    const std::size_t limit = kMaxStoredNameLength;
    if (name.size() <= limit) return std::string(name);
    const std::size_t dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
    std::string_view stem = name.substr(0, utf8Prefix(name, 8));
    if (const std::size_t stemDot = stem.rfind('.'); stemDot != std::string_view::npos)
        stem = stem.substr(0, stemDot);
    if (ext.size() > limit) {
        ext = ext.substr(0, utf8Prefix(ext, limit));
        stem = {};
    } else if (stem.size() + ext.size() > limit) {
        stem = stem.substr(0, utf8Prefix(stem, limit - ext.size()));
    }
    return std::string(stem) + std::string(ext);
}

std::int32_t TFallbackSizeGenerator::Draw(std::int32_t n)
{
    Seed = Seed * 134775813u + 1u;
    if (n <= 0) return 0;
    return static_cast<std::int32_t>((std::uint64_t{Seed} * static_cast<std::uint32_t>(n)) >> 32);
}

TFallbackSizeGenerator& ProgramFallbackSizeGenerator()
{
    static TFallbackSizeGenerator generator;
    return generator;
}

TOperationEngine::TOperationEngine(TFallbackSizeGenerator& fallback) : fallback_(fallback) {}

// ---------------------------------------------------------------- the walk

void TOperationEngine::StartWalk(const TBitmap& bitmap)
{
    SlotsPerRow_ = bitmap.Width() * 3;
    SlotColumn_ = -1;
    SlotRow_ = 0;
}

void TOperationEngine::NextSlot()
{
    if (SlotColumn_ == SlotsPerRow_ - 1) {
        SlotColumn_ = 0;
        ++SlotRow_;
    } else {
        ++SlotColumn_;
    }
}

TOperationEngine::TSlotPixel TOperationEngine::SlotToPixel(std::uint32_t slot)
{
    return {slot / 3, slot % 3};
}

void TOperationEngine::WriteSlotBit(TBitmap& bitmap, std::uint32_t row, std::uint8_t bit, std::uint32_t slot)
{
    const TSlotPixel at = SlotToPixel(slot);
    if (at.X > static_cast<std::uint32_t>(INT_MAX) || row > static_cast<std::uint32_t>(INT_MAX)) return;
    const int x = static_cast<int>(at.X);
    const int y = static_cast<int>(row);
    const TColor colour = bitmap.GetPixel(x, y);
    std::array<std::uint8_t, 3> rgb = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
    std::uint8_t& value = rgb[at.Channel];
    value = static_cast<std::uint8_t>((value & 0xFEu) + (bit == 1 ? 1u : 0u));
    bitmap.SetPixel(x, y, MakeColor(rgb[0], rgb[1], rgb[2]));
}

std::uint8_t TOperationEngine::ReadSlotBit(const TBitmap& bitmap, std::uint32_t row, std::uint32_t slot)
{
    const TSlotPixel at = SlotToPixel(slot);
    if (at.X > static_cast<std::uint32_t>(INT_MAX) || row > static_cast<std::uint32_t>(INT_MAX)) return 1;
    const TColor colour = bitmap.GetPixel(static_cast<int>(at.X), static_cast<int>(row));
    return static_cast<std::uint8_t>((colour >> (8 * at.Channel)) & 1u);
}

void TOperationEngine::EmbedByte(TBitmap& bitmap, std::uint8_t value)
{
    for (const std::uint8_t mask : kPositionWeight) {
        const std::uint8_t bit = (value & mask) != 0 ? 1 : 0;
        NextSlot();
        WriteSlotBit(bitmap, static_cast<std::uint32_t>(SlotRow_), bit, static_cast<std::uint32_t>(SlotColumn_));
    }
}

std::uint8_t TOperationEngine::ExtractByte(const TBitmap& bitmap)
{
    unsigned value = 0;
    for (const std::uint8_t weight : kPositionWeight) {
        NextSlot();
        if (ReadSlotBit(bitmap, static_cast<std::uint32_t>(SlotRow_), static_cast<std::uint32_t>(SlotColumn_)) == 1)
            value += weight;
    }
    return static_cast<std::uint8_t>(value);
}

std::int64_t TOperationEngine::nextSlotNumber() const
{
    return std::int64_t{SlotRow_} * SlotsPerRow_ + SlotColumn_ + 1;
}

void TOperationEngine::advanceWalk(std::int64_t count)
{
    if (count <= 0) return;
    if (SlotsPerRow_ <= 0) {
        // A picture without width: let NextSlot keep its own bookkeeping.
        for (std::int64_t i = 0; i < count; ++i) NextSlot();
        return;
    }
    const std::int64_t last = nextSlotNumber() + count - 1;
    SlotRow_ = static_cast<std::int32_t>(last / SlotsPerRow_);
    SlotColumn_ = static_cast<std::int32_t>(last % SlotsPerRow_);
}

// ---------------------------------------------------------------- permutation

TBitPermutation TOperationEngine::BuildPermutation(TKeystream& keystream)
{
    TKeystreamBlock block;
    keystream.Next_Random(block);
    return BuildPermutation(block);
}

TBitPermutation TOperationEngine::BuildPermutation(const TKeystreamBlock& block)
{
    std::array<std::uint8_t, 9> p{};  // p[1..8]
    for (std::uint8_t n = 1; n <= 8; ++n) p[n] = n;
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned i = 8 - k;
        const unsigned j = block[k] % i + 1;
        std::swap(p[i], p[j]);
    }
    TBitPermutation result;
    std::copy(p.begin() + 1, p.end(), result.Position.begin());
    return result;
}

std::uint8_t TOperationEngine::PermuteByte(const TBitPermutation& p, std::uint8_t value)
{
    unsigned result = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if ((value & kPositionWeight[k]) != 0) result += kPositionWeight[p.Position[k] - 1u];
    return static_cast<std::uint8_t>(result);
}

std::uint8_t TOperationEngine::UnpermuteByte(const TBitPermutation& p, std::uint8_t value)
{
    unsigned result = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if ((value & kPositionWeight[p.Position[k] - 1u]) != 0) result += kPositionWeight[k];
    return static_cast<std::uint8_t>(result);
}

// ---------------------------------------------------------------- the record

void TOperationEngine::EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                                 const std::string& sourcePath)
{
    TFileDescriptor file(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        ThrowInOutError("open", sourcePath, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        ThrowInOutError("read", sourcePath, errno);
    if (!S_ISREG(info.st_mode))
        throw EInOutError("Cannot hide \"" + sourcePath + "\": it is not a regular file.", 0);
    if (info.st_size > std::numeric_limits<std::int32_t>::max())
        throw EInOutError("Cannot hide \"" + sourcePath + "\": it is larger than 2 GiB.", 0);

    const int fd = file.get();
    auto read = [&](std::uint8_t* buffer, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR)
                ThrowInOutError("read", sourcePath, errno);
        }
    };
    TSlotAccess access(bitmap);
    embedRecord(access, keystream, host, baseName(sourcePath), static_cast<std::int32_t>(info.st_size), read,
                sourcePath);
}

void TOperationEngine::EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                                 std::string_view fileName, std::span<const std::uint8_t> content)
{
    const auto read = MemoryReader(fileName, content);
    TSlotAccess access(bitmap);
    embedRecord(access, keystream, host, fileName, static_cast<std::int32_t>(content.size()), read,
                std::string(fileName));
}

void TOperationEngine::embedRecord(TSlotAccess& access, TKeystream& keystream, TProgressHost& host,
                                   std::string_view fileName, std::int32_t dataSize, const TContentReader& read,
                                   const std::string& sourceForErrors)
{
    const std::string name = ShortenStoredName(fileName);
    std::vector<std::uint8_t> header;
    header.push_back(static_cast<std::uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    const auto size = static_cast<std::uint32_t>(dataSize);
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(size >> (8 * i)));

    std::int64_t slot = nextSlotNumber();
    for (const std::uint8_t value : header) {
        const std::uint8_t permuted = PermuteByte(BuildPermutation(keystream), value);
        access.write(slot, &permuted, 1);
        slot += 8;
        advanceWalk(8);
    }

    TGauge& gauge = host.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(dataSize);
    host.ShowStatus(kHidingStatus);

    const std::size_t blockSize = std::min<std::size_t>(kContentBlock, static_cast<std::size_t>(dataSize) + 1);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(blockSize);
    TProgressSteps progress(gauge, dataSize);
    std::int64_t done = 0;
    while (done < dataSize) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(blockSize), dataSize - done));
        std::size_t got = 0;
        while (got < want) {
            const std::size_t n = read(buffer.get() + got, want - got);
            if (n == 0)
                throw EInOutError("Cannot hide \"" + sourceForErrors + "\": it became shorter while being read.", 0);
            got += n;
        }
        std::size_t offset = 0;
        while (offset < got) {
            const auto run = static_cast<std::size_t>(
                std::min<std::int64_t>(progress.stepsBeforeReport(done), std::int64_t(got - offset)));
            access.write(slot, buffer.get() + offset, run);
            slot += std::int64_t(run) * 8;
            advanceWalk(std::int64_t(run) * 8);
            offset += run;
            done += std::int64_t(run);
            progress.report(done);
        }
    }
    gauge.SetProgress(0);
}

TExtractResult TOperationEngine::ReadRecordHeader(const TBitmap& bitmap, TKeystream& keystream)
{
    TSlotAccess access(bitmap);
    return readRecordHeader(access, keystream);
}

TExtractResult TOperationEngine::readRecordHeader(const TSlotAccess& access, TKeystream& keystream)
{
    auto nextHeaderByte = [&] {
        std::uint8_t stored;
        access.read(nextSlotNumber(), &stored, 1);
        advanceWalk(8);
        return UnpermuteByte(BuildPermutation(keystream), stored);
    };

    TExtractResult result;
    result.NameLengthRead = nextHeaderByte();
    const int nameLength = result.NameLengthRead > kMaxStoredNameLength ? 8 : result.NameLengthRead;
    for (int i = 0; i < nameLength; ++i) result.StoredName.push_back(static_cast<char>(nextHeaderByte()));
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= std::uint32_t{nextHeaderByte()} << (8 * i);
    result.SizeRead = static_cast<std::int32_t>(size);

    // |S| in 32-bit arithmetic: the most negative size keeps its sign and so
    // never counts as too large.
    const std::int32_t capacity = access.Capacity();
    const std::int32_t magnitude =
        result.SizeRead == std::numeric_limits<std::int32_t>::min() ? result.SizeRead
                                                                    : (result.SizeRead < 0 ? -result.SizeRead : result.SizeRead);
    result.DataSize = result.SizeRead;
    if (magnitude > capacity - 16) {
        result.DataSize = fallback_.Draw(capacity / 2) + 1;
        result.UsedFallback = true;
    }
    return result;
}

void TOperationEngine::extractContent(const TSlotAccess& access, TProgressHost& host, std::int32_t dataSize,
                                      std::uint8_t* destination, const TContentWriter& write)
{
    TGauge& gauge = host.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(dataSize);

    const std::size_t blockSize = std::min<std::size_t>(kContentBlock, static_cast<std::size_t>(dataSize) + 1);
    std::unique_ptr<std::uint8_t[]> buffer;
    if (destination == nullptr) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(blockSize);
    TProgressSteps progress(gauge, dataSize);
    std::int64_t done = 0;
    while (done < dataSize) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(blockSize), dataSize - done));
        std::uint8_t* block = destination != nullptr ? destination + done : buffer.get();
        std::size_t filled = 0;
        while (filled < want) {
            const auto run = static_cast<std::size_t>(
                std::min<std::int64_t>(progress.stepsBeforeReport(done), std::int64_t(want - filled)));
            access.read(nextSlotNumber(), block + filled, run);
            advanceWalk(std::int64_t(run) * 8);
            filled += run;
            done += std::int64_t(run);
            progress.report(done);
        }
        if (destination == nullptr) write(block, filled);
    }
    gauge.SetProgress(0);
}

void TOperationEngine::ExtractContent(const TBitmap& bitmap, TProgressHost& host, const TExtractResult& header,
                                      const std::string& targetPath)
{
    TFileDescriptor file(::open(targetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        ThrowInOutError("create", targetPath, errno);
    const int fd = file.get();
    auto write = [&](const std::uint8_t* data, std::size_t size) { WriteAll(fd, data, size, targetPath); };
    extractContent(TSlotAccess(bitmap), host, header.DataSize, nullptr, write);
    if (file.Close() != 0) ThrowInOutError("write", targetPath, errno);
}

void TOperationEngine::ExtractContent(const TBitmap& bitmap, TProgressHost& host, TExtractResult& header)
{
    extractToMemory(TSlotAccess(bitmap), host, header);
}

void TOperationEngine::extractToMemory(const TSlotAccess& access, TProgressHost& host, TExtractResult& header)
{
    header.Content.clear();
    // The gauge refuses a negative size before anything is allocated.
    TGauge& gauge = host.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(header.DataSize);
    header.Content.resize(static_cast<std::size_t>(header.DataSize));
    extractContent(access, host, header.DataSize, header.Content.data(), {});
}

// ---------------------------------------------------------------- rows outside a bitmap

void TOperationEngine::StartWalk(const TBgrRows& rows)
{
    SlotsPerRow_ = rows.Width * 3;
    SlotColumn_ = -1;
    SlotRow_ = 0;
}

void TOperationEngine::EmbedFile(const TBgrRows& rows, TKeystream& keystream, TProgressHost& host,
                                 std::string_view fileName, std::span<const std::uint8_t> content)
{
    const auto read = MemoryReader(fileName, content);
    TSlotAccess access(rows);
    embedRecord(access, keystream, host, fileName, static_cast<std::int32_t>(content.size()), read,
                std::string(fileName));
}

TExtractResult TOperationEngine::ReadRecordHeader(const TBgrRows& rows, TKeystream& keystream)
{
    return readRecordHeader(TSlotAccess(rows), keystream);
}

void TOperationEngine::ExtractContent(const TBgrRows& rows, TProgressHost& host, TExtractResult& header)
{
    extractToMemory(TSlotAccess(rows), host, header);
}

void TOperationEngine::ExtractFile(const TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                                   const std::string& targetPath, TExtractResult& result)
{
    result = ReadRecordHeader(bitmap, keystream);
    ExtractContent(bitmap, host, result, targetPath);
}

void TOperationEngine::ExtractFile(const TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                                   TExtractResult& result)
{
    result = ReadRecordHeader(bitmap, keystream);
    ExtractContent(bitmap, host, result);
}

}  // namespace korvanta
