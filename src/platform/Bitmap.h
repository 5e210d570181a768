#pragma once
// TBitmap: a picture in memory with a pixel format, a palette for 1/4/8-bit
// pictures, and per-pixel colour access as 0x00BBGGRR, loaded from and saved to
// BMP files (the codec is in BmpCodec.h).
//
// Per-pixel semantics, which the hiding engine's bit layout depends on:
//   - GetPixel outside the picture yields 0xFFFFFFFF; SetPixel outside changes nothing.
//   - On a palette bitmap SetPixel stores the index of the nearest palette colour
//     (least sum of squared red, green and blue differences, ties to the lowest
//     index) and GetPixel returns that palette colour.
//   - On a 15/16-bit bitmap SetPixel keeps only the bits the format holds.
//   - SetPalette redraws every pixel into the new palette by nearest colour.
//
// Memory layout, for code on the hot path that walks pixels directly: rows are
// stored top row first, contiguous, without padding; a pixel takes
// BytesPerPixel() bytes:
//   pf1bit, pf4bit, pf8bit: 1 byte, the palette index (always < Palette().size()).
//   pf15bit, pf16bit, pf24bit: 3 bytes, red, green, blue. So on a 24-bit bitmap
//     the n-th colour value in reading order (red, green, blue of each pixel,
//     left to right, top to bottom) is Bits()[n].
//   pf32bit: 4 bytes, red, green, blue and the file's fourth byte, kept as loaded.
// Code that writes colours directly must keep the format's invariants (indices
// inside the palette, 15/16-bit values on their grid).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PictureLimits.h"

