#include "platform/PngCodec.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "platform/SpngLibrary.h"

namespace korvanta {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libspng keeps the ancillary chunks it reads (text, profiles, EXIF) in
// memory, decompressed. One chunk may take 16 MiB, all of them together
// 64 MiB: far above any real profile or EXIF block, far below what would
// hurt. Pixel data is streamed and not bound by these limits.
constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 24;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{1} << 26;

// Deflate packs at most 1032 bytes into one: a match of 258 bytes coded in two
// bits. Pixel data shorter than 1/1032 of the picture cannot hold it.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

// Rows of 1, 2 or 4 bits per pixel hold the leftmost pixel in the high bits
// of their first byte.
void UnpackRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, std::size_t depth)
{
    const std::size_t perByte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t shift = depth * (perByte - 1 - x % perByte);
        dst[x] = static_cast<std::uint8_t>(src[x / perByte] >> shift & mask);
    }
}

// The reverse of UnpackRow; every value must fit in depth bits.
void PackRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, std::size_t depth)
{
    const std::size_t perByte = 8 / depth;
    std::fill(dst, dst + (width * depth + 7) / 8, std::uint8_t{0});
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t shift = depth * (perByte - 1 - x % perByte);
        dst[x / perByte] = static_cast<std::uint8_t>(dst[x / perByte] | src[x] << shift);
    }
}

std::uint32_t LoadBig32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Bits per pixel as stored: channels times bit depth.
std::uint64_t StoredBitsPerPixel(const spng_ihdr& ihdr)
{
    std::uint64_t channels = 1;
    switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    default: break;
    }
    return channels * ihdr.bit_depth;
}

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { Spng().ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

Context NewContext(int flags)
{
    Context ctx(Spng().ctx_new(flags));
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> file, const std::string& name) : file_(file), name_(name) {}

    TPngPicture Decode()
    {
        const spng_ihdr ihdr = readHeader();
        const std::int64_t width = ihdr.width;
        const std::int64_t height = ihdr.height;
        // Refused before the pixels are allocated: a small file cannot make
        // this program reserve the memory of a large picture.
        const std::uint64_t pixelBytes =
            static_cast<std::uint64_t>(width * height) * StoredBitsPerPixel(ihdr) / 8;
        const ChunkChain chain = walkChunks();
        const std::uint64_t compressed = chain.compressedBytes;
        if (pixelBytes / kDeflateMaxRatio > compressed)
            refuse(TGraphicFault::CompressedDataTooShort,
                   "its compressed pixel data of " + std::to_string(compressed) + " bytes cannot hold " +
                       std::to_string(width) + " x " + std::to_string(height) + " pixels",
                   {static_cast<std::int64_t>(compressed), width, height});

        TPngPicture picture;
        if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
            picture.Bitmap = decodePalette(ihdr);
            picture.Metadata.Alpha = picture.Bitmap.PixelFormat() == TPixelFormat::pf32bit;
        } else if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                   ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || transparency().has_value()) {
            picture.Bitmap = TBitmap(static_cast<int>(width), static_cast<int>(height), TPixelFormat::pf32bit);
            decodeInto(picture.Bitmap.Bits(), picture.Bitmap.SizeInBytes(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
            picture.Metadata.Alpha = true;
        } else {
            picture.Bitmap = TBitmap(static_cast<int>(width), static_cast<int>(height), TPixelFormat::pf24bit);
            decodeInto(picture.Bitmap.Bits(), picture.Bitmap.SizeInBytes(), SPNG_FMT_RGB8, 0);
        }
        // The first question after the pixels reads the rest of the file up
        // to IEND: a damaged chunk or a missing end shows up here.
        readMetadata(picture.Metadata);
        // libspng stops at IEND's type and never reads its checksum: a file
        // cut inside that checksum is refused here.
        if (!chain.complete) endsEarly();
        return picture;
    }

    // The size and pixel format Decode gives, from the chunks before the
    // pixel data: the header, the palette and the transparency chunk.
    TPngFacts Probe()
    {
        const spng_ihdr ihdr = readHeader();
        TPngFacts facts{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), TPixelFormat::pf24bit};
        if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED)
            facts.Format = paletteTransparent(palette(), paletteAlphas()) ? TPixelFormat::pf32bit : TPixelFormat::pf8bit;
        else if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                 ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || transparency().has_value())
            facts.Format = TPixelFormat::pf32bit;
        return facts;
    }

private:
    [[noreturn]] void refuse(TGraphicFault reason, const std::string& sentence,
                             std::vector<std::int64_t> figures = {}) const
    {
        throw EInvalidGraphic(reason, name_, "\"" + name_ + "\" is not a readable PNG picture: " + sentence + ".",
                              std::move(figures));
    }

    // The signature and the header, with the refusals that need no more.
    spng_ihdr readHeader()
    {
        checkSignature();
        ctx_ = NewContext(0);
        // Ancillary chunks with a wrong checksum too: libspng would drop them.
        check(Spng().set_crc_action(ctx_.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR));
        check(Spng().set_chunk_limits(ctx_.get(), kMaxChunkBytes, kMaxChunkCacheBytes));
        check(Spng().set_png_buffer(ctx_.get(), file_.data(), file_.size()));

        spng_ihdr ihdr{};
        check(Spng().get_ihdr(ctx_.get(), &ihdr));
        if (ihdr.bit_depth == 16)
            refuse(TGraphicFault::SixteenBitChannels,
                   "it has 16 bits per colour value, and this program hides only in 8-bit values (read at 8 bits "
                   "and written back, the picture would lose half of its depth); convert it to 8 bits first");
        const std::int64_t width = ihdr.width;
        const std::int64_t height = ihdr.height;
        if (width * height > kMaxPixelCount)
            refuse(TGraphicFault::TooManyPixels,
                   "it has " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels, more than the limit of " + std::to_string(kMaxPixelCount),
                   {width, height, kMaxPixelCount});
        return ihdr;
    }

    void checkSignature() const
    {
        if (file_.empty()) refuse(TGraphicFault::Empty, "the file is empty");
        const std::size_t n = std::min(file_.size(), sizeof kSignature);
        if (std::memcmp(file_.data(), kSignature, n) == 0) {
            if (n < sizeof kSignature)
                refuse(TGraphicFault::EndsInsideSignature,
                       "the file ends inside its signature (it has " + std::to_string(file_.size()) + " bytes)",
                       {static_cast<std::int64_t>(file_.size())});
            return;
        }
        if (n >= 4 && std::memcmp(file_.data(), kSignature, 4) == 0)
            refuse(TGraphicFault::SignatureDamaged, "its signature is damaged, as a transfer in text mode damages it");
        refuse(TGraphicFault::NoSignature, "it does not start with the PNG signature");
    }

    // The chunk chain as far as the file holds it: the bytes of its IDAT
    // chunks, and whether it ends with a whole IEND chunk. Only lengths and
    // types are read here; libspng checks everything else.
    struct ChunkChain {
        std::uint64_t compressedBytes = 0;
        bool complete = false;
    };
    ChunkChain walkChunks() const
    {
        static constexpr std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        ChunkChain chain;
        std::size_t at = sizeof kSignature;
        while (file_.size() - at >= 8) {
            const std::uint32_t length = LoadBig32(&file_[at]);
            const std::uint8_t* type = &file_[at + 4];
            if (std::memcmp(type, "IEND", 4) == 0) {
                chain.complete = file_.size() - at >= sizeof kEnd && std::memcmp(&file_[at], kEnd, sizeof kEnd) == 0;
                break;
            }
            if (std::memcmp(type, "IDAT", 4) == 0)
                chain.compressedBytes += std::min<std::uint64_t>(length, file_.size() - at - 8);
            const std::uint64_t next = std::uint64_t{at} + 12 + length;
            if (next > file_.size()) break;
            at = static_cast<std::size_t>(next);
        }
        return chain;
    }

    [[noreturn]] void endsEarly() const
    {
        refuse(TGraphicFault::EndsEarly,
               "the file ends before its end chunk (it has " + std::to_string(file_.size()) + " bytes)",
               {static_cast<std::int64_t>(file_.size())});
    }

    [[noreturn]] void noPalette() const
    {
        refuse(TGraphicFault::NoPalette, "it is a palette picture without a palette");
    }

    // Turns a libspng error into a refusal that says what is wrong with the file.
    void check(int error) const
    {
        switch (error) {
        case SPNG_OK:
            return;
        case SPNG_IO_EOF:
        case SPNG_EOF:
            endsEarly();
        case SPNG_ECHUNK_CRC:
            refuse(TGraphicFault::ChecksumMismatch,
                   "a chunk's checksum does not match its data, so the file is damaged");
        case SPNG_EIDAT_TOO_SHORT:
        case SPNG_EIDAT_STREAM:
        case SPNG_EZLIB:
            refuse(TGraphicFault::CompressedDataDamaged, "its compressed pixel data is damaged or incomplete");
        case SPNG_EMEM:
            throw std::bad_alloc();
        case SPNG_ECHUNK_LIMITS:
            refuse(TGraphicFault::ChunksTooLarge,
                   "its ancillary chunks take more than " + std::to_string(kMaxChunkBytes) + " bytes each or " +
                       std::to_string(kMaxChunkCacheBytes) + " bytes together",
                   {static_cast<std::int64_t>(kMaxChunkBytes), static_cast<std::int64_t>(kMaxChunkCacheBytes)});
        case SPNG_ENOPLTE:
            noPalette();
        case SPNG_ECHUNK_UNKNOWN_CRITICAL:
            refuse(TGraphicFault::UnknownCriticalChunk,
                   "it holds a critical chunk of a type this program does not know");
        default:
            refuse(TGraphicFault::Other, std::string("libspng refuses it (") + Spng().strerror(error) + ")");
        }
    }

    // The tRNS chunk, if the file has one.
    std::optional<spng_trns> transparency() const
    {
        spng_trns trns{};
        const int error = Spng().get_trns(ctx_.get(), &trns);
        if (error == SPNG_ECHUNKAVAIL) return std::nullopt;
        check(error);
        return trns;
    }

    void decodeInto(std::uint8_t* out, std::size_t size, int format, int flags) const
    {
        std::size_t needed = 0;
        check(Spng().decoded_image_size(ctx_.get(), format, &needed));
        if (needed != size)
            refuse(TGraphicFault::Other, "its decoded size of " + std::to_string(needed) + " bytes is unexpected");
        check(Spng().decode_image(ctx_.get(), out, size, format, flags));
    }

    // The PLTE chunk, which a palette picture must have.
    spng_plte palette() const
    {
        spng_plte plte{};
        const int error = Spng().get_plte(ctx_.get(), &plte);
        if (error == SPNG_ECHUNKAVAIL || (error == SPNG_OK && plte.n_entries == 0)) noPalette();
        check(error);
        return plte;
    }

    // Each palette entry's alpha: a tRNS chunk may list fewer alphas than
    // entries; the others are opaque.
    std::array<std::uint8_t, 256> paletteAlphas() const
    {
        std::array<std::uint8_t, 256> alphas;
        alphas.fill(255);
        if (const std::optional<spng_trns> trns = transparency())
            std::copy_n(trns->type3_alpha, std::min<std::size_t>(trns->n_type3_entries, 256), alphas.begin());
        return alphas;
    }

    static bool paletteTransparent(const spng_plte& plte, const std::array<std::uint8_t, 256>& alphas)
    {
        return std::any_of(alphas.begin(), alphas.begin() + plte.n_entries, [](std::uint8_t a) { return a != 255; });
    }

    // A palette picture: pf8bit with the file's palette, or pf32bit when its
    // tRNS chunk gives some entry an alpha below 255 (a chunk may list fewer
    // alphas than entries; the others are opaque).
    TBitmap decodePalette(const spng_ihdr& ihdr) const
    {
        const auto width = static_cast<std::size_t>(ihdr.width);
        const auto height = static_cast<std::size_t>(ihdr.height);
        const spng_plte plte = palette();
        const std::array<std::uint8_t, 256> alphas = paletteAlphas();
        const bool transparent = paletteTransparent(plte, alphas);

        TBitmap indices(static_cast<int>(width), static_cast<int>(height), TPixelFormat::pf8bit);
        TPalette palette(plte.n_entries);
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, 0};
        indices.SetPalette(std::move(palette));

        const int depth = ihdr.bit_depth;
        if (depth == 8) {
            decodeInto(indices.Bits(), indices.SizeInBytes(), SPNG_FMT_PNG, 0);
        } else {
            const std::size_t stride = (width * static_cast<std::size_t>(depth) + 7) / 8;
            std::vector<std::uint8_t> packed(stride * height);
            decodeInto(packed.data(), packed.size(), SPNG_FMT_PNG, 0);
            for (std::size_t y = 0; y < height; ++y)
                UnpackRow(packed.data() + y * stride, indices.ScanLine(static_cast<int>(y)), width,
                          static_cast<std::size_t>(depth));
        }
        const std::uint8_t* bits = indices.Bits();
        const std::uint8_t largest = *std::max_element(bits, bits + indices.SizeInBytes());
        if (largest >= plte.n_entries)
            refuse(TGraphicFault::PaletteIndexTooLarge,
                   "its pixels use palette index " + std::to_string(largest) + ", but its palette has " +
                       std::to_string(plte.n_entries) + " entries",
                   {largest, plte.n_entries});
        if (!transparent) return indices;

        TBitmap rgba(static_cast<int>(width), static_cast<int>(height), TPixelFormat::pf32bit);
        std::uint8_t* out = rgba.Bits();
        for (std::size_t i = 0; i < indices.SizeInBytes(); ++i, out += 4) {
            const spng_plte_entry& e = plte.entries[bits[i]];
            out[0] = e.red;
            out[1] = e.green;
            out[2] = e.blue;
            out[3] = alphas[bits[i]];
        }
        return rgba;
    }

    // Calls get(out); true when the chunk was there, false when it was not.
    template <typename Get>
    bool present(Get get) const
    {
        const int error = get();
        if (error == SPNG_ECHUNKAVAIL) return false;
        check(error);
        return true;
    }

    void readMetadata(TPngMetadata& metadata) const
    {
        spng_ctx* ctx = ctx_.get();
        spng_exif exif{};
        if (present([&] { return Spng().get_exif(ctx, &exif); }))
            metadata.Exif.assign(exif.data, exif.data + exif.length);
        std::uint32_t gamma = 0;
        if (present([&] { return Spng().get_gama_int(ctx, &gamma); })) metadata.Gamma = gamma;
        spng_chrm_int chrm{};
        if (present([&] { return Spng().get_chrm_int(ctx, &chrm); }))
            metadata.Chromaticities = {chrm.white_point_x, chrm.white_point_y, chrm.red_x,  chrm.red_y,
                                       chrm.green_x,       chrm.green_y,       chrm.blue_x, chrm.blue_y};
        std::uint8_t intent = 0;
        if (present([&] { return Spng().get_srgb(ctx, &intent); })) metadata.SrgbIntent = intent;
        spng_iccp iccp{};
        if (present([&] { return Spng().get_iccp(ctx, &iccp); })) {
            const auto* profile = reinterpret_cast<const std::uint8_t*>(iccp.profile);
            metadata.IccProfile = TIccProfile{iccp.profile_name, {profile, profile + iccp.profile_len}};
        }
        spng_phys phys{};
        if (present([&] { return Spng().get_phys(ctx, &phys); }))
            metadata.PhysicalSize = TPhysicalSize{phys.ppu_x, phys.ppu_y, phys.unit_specifier};
    }

    std::span<const std::uint8_t> file_;
    const std::string& name_;
    Context ctx_;
};