namespace korvanta {

using TColor = std::uint32_t;  // 0x00BBGGRR: red in the low byte
inline constexpr TColor kColorOutside = 0xFFFFFFFFu;

constexpr TColor MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return TColor{red} | (TColor{green} << 8) | (TColor{blue} << 16);
}
constexpr std::uint8_t RedOf(TColor c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GreenOf(TColor c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t BlueOf(TColor c) { return static_cast<std::uint8_t>(c >> 16); }

enum class TPixelFormat : std::uint8_t { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

int BitsPerPixel(TPixelFormat format);
bool IsPaletteFormat(TPixelFormat format);

struct TPaletteEntry {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    std::uint8_t Flags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
using TPalette = std::vector<TPaletteEntry>;

class TGauge;

// How a picture is written to a file.
struct TSaveOptions {
    // On disk when the save returns (fsync): what a user saves. A temporary
    // copy that is read back at once and thrown away need not be.
    bool Durable = true;
    // Runs from 0 to the picture's rows while they are written; afterwards
    // it has its former range again, at rest.
    TGauge* Progress = nullptr;
};

class TBitmap {
public:
    // An empty picture: 0 x 0, 24 bits per pixel.
    TBitmap() = default;
    // A picture filled with colour 0 (index 0 for palette formats). Palette
    // formats start with a default palette: black and white for 1 bit, the 16
    // standard colours for 4 bits, the fixed 256-colour palette for 8 bits.
    // Throws EInvalidOperation for negative sizes or more than kMaxPixelCount pixels.
    TBitmap(int width, int height, TPixelFormat format);
    // A palette picture with the palette as given (1 to 2^bpp entries, taken as
    // it is) and every pixel index 0. Throws EInvalidOperation as above, for a
    // format without a palette and for a palette of the wrong size.
    TBitmap(int width, int height, TPixelFormat format, TPalette palette);

    TBitmap(const TBitmap&) = default;
    TBitmap& operator=(const TBitmap&) = default;
    // A moved-from bitmap is left empty (0 x 0, 24 bits per pixel), so that
    // its size never claims pixels it no longer has.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    TPixelFormat PixelFormat() const { return format_; }
    // Changes the format, redrawing the pixels: to 15/16-bit by keeping the bits
    // the format holds, to 24/32-bit keeping every colour exactly, to a palette
    // format through the fixed palette of that depth by nearest colour (a 4-bit
    // picture raised to 8 bits takes FixedPalette256()).
    void SetPixelFormat(TPixelFormat format);

    // Palette formats only (empty otherwise). SetPalette takes 1 to 2^bpp
    // entries and redraws every pixel by nearest colour; on other formats it
    // throws EInvalidOperation.
    const TPalette& Palette() const { return palette_; }
    void SetPalette(TPalette palette);
    // Nearest entry of the current palette (ties to the lowest index); -1 when
    // there is no palette.
    int NearestPaletteIndex(TColor color) const;

    TColor GetPixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Direct access, layout as described above.
    int BytesPerPixel() const;
    std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(BytesPerPixel()); }
    std::uint8_t* Bits() { return pixels_.data(); }
    const std::uint8_t* Bits() const { return pixels_.data(); }
    std::uint8_t* ScanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * RowBytes(); }
    const std::uint8_t* ScanLine(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * RowBytes(); }
    std::size_t SizeInBytes() const { return pixels_.size(); }

    // BMP files. Load replaces the picture only when the whole file was read
    // and accepted; otherwise it throws (EInvalidGraphic, EInOutError) and the
    // bitmap is unchanged. Save writes the bitmap's own pixel format and palette
    // (15/16-bit as 16-bit); it throws EInOutError naming the file. Both run
    // a gauge, when given, over the rows (see BmpCodec.h).
    void LoadFromFile(const std::string& path, TGauge* progress = nullptr);
    void SaveToFile(const std::string& path, const TSaveOptions& options = {}) const;

    friend bool operator==(const TBitmap&, const TBitmap&) = default;

private:
    // Nearest-colour search over the current palette: entries sorted by green so
    // that a search can stop once the green difference alone exceeds the best
    // distance, and a small direct-mapped memo of recent answers for SetPixel
    // (the engine sets the same few colours millions of times). Derived from
    // palette_ alone, so it takes no part in comparisons.
    class PaletteLookup {
    public:
        void Build(const TPalette& palette);
        int Nearest(TColor color) const;
        int NearestMemo(TColor color);
        friend bool operator==(const PaletteLookup&, const PaletteLookup&) { return true; }

    private:
        struct Entry {
            std::int32_t green, red, blue, index;
        };
        static constexpr std::size_t kMemoSize = 4096;
        static constexpr std::uint32_t kMemoEmpty = 0xFFFFFFFFu;
        std::vector<Entry> byGreen_;
        std::vector<std::uint16_t> firstAtLeast_;  // per green value: first position in byGreen_
        std::vector<std::uint32_t> memoColor_;
        std::vector<std::uint8_t> memoIndex_;
    };

    // The pixel bytes, zero when made. A large buffer comes straight from the
    // system, zero already, aligned for huge pages and marked for them, so a
    // picture of a gigabyte costs no memset and a five-hundredth of the page
    // faults (which on a virtual machine cost more than the reading); a small
    // one comes from the heap. Copies are deep; comparison is by content.
    class PixelBuffer {
    public:
        PixelBuffer() = default;
        explicit PixelBuffer(std::size_t size);
        PixelBuffer(const PixelBuffer& other);
        PixelBuffer& operator=(const PixelBuffer& other);
        PixelBuffer(PixelBuffer&& other) noexcept;
        PixelBuffer& operator=(PixelBuffer&& other) noexcept;
        ~PixelBuffer();

        std::uint8_t* data() { return data_; }
        const std::uint8_t* data() const { return data_; }
        std::size_t size() const { return size_; }
        std::uint8_t& operator[](std::size_t i) { return data_[i]; }
        std::uint8_t operator[](std::size_t i) const { return data_[i]; }
        std::uint8_t* begin() { return data_; }
        std::uint8_t* end() { return data_ + size_; }

        friend bool operator==(const PixelBuffer& a, const PixelBuffer& b)
        {
            return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
        }

    private:
        void release() noexcept;

        std::uint8_t* data_ = nullptr;
        std::size_t size_ = 0;
        std::size_t mapped_ = 0;  // bytes mapped from the system; 0 for the heap
    };

    // The size checks and the zero pixels of both constructors.
    void allocate(int width, int height, TPixelFormat format);
    void assignPalette(TPalette palette);
    void checkPalette(const TPalette& palette) const;

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::pf24bit;
    TPalette palette_;
    PixelBuffer pixels_;
    PaletteLookup lookup_;
};

// The fixed 256-colour palette: the 16 standard colours, a 6 x 6 x 6 colour
// cube and a ramp of greys.
const TPalette& FixedPalette256();
// The 16 standard colours, the default palette of a 4-bit picture.
const TPalette& StandardPalette16();

}  // namespace korvanta