// ---------------------------------------------------------------------------
// Encoding

// The smallest PNG palette depth that holds the given number of entries.
std::uint8_t PaletteDepth(std::size_t entries)
{
    if (entries <= 2) return 1;
    if (entries <= 4) return 2;
    if (entries <= 16) return 4;
    return 8;
}

bool AnyFourthByteSet(const TBitmap& bitmap)
{
    const std::uint8_t* p = bitmap.Bits();
    const std::uint8_t* end = p + bitmap.SizeInBytes();
    for (p += 3; p < end; p += 4)
        if (*p != 0) return true;
    return false;
}

// Where libspng's output goes: the caller's sink. An exception must not cross
// libspng's C frames; it is kept and thrown again once libspng has returned.
struct SinkState {
    const TByteSink* sink;
    std::exception_ptr failure;
};

int WriteToSink(spng_ctx*, void* user, void* data, std::size_t length)
{
    auto* state = static_cast<SinkState*>(user);
    try {
        (*state->sink)(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length));
        return 0;
    } catch (...) {
        state->failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

class Encoder {
public:
    Encoder(const TBitmap& bitmap, const TPngMetadata& metadata, const TByteSink& sink)
        : bitmap_(bitmap), metadata_(metadata), state_{&sink, nullptr}
    {
    }

    void Encode()
    {
        if (bitmap_.Empty())
            throw EInvalidOperation("A picture of " + std::to_string(bitmap_.Width()) + " x " +
                                    std::to_string(bitmap_.Height()) + " pixels cannot be stored in a PNG file.");
        ctx_ = NewContext(SPNG_CTX_ENCODER);
        check(Spng().set_png_stream(ctx_.get(), WriteToSink, &state_));
        // Each row filtered as PNG recommends (the filter of the smallest sum
        // of absolute differences), then only runs of repeated bytes sought:
        // after a good filter little else repeats, and a picture that hides
        // data has noise in its low bits, which zlib's default search for
        // matches crawls through and barely shrinks. On 12 MP pictures this
        // saves a third to four fifths of the time of zlib's default and
        // gives a file no larger (docs/PERFORMANCE.md).
        check(Spng().set_option(ctx_.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL));
        check(Spng().set_option(ctx_.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE));

        const TPixelFormat format = bitmap_.PixelFormat();
        spng_ihdr ihdr{};
        ihdr.width = static_cast<std::uint32_t>(bitmap_.Width());
        ihdr.height = static_cast<std::uint32_t>(bitmap_.Height());
        ihdr.bit_depth = 8;
        if (IsPaletteFormat(format)) {
            ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
            ihdr.bit_depth = PaletteDepth(bitmap_.Palette().size());
        } else if (format == TPixelFormat::pf32bit && (metadata_.Alpha || AnyFourthByteSet(bitmap_))) {
            ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        } else {
            ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        }
        check(Spng().set_ihdr(ctx_.get(), &ihdr));
        if (IsPaletteFormat(format)) {
            spng_plte plte{};
            plte.n_entries = static_cast<std::uint32_t>(bitmap_.Palette().size());
            for (std::size_t i = 0; i < bitmap_.Palette().size(); ++i) {
                const TPaletteEntry& e = bitmap_.Palette()[i];
                plte.entries[i] = {e.Red, e.Green, e.Blue, 255};
            }
            check(Spng().set_plte(ctx_.get(), &plte));
        }
        writeMetadata();

        check(Spng().encode_image(ctx_.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
        const std::size_t width = static_cast<std::size_t>(bitmap_.Width());
        const bool stripFourth = format == TPixelFormat::pf32bit && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR;
        std::vector<std::uint8_t> row;
        if (ihdr.bit_depth < 8) row.resize((width * ihdr.bit_depth + 7) / 8);
        if (stripFourth) row.resize(width * 3);
        for (int y = 0; y < bitmap_.Height(); ++y) {
            const std::uint8_t* src = bitmap_.ScanLine(y);
            std::size_t bytes = bitmap_.RowBytes();
            if (ihdr.bit_depth < 8) {
                PackRow(src, row.data(), width, ihdr.bit_depth);
                src = row.data();
                bytes = row.size();
            } else if (stripFourth) {
                for (std::size_t x = 0; x < width; ++x) std::memcpy(&row[3 * x], src + 4 * x, 3);
                src = row.data();
                bytes = row.size();
            }
            const int error = Spng().encode_row(ctx_.get(), src, bytes);
            if (error == SPNG_EOI) break;  // the last row: the file is finished
            check(error);
        }
    }

private:
    void check(int error) const
    {
        if (error == SPNG_OK) return;
        if (state_.failure) std::rethrow_exception(state_.failure);
        throw EInvalidOperation(std::string("The picture cannot be written as PNG: libspng refuses it (") +
                                Spng().strerror(error) + ").");
    }

    void writeMetadata()
    {
        spng_ctx* ctx = ctx_.get();
        if (metadata_.Gamma) check(Spng().set_gama_int(ctx, *metadata_.Gamma));
        if (metadata_.Chromaticities) {
            const auto& c = *metadata_.Chromaticities;
            spng_chrm_int chrm{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
            check(Spng().set_chrm_int(ctx, &chrm));
        }
        if (metadata_.SrgbIntent) check(Spng().set_srgb(ctx, *metadata_.SrgbIntent));
        // libspng reads what these point to while the image is encoded; the
        // metadata outlives the encoder.
        if (metadata_.IccProfile) {
            const TIccProfile& icc = *metadata_.IccProfile;
            if (icc.Name.size() >= sizeof(spng_iccp{}.profile_name))
                throw EInvalidOperation("The ICC profile name \"" + icc.Name + "\" is longer than PNG allows.");
            spng_iccp iccp{};
            std::memcpy(iccp.profile_name, icc.Name.data(), icc.Name.size());
            iccp.profile_len = icc.Data.size();
            iccp.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(icc.Data.data()));
            check(Spng().set_iccp(ctx, &iccp));
        }
        if (metadata_.PhysicalSize) {
            spng_phys phys{metadata_.PhysicalSize->PixelsPerUnitX, metadata_.PhysicalSize->PixelsPerUnitY,
                           metadata_.PhysicalSize->Unit};
            check(Spng().set_phys(ctx, &phys));
        }
        if (!metadata_.Exif.empty()) {
            spng_exif exif{};
            exif.length = metadata_.Exif.size();
            exif.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(metadata_.Exif.data()));
            check(Spng().set_exif(ctx, &exif));
        }
    }

    const TBitmap& bitmap_;
    const TPngMetadata& metadata_;
    SinkState state_;
    Context ctx_;
};

}  // namespace

TPngPicture DecodePng(std::span<const std::uint8_t> file, const std::string& name)
{
    return Decoder(file, name).Decode();
}

TPngFacts ProbePng(const TInputSource& source)
{
    // The bytes up to the first pixel data chunk's length and type, found by
    // chunk lengths alone; libspng checks the chunks themselves.
    const std::uint64_t size = source.Size();
    std::uint64_t at = sizeof kSignature;
    while (at + 8 <= size && at < kMaxPngFileBytes) {
        std::array<std::uint8_t, 8> header{};
        source.ReadAt(at, header);
        at += 8;
        if (std::memcmp(header.data() + 4, "IDAT", 4) == 0) break;
        at += std::uint64_t{LoadBig32(header.data())} + 4;
    }
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min({at, size, kMaxPngFileBytes})));
    source.ReadAt(0, head);
    return Decoder(head, source.Path()).Probe();
}

TPngPicture LoadPng(const std::string& path)
{
    const std::vector<std::uint8_t> file = ReadWholeFile(path, kMaxPngFileBytes);
    return DecodePng(file, path);
}

void EncodePng(const TBitmap& bitmap, const TPngMetadata& metadata, const TByteSink& sink)
{
    Encoder(bitmap, metadata, sink).Encode();
}

std::vector<std::uint8_t> EncodePng(const TBitmap& bitmap, const TPngMetadata& metadata)
{
    std::vector<std::uint8_t> bytes;
    EncodePng(bitmap, metadata,
              [&](std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); });
    return bytes;
}

void SavePng(const TBitmap& bitmap, const std::string& path, const TPngMetadata& metadata)
{
    // As WriteFileAtomically does, without the whole file in memory.
    TOutputOptions options;
    options.Durable = true;
    options.Replace = true;
    options.FollowLinks = true;
    TOutputFile output(path, options);
    EncodePng(bitmap, metadata, [&](std::span<const std::uint8_t> bytes) { output.Write(bytes); });
    output.Commit();
}

}  // namespace korvanta
