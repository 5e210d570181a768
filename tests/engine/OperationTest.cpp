// The slot walk, the header permutation, the record and its plausibility rules.

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <tuple>
#include <utility>

#include "DesktopHiding.h"
#include "FileBytes.h"
#include "NoisePictures.h"
#include "RecordingHost.h"
#include "ReferenceRecord.h"
#include "TempDir.h"
#include "engine/Image.h"
#include "engine/Operation.h"
#include "engine/SlotAccess.h"
#include "platform/Errors.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;

namespace {

// FNV-1a, 64 bits, over the pixel buffer and the palette.
std::uint64_t PixelHash(const TBitmap& bitmap)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The XOR comes before the multiply, which is what makes this FNV-1a. Swapping the two gives
    // other hashes, and the values pinned in GoldenPicture would no longer match.
    auto add = [&](std::uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
    for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i) add(bitmap.Bits()[i]);
    // The palette is fed field by field, so the hash depends on the order of these four calls and
    // not on how the entry struct is laid out in memory.
    for (const TPaletteEntry& e : bitmap.Palette()) {
        add(e.Red);
        add(e.Green);
        add(e.Blue);
        add(e.Flags);
    }
    return h;
}

// Hands a byte span to EmbedFile piece by piece, in place of a file. The span does not own its
// bytes, so the vector behind it must outlive the source.
class TMemorySource final : public TContentSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> content) : content_(content) {}
    // Copies the next size bytes and moves on. ASSERT_LE returns from the function when it fails,
    // so a request past the end marks the test as failed and leaves the buffer and the offset as
    // they were.
    void Read(std::uint8_t* buffer, std::size_t size) override
    {
        ASSERT_LE(offset_ + size, content_.size());
        std::copy_n(content_.data() + offset_, size, buffer);
        offset_ += size;
    }

private:
    std::span<const std::uint8_t> content_;
    std::size_t offset_ = 0;
};

// ------------------------------------------------------------------ the walk

// Which colour values one EmbedByte(0xFF) on a black picture sets, per width:
// rows follow each other, a byte runs on into the next pixel and row.
TEST(SlotWalk, ByteSpansAcrossPixelsAndRows)
{
    // One picture width, the (x, y, channel) triples whose lowest bit must be one after the call,
    // and the position at which the walk must then stand.
    struct Case {
        int Width;
        std::vector<std::tuple<int, int, int>> Set;  // x, y, channel
        int SlotColumn, SlotRow;
    };
    // Eight bits fill slots 0 to 7, counted along the rows. Width 2 has 6 slots per row, so slot 7
    // is column 1 of row 1; width 1 has 3, so it is column 1 of row 2; width 3 has 9, so the whole
    // byte stays in row 0.
    const std::vector<Case> cases = {
        {1, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 1, 2}, {0, 2, 0}, {0, 2, 1}}, 1, 2},
        {2, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {0, 1, 0}, {0, 1, 1}}, 1, 1},
        {3, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {2, 0, 0}, {2, 0, 1}}, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.Width));
        TBitmap bitmap(c.Width, 4, TPixelFormat::pf24bit);
        TOperationEngine engine;
        engine.StartWalk(bitmap);
        EXPECT_EQ(engine.SlotsPerRow(), 3 * c.Width);
        // The position names the slot used last, not the next one. Before the first step it is
        // therefore -1, and after one byte it stands on slot 7 rather than 8.
        EXPECT_EQ(engine.SlotColumn(), -1);
        engine.EmbedByte(bitmap, 0xFF);
        EXPECT_EQ(engine.SlotColumn(), c.SlotColumn);
        EXPECT_EQ(engine.SlotRow(), c.SlotRow);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < c.Width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // Colour values outside the list must stay 0, so the loops over the whole
                    // picture also catch a bit written to a wrong place.
                    const bool expected = std::find(c.Set.begin(), c.Set.end(), std::tuple{x, y, ch}) != c.Set.end();
                    EXPECT_EQ((bitmap.GetPixel(x, y) >> (8 * ch)) & 1u, expected ? 1u : 0u)
                        << "x " << x << " y " << y << " channel " << ch;
                }
    }
}

TEST(SlotWalk, WriteSlotBitChangesOnlyBitZeroOfItsChannel)
{
    struct Case {
        std::uint8_t Before, Bit, After;
    };
    // Just the value 1 sets the bit; other values clear it. So 7 leaves 100 at 100 although its
    // own lowest bit is one, and 2 turns 101 into 100.
    const Case cases[] = {{255, 1, 255}, {255, 0, 254}, {0, 1, 1}, {0, 0, 0}, {100, 7, 100}, {101, 2, 100}};
    for (const Case& c : cases)
        for (std::uint32_t channel = 0; channel < 3; ++channel) {
            TBitmap bitmap(2, 1, TPixelFormat::pf24bit);
            bitmap.SetPixel(1, 0, MakeColor(c.Before, c.Before, c.Before));
            // Slot columns count channels, three to a pixel, so 3 + channel addresses pixel 1 of
            // row 0. Pixel 0 lies before it and must stay black, which the last check of the loop
            // confirms.
            TOperationEngine::WriteSlotBit(bitmap, 0, c.Bit, 3 + channel);
            const TColor after = bitmap.GetPixel(1, 0);
            for (std::uint32_t ch = 0; ch < 3; ++ch)
                EXPECT_EQ((after >> (8 * ch)) & 0xFFu, ch == channel ? c.After : c.Before)
                    << int(c.Before) << " bit " << int(c.Bit) << " channel " << channel;
            EXPECT_EQ(TOperationEngine::ReadSlotBit(bitmap, 0, 3 + channel), c.After & 1);
            EXPECT_EQ(bitmap.GetPixel(0, 0), 0u);
        }
}

TEST(SlotWalk, EveryByteValueReadsBack)
{
    // A row has 21 slots, which shares no factor with 8, so over the 256 bytes the rows break a
    // byte at every possible bit. The bytes take 2048 of the 6300 slots, so the walk stays inside
    // the picture.
    TBitmap bitmap = NoiseCover(7, 300, TPixelFormat::pf24bit, 3);
    TOperationEngine engine;
    engine.StartWalk(bitmap);
    for (int v = 0; v < 256; ++v) engine.EmbedByte(bitmap, static_cast<std::uint8_t>(v));
    // Writing and reading move the same position. Without a new StartWalk the reads would go on
    // behind the last byte written.
    engine.StartWalk(bitmap);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(engine.ExtractByte(bitmap), v);
}

TEST(SlotWalk, PastTheLastRowReadsOnesAndWritesNothing)
{
    TBitmap bitmap = NoiseCover(2, 2, TPixelFormat::pf24bit, 5);  // 12 slots
    const TBitmap before = bitmap;
    TOperationEngine engine;
    engine.StartWalk(bitmap);
    // Uses up all 12 slots (2 rows of 6), so that each bit of the next byte falls outside the
    // picture.
    for (int i = 0; i < 12; ++i) engine.NextSlot();
    engine.EmbedByte(bitmap, 0x00);
    EXPECT_EQ(bitmap, before);
    EXPECT_EQ(engine.ExtractByte(bitmap), 0xFF);
    // A byte that straddles the end keeps its inside bits and reads 1 outside.
    engine.StartWalk(bitmap);
    // Leaves slots 8 to 11 for the next byte, so its first four bits are inside and the other four
    // outside.
    for (int i = 0; i < 8; ++i) engine.NextSlot();
    engine.EmbedByte(bitmap, 0x00);
    engine.StartWalk(bitmap);
    for (int i = 0; i < 8; ++i) engine.NextSlot();
    // The four zeros written inside come back as the high half and the ones read outside as the
    // low half. The result 0x0F thus also shows that the most significant bit goes first.
    EXPECT_EQ(engine.ExtractByte(bitmap), 0x0F);
}

TEST(SlotWalk, CapacityRules)
{
    struct Case {
        int W, H;
        std::int32_t C;
        std::int64_t Largest;  // largest file that fits, -1 for none
    };
    // Capacity is the number of slots divided by 8 and rounded down: 20 x 20 has 1200 slots, so
    // 150 bytes. The largest file is 17 less, 133, for one length byte, up to 12 name bytes and 4
    // size bytes. With 46 x 1 exactly 17 bytes remain, so only an empty file fits.
    const Case cases[] = {{20, 20, 150, 133}, {5, 5, 9, -1}, {46, 1, 17, 0}, {45, 1, 16, -1}, {10, 10, 37, 20}};
    for (const Case& c : cases) {
        TBitmap bitmap(c.W, c.H, TPixelFormat::pf24bit);
        EXPECT_EQ(CapacityOf(bitmap), c.C);
        // Negative results are folded to -1, since the table uses that one value for a picture
        // that holds no file at all.
        EXPECT_EQ(std::max<std::int64_t>(LargestHideableSize(c.C), -1), c.Largest);
        EXPECT_EQ(FitsForHiding(0, bitmap), c.Largest >= 0) << c.W << "x" << c.H;
        if (c.Largest >= 0) {
            EXPECT_TRUE(FitsForHiding(c.Largest, bitmap));
            EXPECT_FALSE(FitsForHiding(c.Largest + 1, bitmap));
        }
    }
}

// ------------------------------------------------------------- permutation

// Worked examples of the header bit permutation (docs/FORMAT.md, section 5).
TEST(HeaderPermutation, WorkedExamples)
{
    // A keystream block, the positions it must produce, and the images of the four input bytes
    // under them. Positions run from 1, the most significant bit, to 8.
    struct Case {
        TKeystreamBlock Block;
        std::array<std::uint8_t, 8> P;
        std::array<std::uint8_t, 4> Forward;  // of 0x80, 0x01, 0x81, 0xF0
    };
    // In the first case bit 1 moves to position 2, so 0x80 becomes 0x40, and bit 8 moves to
    // position 1, so 0x01 becomes 0x80. The four top bits of 0xF0 go to positions 2, 3, 4 and 5,
    // which gives 0x78.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, {2, 3, 4, 5, 6, 7, 8, 1}, {0x40, 0x80, 0xC0, 0x78}},
        {{255, 255, 255, 255, 255, 255, 255, 255}, {3, 2, 5, 6, 1, 7, 4, 8}, {0x20, 0x01, 0x21, 0x6C}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {7, 6, 1, 8, 5, 4, 3, 2}, {0x02, 0x40, 0x42, 0x87}},
    };
    const std::uint8_t inputs[] = {0x80, 0x01, 0x81, 0xF0};
    for (const Case& c : cases) {
        const TBitPermutation p = TOperationEngine::BuildPermutation(c.Block);
        EXPECT_EQ(p.Position, c.P);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(TOperationEngine::PermuteByte(p, inputs[i]), c.Forward[i]);
        TKeystreamBlock lastChanged = c.Block;
        lastChanged[7] ^= 0x5C;
        EXPECT_EQ(TOperationEngine::BuildPermutation(lastChanged), p) << "the last block byte has no effect";
    }
}

TEST(HeaderPermutation, UnpermuteUndoesPermuteAndKeepsBitCount)
{
    TKeystream keystream;
    keystream.init_PRNG("uji");
    for (int n = 0; n < 64; ++n) {
        // Given the keystream instead of a block, the call draws the next block itself, so each
        // round of the loop tests a further permutation.
        const TBitPermutation p = TOperationEngine::BuildPermutation(keystream);
        std::array<int, 8> seen{};
        // Counts how often each position occurs. A position of 0 wraps to a huge index and one
        // above 8 is too large, and at() throws for both instead of writing outside the array.
        for (const std::uint8_t pos : p.Position) ++seen.at(pos - 1u);
        ASSERT_EQ(seen, (std::array<int, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
        for (int v = 0; v < 256; ++v) {
            const auto value = static_cast<std::uint8_t>(v);
            const std::uint8_t permuted = TOperationEngine::PermuteByte(p, value);
            ASSERT_EQ(TOperationEngine::UnpermuteByte(p, permuted), value);
            // Moving bits around cannot change how many are set.
            // WrongPassphraseKeepsBitCountsOfTheHeader depends on this property.
            ASSERT_EQ(std::popcount(permuted), std::popcount(value));
        }
    }
}

// ---------------------------------------------------------------- the name

TEST(StoredName, Shortening)
{
    // The expected names follow from the first 8 bytes with their own extension replaced by the
    // real one: "a.b.cdef" loses ".cdef" and gains ".txt". If the sum exceeds 12 bytes the stem
    // shrinks first, then the extension is cut. Four three-byte characters make exactly 12 bytes
    // and stay whole; five are cut to two, since the third would cross byte 8.
    const std::pair<std::string, std::string> cases[] = {
        // the classic rule
        {"LaporanKeuangan.doc", "LaporanK.doc"},
        {"README-long-name", "README-l"},
        {"a.b.cdefghijklm.txt", "a.b.txt"},
        {"data.txt", "data.txt"},
        {"abcdefgh.txt", "abcdefgh.txt"},
        {"abcdefghijklm", "abcdefgh"},
        {"", ""},
        // extensions longer than 4 bytes: the stem gives way
        {"photograph.jpeg", "photogr.jpeg"},
        {"x.tar.gz.backup", "x.tar.backup"},
        {"archive12345.torrent", "arch.torrent"},
        {"a.verylongextension", ".verylongext"},
        {"longname.abcdefghijk", ".abcdefghijk"},
        // no UTF-8 character is split (é is 2 bytes, € 3)
        {"caf\xC3\xA9\xC3\xA9\xC3\xA9-menu.txt", "caf\xC3\xA9\xC3\xA9.txt"},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC"},
        {"a.\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", ".\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const auto& [name, stored] : cases) {
        EXPECT_EQ(ShortenStoredName(name), stored) << name;
        // Twelve is also the longest name length that reading accepts. A longer stored name would
        // be read back as 8 bytes, and the size field would then be looked for in the wrong place.
        EXPECT_LE(ShortenStoredName(name).size(), 12u) << name;
    }
}

// ------------------------------------------------------------- the record

// The worked example of docs/FORMAT.md, section 7: a.txt holding "abc",
// hidden with the passphrase "rahasia".
TEST(Record, WorkedExampleOfTheFormatDocument)
{
    // The black picture has 192 slots, which is 24 bytes: 10 of header, 3 of content and 11 that
    // must stay zero.
    TBitmap bitmap(8, 8, TPixelFormat::pf24bit);
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    TRecordingHost host;
    EmbedRecord(bitmap, "rahasia", "a.txt", abc, host);
    // The first ten bytes are permuted, the last three are not. A permutation keeps the number of
    // set bits, so the length 5 shows up as 0x50, the low size byte 3 as 0x09, and the three zero
    // size bytes stay zero.
    const std::vector<std::uint8_t> expected = {0x50, 0x49, 0xD2, 0x78, 0x4E, 0xC5, 0x09,
                                                0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
    std::vector<std::uint8_t> slots = SlotBytes(bitmap, 24);
    EXPECT_EQ(std::vector(slots.begin(), slots.begin() + 13), expected);
    EXPECT_EQ(std::vector(slots.begin() + 13, slots.end()), std::vector<std::uint8_t>(11, 0));
}

// Each header byte in record order takes its own keystream block; 258 is laid
// least significant byte first; the content is plain.
TEST(Record, LayoutOfHeaderAndContent)
{
    TBitmap bitmap = NoiseCover(40, 40, TPixelFormat::pf24bit, 8);
    const std::vector<std::uint8_t> content = NoiseBytes(258, 1);
    TRecordingHost host;
    EmbedRecord(bitmap, "kunci", "photograph.jpeg", content, host);

    const std::string name = "photogr.jpeg";
    // The braces make a vector with one element of value 12, the length of the name. With
    // parentheses it would be twelve zero bytes.
    std::vector<std::uint8_t> header{12};
    header.insert(header.end(), name.begin(), name.end());
    // The size 258 is 1 * 256 + 2, so its bytes are 2, 1, 0, 0.
    header.insert(header.end(), {2, 1, 0, 0});
    const std::vector<std::uint8_t> slots = SlotBytes(bitmap, header.size() + content.size());
    TKeystream keystream;
    keystream.init_PRNG("kunci");
    // Each pass draws one block, so this loop must run in record order and from a newly started
    // keystream. One block too many or too few would shift all the header bytes after it.
    for (std::size_t i = 0; i < header.size(); ++i)
        EXPECT_EQ(slots[i], TOperationEngine::PermuteByte(TOperationEngine::BuildPermutation(keystream), header[i]))
            << "header byte " << i;
    EXPECT_EQ(std::vector(slots.begin() + static_cast<long>(header.size()), slots.end()), content);
}

TEST(Record, SameInputsGiveSamePicturesAndPassphrasesDifferOnlyInTheHeader)
{
    const TBitmap cover = NoiseCover(30, 20, TPixelFormat::pf24bit, 2);
    const std::vector<std::uint8_t> content = NoiseBytes(100, 2);
    TSilentProgressHost host;
    TBitmap a = cover, b = cover, c = cover;
    EmbedRecord(a, "satu", "f.bin", content, host);
    EmbedRecord(b, "satu", "f.bin", content, host);
    EmbedRecord(c, "dua", "f.bin", content, host);
    EXPECT_EQ(a, b);
    // The header is one length byte, the five bytes of "f.bin" and four size bytes, or 80 slots.
    // In a 24-bit buffer a slot is the lowest bit of one byte, so these are the first 80 buffer
    // bytes, and what follows does not depend on the passphrase.
    const std::size_t headerSlots = 8 * (5 + 5);
    EXPECT_TRUE(std::equal(a.Bits() + headerSlots, a.Bits() + a.SizeInBytes(), c.Bits() + headerSlots));
    EXPECT_FALSE(std::equal(a.Bits(), a.Bits() + headerSlots, c.Bits()));
}

// Pins the exact pixels written for one cover, file and passphrase: any change
// of the format, the keystream or the walk fails here.
TEST(Record, GoldenPicture)
{
    TBitmap bitmap = NoiseCover(64, 48, TPixelFormat::pf24bit, 2026);
    const std::vector<std::uint8_t> content = NoiseBytes(1000, 7);
    TSilentProgressHost host;
    EmbedRecord(bitmap, "Korvanta golden", "golden-sample.dat", content, host);
    // The failure message prints the hash in hexadecimal, the form in which it is pinned here.
    EXPECT_EQ(PixelHash(bitmap), 0xf74782ee4996676full) << std::hex << PixelHash(bitmap);

    // The same through the 8-bit preparation: hiding palette and nearest colours.
    TBitmap palette = NoiseCover(64, 48, TPixelFormat::pf8bit, 2026);
    // The conversion changes palette and pixels before anything is hidden, and PixelHash covers
    // both, so a change in the preparation alone also alters this hash.
    TImageProcessEngine().ConvertForHiding(palette, host);
    EmbedRecord(palette, "Korvanta golden", "golden-sample.dat", std::span(content).first(500), host);
    EXPECT_EQ(PixelHash(palette), 0xa8aad5be88777b87ull) << std::hex << PixelHash(palette);
}

// Collects the kernel sets the tests below loop over. The portable one goes in without a check;
// the others join only if their function returns a pointer, so the list may hold fewer sets in
// some runs.
std::vector<const TSlotKernels*> KernelSets()
{
    std::vector<const TSlotKernels*> sets{&PortableSlotKernels()};
    if (const TSlotKernels* bmi2 = Bmi2SlotKernels()) sets.push_back(bmi2);
    if (const TSlotKernels* avx2 = Avx2SlotKernels()) sets.push_back(avx2);
    if (const TSlotKernels* avx512 = Avx512SlotKernels()) sets.push_back(avx512);
    return sets;
}

// Every slot access (24/32-bit buffer, palette index tables, the 15/16-bit
// grid, per-pixel for the rest) with every kernel set writes and reads
// exactly what the per-pixel walk does, including records that run past the
// last row. The names' lengths start the content at each phase of a group of
// 8 pixels (80, 88 and 120 slots).
TEST(Record, FastPathsMatchThePerPixelWalk)
{
    const TPixelFormat formats[] = {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf8bit,
                                    TPixelFormat::pf4bit,  TPixelFormat::pf1bit,  TPixelFormat::pf16bit,
                                    TPixelFormat::pf15bit};
    // The larger ones carry runs of several record bytes between two progress
    // reports (1 % of the content), which the kernels take.
    const std::pair<int, int> sizes[] = {{1, 37}, {2, 9}, {7, 5}, {13, 11}, {16, 6}, {40, 30}, {61, 23}};
    // A group of 8 pixels has 24 slots. Headers of 80, 88 and 120 slots leave remainders of 8, 16
    // and 0, so the content starts at the second, third and first byte of a group.
    const char* const names[] = {"a.bin", "ab.bin", "berkas.bin"};
    for (const TSlotKernels* kernels : KernelSets())
        for (const TPixelFormat format : formats)
            for (const auto& [w, h] : sizes)
                for (const char* name : names) {
                    SCOPED_TRACE(std::string(kernels->Name) + " format " + std::to_string(BitsPerPixel(format)) +
                                 " size " + std::to_string(w) + "x" + std::to_string(h) + " name " + name);
                    TBitmap cover = NoiseCover(w, h, format, static_cast<std::uint32_t>(w * 100 + h));
                    // Palette pictures as a hide prepares them: with the hiding
                    // palette, where every bit written stays.
                    if (format == TPixelFormat::pf8bit || format == TPixelFormat::pf4bit) {
                        TSilentProgressHost host;
                        TImageProcessEngine().ConvertForHiding(cover, host);
                    }
                    // Fills the picture and then some, so the tail runs past the last row.
                    const std::vector<std::uint8_t> content =
                        NoiseBytes(static_cast<std::size_t>(CapacityOf(cover)), 9);
                    // Both copies start from the same prepared cover, so a difference at the end
                    // can come only from the way the record was written.
                    TBitmap fast = cover, reference = cover;
                    TSilentProgressHost host;
                    {
                        // The scope ends the life of writer, engine and keystream before the
                        // pictures are compared.
                        TKeystream keystream;
                        keystream.init_PRNG("cepat");
                        TOperationEngine engine;
                        // EmbedFile goes on from the engine's current position, so the walk has to
                        // be started for this picture first.
                        engine.StartWalk(fast);
                        const auto writer = MakeSlotWriter(fast, *kernels);
                        TMemorySource source(content);
                        engine.EmbedFile(*writer, keystream, host, name, static_cast<std::int32_t>(content.size()),
                                         source);
                    }
                    // The reference gets the same passphrase, name, size and content. Comparing
                    // whole pictures also shows bits that the fast path changed outside the
                    // record.
                    LayRecordPerPixel(reference, "cepat", name, static_cast<std::int32_t>(content.size()), content);
                    ASSERT_EQ(fast, reference);

                    // Reading: the content as the per-pixel walk sees it.
                    TFallbackSizeGenerator fallback;
                    // Reading needs the same blocks as writing, so it starts a new keystream from
                    // the same passphrase.
                    TKeystream keystream;
                    keystream.init_PRNG("cepat");
                    TOperationEngine engine(fallback);
                    engine.StartWalk(fast);
                    // as_const gives the reader a picture it can only read.
                    const auto reader = MakeSlotReader(std::as_const(fast), *kernels);
                    TExtractResult result = engine.ReadRecordHeader(*reader, keystream);
                    // In a small picture the size field itself can lie outside. A 24-bit picture
                    // of 2 x 9 has 54 slots; with "a.bin" the size starts at slot 48, so its upper
                    // three bytes read as ones and the size is negative. There is no content to
                    // compare then.
                    if (result.DataSize < 0) continue;
                    engine.ExtractContent(*reader, host, result);
                    TOperationEngine walker;
                    walker.StartWalk(fast);
                    // Applies the rule that a name length above 12 counts as 8, so that the walker
                    // skips as many name bytes as ReadRecordHeader took.
                    const int nameLength = result.NameLengthRead > 12 ? 8 : result.NameLengthRead;
                    // Steps over the length byte, the name and the four size bytes. The values are
                    // dropped, so it does not matter that they are still permuted.
                    for (int i = 0; i < 5 + nameLength; ++i) walker.ExtractByte(fast);
                    std::vector<std::uint8_t> expected;
                    for (std::int32_t i = 0; i < result.DataSize; ++i) expected.push_back(walker.ExtractByte(fast));
                    EXPECT_EQ(result.Content, expected);
                    // Equal content is not enough: the fast reader must also leave the walk on the
                    // slot where the per-pixel walk ends, or a read that follows would start
                    // elsewhere.
                    EXPECT_EQ(engine.SlotRow(), walker.SlotRow());
                    EXPECT_EQ(engine.SlotColumn(), walker.SlotColumn());
                }
}

// Rows held outside a bitmap (a BMP file's blue-green-red rows of 3 or 4
// bytes per pixel, bottom-up or top-down, with padding) carry exactly the
// bits a 24-bit bitmap carries, with every kernel set; the padding and the
// fourth byte are never touched.
TEST(Record, BgrRowsMatchTheBitmap)
{
    const std::pair<int, int> sizes[] = {{1, 40}, {2, 9}, {3, 7}, {5, 5}, {8, 6}, {13, 11}, {19, 4}, {40, 30}, {61, 23}};
    for (const TSlotKernels* kernels : KernelSets())
        for (const int pixelBytes : {3, 4})
            for (const auto& [w, h] : sizes)
                for (const bool bottomUp : {true, false}) {
                    SCOPED_TRACE(std::string(kernels->Name) + " " + std::to_string(pixelBytes) + " bytes " +
                                 std::to_string(w) + "x" + std::to_string(h) + (bottomUp ? " bottom-up" : " top-down"));
                    TBitmap bitmap = NoiseCover(w, h, TPixelFormat::pf24bit, static_cast<std::uint32_t>(w + h));
                    const std::size_t used = static_cast<std::size_t>(w) * static_cast<std::size_t>(pixelBytes);
                    // Rounds a row up to a multiple of 4 bytes. Five pixels of 3 bytes use 15 and
                    // take 16, which leaves one padding byte.
                    const std::size_t stride = (used + 3) / 4 * 4;
                    // The fill value 0xA5 marks bytes that belong to no colour. The checks further
                    // down expect it unchanged in the padding and in the fourth byte of a pixel.
                    std::vector<std::uint8_t> file(stride * static_cast<std::size_t>(h), 0xA5);
                    // Finds picture row y in the buffer. Bottom-up storage puts row 0 last, so
                    // with h = 5 it starts at 4 * stride.
                    auto rowStart = [&](int y) {
                        return file.data() + stride * static_cast<std::size_t>(bottomUp ? h - 1 - y : y);
                    };
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const TColor c = bitmap.GetPixel(x, y);
                            std::uint8_t* p = rowStart(y) + static_cast<std::size_t>(x * pixelBytes);
                            p[0] = BlueOf(c);
                            p[1] = GreenOf(c);
                            p[2] = RedOf(c);
                        }
                    // The view begins at the top picture row, and its step leads to the next row
                    // down. For bottom-up rows the step is negative; the stride is cast to a
                    // signed type before the minus sign, as negating the unsigned value would
                    // wrap.
                    const TBgrRows rows{rowStart(0),
                                        bottomUp ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride),
                                        w, h, pixelBytes};

                    // More than fits, so the tail runs past the last row.
                    const std::vector<std::uint8_t> content =
                        NoiseBytes(static_cast<std::size_t>(CapacityOf(bitmap)), 3);
                    TSilentProgressHost host;
                    // The bitmap takes the same record through its own path and serves as the
                    // reference for the rows.
                    EmbedRecord(bitmap, "baris", "rows.bin", content, host);
                    TKeystream keystream;
                    keystream.init_PRNG("baris");
                    TOperationEngine engine;
                    engine.StartWalk(rows);
                    const auto writer = MakeSlotWriter(rows, *kernels);
                    TMemorySource source(content);
                    engine.EmbedFile(*writer, keystream, host, "rows.bin", static_cast<std::int32_t>(content.size()),
                                     source);

                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            const TColor c = bitmap.GetPixel(x, y);
                            const std::uint8_t* p = rowStart(y) + static_cast<std::size_t>(x * pixelBytes);
                            ASSERT_EQ(p[0], BlueOf(c)) << x << "," << y;
                            ASSERT_EQ(p[1], GreenOf(c)) << x << "," << y;
                            ASSERT_EQ(p[2], RedOf(c)) << x << "," << y;
                            if (pixelBytes == 4) {
                                ASSERT_EQ(p[3], 0xA5) << x << "," << y;
                            }
                        }
                        // Bytes between the last pixel and the end of the row must still hold the
                        // marker, so a kernel may not store whole words across the row's edge with
                        // changed padding.
                        for (std::size_t pad = used; pad < stride; ++pad) ASSERT_EQ(rowStart(y)[pad], 0xA5);
                    }

                    // Each side has its own new generator. If the size read is implausible, both
                    // draw the same first fallback; a shared generator would give the second
                    // reader a different one.
                    TFallbackSizeGenerator fromBitmap, fromRows;
                    const TExtractResult expected = RevealAsTheDesktopDoes(bitmap, "baris", fromBitmap);
                    // Writing has used up the first blocks, so the keystream must be started again
                    // before the header can be read.
                    keystream.init_PRNG("baris");
                    TOperationEngine reader(fromRows);
                    reader.StartWalk(rows);
                    const auto slots = MakeSlotReader(TConstBgrRows(rows), *kernels);
                    TExtractResult result = reader.ReadRecordHeader(*slots, keystream);
                    EXPECT_EQ(result.StoredName, expected.StoredName);
                    EXPECT_EQ(result.DataSize, expected.DataSize);
                    // With a negative size nothing is extracted here and Content stays empty.
                    if (result.DataSize >= 0) reader.ExtractContent(*slots, host, result);
                    EXPECT_EQ(result.Content, expected.Content);
                }
}

// Wider than 21845 pixels or higher than 65536 rows: positions are 32-bit, so
// the last bytes land in their own slots instead of wrapping onto earlier ones.
TEST(Record, LargePicturesUseEverySlot)
{
    // A row of 21846 pixels has 65538 slots, two more than 16 bits can count, so a 16-bit column
    // would come back to slots 0 and 1.
    const std::pair<int, int> sizes[] = {{21846, 2}, {1, 65540}};
    for (const auto& [w, h] : sizes) {
        TBitmap bitmap = NoiseCover(w, h, TPixelFormat::pf24bit, 4);
        // Leaves out 17 bytes, the longest possible header, so the record fits whole and the size
        // passes the plausibility rule without a fallback.
        const std::vector<std::uint8_t> content = NoiseBytes(static_cast<std::size_t>(CapacityOf(bitmap) - 17), 4);
        TSilentProgressHost host;
        EmbedRecord(bitmap, "lebar", "big.bin", content, host);
        TFallbackSizeGenerator fallback;
        const TExtractResult result = RevealAsTheDesktopDoes(bitmap, "lebar", fallback);
        EXPECT_FALSE(result.UsedFallback);
        EXPECT_EQ(result.Content, content) << w << "x" << h;
    }
}

// --------------------------------------------------------- hide and reveal

TEST(Record, FilesRoundTripWithGaugeAndStatus)
{
    TTempDir dir;
    // An empty file, exactly 2048 bytes, and two times 2048 with a remainder of 10, so that
    // lengths on and off a multiple of 2048 are both covered. The largest, 4106 bytes, fits the
    // picture's capacity of 5400.
    for (const std::size_t size : {std::size_t{0}, std::size_t{2048}, std::size_t{2 * 2048 + 10}}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> content = NoiseBytes(size, static_cast<std::uint32_t>(size));
        // The source lies in a subdirectory, yet only the file name goes into the record. Its
        // first 8 bytes end in a space, which is kept: "Laporan .pdf".
        const fs::path source = dir / "sub" / "Laporan Keuangan.pdf";
        fs::create_directories(source.parent_path());
        WriteBytes(source, content);

        TBitmap bitmap = NoiseCover(120, 120, TPixelFormat::pf24bit, 1);
        TRecordingHost hideHost;
        TKeystream keystream;
        keystream.init_PRNG("rahasia");
        TOperationEngine engine;
        engine.StartWalk(bitmap);
        engine.EmbedFile(bitmap, keystream, hideHost, source.string());
        keystream.Close_PRNG();
        EXPECT_EQ(hideHost.Statuses, std::vector<std::string>{"Sedang menyembunyikan data dalam citra"});
        EXPECT_EQ(hideHost.Gauge1().MaxValue(), static_cast<int>(size));
        EXPECT_EQ(hideHost.HighestProgress(), static_cast<int>(size));
        // The gauge is back at 0 when the call returns. That the full size was reached can be seen
        // only from the highest value the host recorded.
        EXPECT_EQ(hideHost.Gauge1().Progress(), 0);

        const fs::path target = dir / "Data_Rev.TMP";
        TRecordingHost revealHost;
        keystream.init_PRNG("rahasia");
        TExtractResult result;
        // The same engine reveals what it hid, so the walk must return to the first slot.
        engine.StartWalk(bitmap);
        engine.ExtractFile(bitmap, keystream, revealHost, target.string(), result);
        EXPECT_EQ(result.StoredName, "Laporan .pdf");
        EXPECT_EQ(result.DataSize, static_cast<std::int32_t>(size));
        EXPECT_FALSE(result.UsedFallback);
        EXPECT_EQ(ReadBytes(target), content);
        EXPECT_TRUE(revealHost.Statuses.empty());
        EXPECT_EQ(revealHost.HighestProgress(), static_cast<int>(size));
        EXPECT_EQ(revealHost.Gauge1().Progress(), 0);
    }
}

// Every whole percentage reaches the gauge's listener, as it would with a
// report per byte.
TEST(Record, GaugeSeesEveryPercentage)
{
    TBitmap bitmap = NoiseCover(200, 100, TPixelFormat::pf24bit, 1);
    TRecordingHost host;
    EmbedRecord(bitmap, "p", "x", NoiseBytes(7001, 3), host);
    std::vector<int> percents;
    TGauge probe;
    // The probe has the same maximum as the real gauge and turns each recorded progress value into
    // a percentage by the gauge's own rounding.
    probe.SetMaxValue(7001);
    for (const auto& e : host.Events) {
        // Events from before the gauge got its maximum say nothing about this file and are left
        // out.
        if (e.Max != 7001) continue;
        probe.SetProgress(e.Progress);
        percents.push_back(probe.PercentDone());
    }
    // Stops the test before the loop would index past the end. The loop wants entry p to be
    // exactly p, so a skipped or repeated percentage fails as well.
    ASSERT_GE(percents.size(), 101u);
    for (int p = 1; p <= 100; ++p) EXPECT_EQ(percents[static_cast<std::size_t>(p)], p);
}

TEST(Record, ErrorsNameTheFile)
{
    TTempDir dir;
    TBitmap bitmap(50, 50, TPixelFormat::pf24bit);
    TSilentProgressHost host;
    TKeystream keystream;
    keystream.init_PRNG("x");
    TOperationEngine engine;
    engine.StartWalk(bitmap);
    const std::string missing = (dir / "missing.txt").string();
    try {
        engine.EmbedFile(bitmap, keystream, host, missing);
        // FAIL ends the test at once, so the part on extraction runs only if the missing file
        // raised an error.
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    TExtractResult result;
    engine.StartWalk(bitmap);
    // The parent directory does not exist, so the target cannot be created.
    const std::string unwritable = (dir / "no-such-dir" / "out").string();
    EXPECT_THROW(engine.ExtractFile(bitmap, keystream, host, unwritable, result), EInOutError);
}

// ------------------------------------------------------------ plausibility

TEST(Plausibility, FallbackGeneratorSequence)
{
    TFallbackSizeGenerator generator;
    // Draw counts from 0, and reading adds 1, so the first fallback size is 1 and the second, for
    // the same range, 4.
    EXPECT_EQ(generator.Draw(100) + 1, 1);
    EXPECT_EQ(generator.Draw(100) + 1, 4);
    TFallbackSizeGenerator other;
    // A range of 0 gives 0, and the seed is 1 afterwards.
    EXPECT_EQ(other.Draw(0), 0);
    EXPECT_EQ(other.Seed, 1u);
}

// A header laid with chosen fields, read back in a 20 x 20 picture (C = 150)
// or a tiny one.
TEST(Plausibility, SizeRules)
{
    struct Case {
        int W, H;
        std::int32_t Size;
        bool Fallback;
    };
    // A size is plausible if its magnitude is at most C - 16: 134 for C = 150, 0 for the 16 bytes
    // of 45 x 1 and 43 x 1, and none for the 15 bytes of 42 x 1. INT32_MIN has no positive
    // counterpart in 32 bits and passes. The limit is one above the largest size that can be
    // hidden.
    const Case cases[] = {
        {20, 20, 134, false},  {20, 20, 135, true},     {20, 20, -134, false},    {20, 20, -135, true},
        {20, 20, 0, false},    {20, 20, -5, false},     {20, 20, INT32_MIN, false}, {20, 20, INT32_MAX, true},
        {45, 1, 0, false},     {45, 1, 1, true},        {43, 1, 0, false},        {42, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " size " + std::to_string(c.Size));
        TBitmap bitmap(c.W, c.H, TPixelFormat::pf24bit);
        // Only the header is laid, with the size given freely and no content behind it, since
        // these rules concern the size field alone.
        LayRecordPerPixel(bitmap, "pw", "a", c.Size, {});
        // A new generator for each case, because the expected fallback of 1 is the first value of
        // its sequence.
        TFallbackSizeGenerator fallback;
        TKeystream keystream;
        keystream.init_PRNG("pw");
        TOperationEngine engine(fallback);
        engine.StartWalk(bitmap);
        const TExtractResult r = engine.ReadRecordHeader(bitmap, keystream);
        // SizeRead keeps the value found in the picture even if it is rejected; DataSize is the
        // one that extraction goes by.
        EXPECT_EQ(r.SizeRead, c.Size);
        EXPECT_EQ(r.UsedFallback, c.Fallback);
        EXPECT_EQ(r.DataSize, c.Fallback ? 1 : c.Size) << "first fallback of a run gives 1";
    }
    // Later fallbacks stay within 1 .. C div 2.
    TFallbackSizeGenerator fallback;
    // The generator lives across all rounds, so each round sees a later value of the sequence.
    // Sizes from 1000 up are far above 134 and force a fallback, and 150 div 2 gives the upper
    // bound of 75.
    for (int i = 0; i < 50; ++i) {
        TBitmap bitmap(20, 20, TPixelFormat::pf24bit);
        LayRecordPerPixel(bitmap, "pw", "a", 1000 + i, {});
        TKeystream keystream;
        keystream.init_PRNG("pw");
        TOperationEngine engine(fallback);
        engine.StartWalk(bitmap);
        const TExtractResult r = engine.ReadRecordHeader(bitmap, keystream);
        EXPECT_GE(r.DataSize, 1);
        EXPECT_LE(r.DataSize, 75);
    }
}

TEST(Plausibility, NameLengthAboveTwelveReadsEight)
{
    // Twelve is the last length taken as it is. At 13 only 8 name bytes are read, while
    // NameLengthRead still reports 13.
    for (const auto& [laidName, expectedName] :
         {std::pair<std::string, std::string>{"abcdefghijkl", "abcdefghijkl"}, {"abcdefghijklm", "abcdefgh"}}) {
        TBitmap bitmap(30, 30, TPixelFormat::pf24bit);
        LayRecordPerPixel(bitmap, "pw", laidName, 3, std::vector<std::uint8_t>{1, 2, 3});
        TFallbackSizeGenerator fallback;
        const TExtractResult r = RevealAsTheDesktopDoes(bitmap, "pw", fallback);
        EXPECT_EQ(r.NameLengthRead, static_cast<int>(laidName.size()));
        EXPECT_EQ(r.StoredName, expectedName);
        // With the longer name the size field is read from the name's remaining bytes, so the
        // content is meaningful only in the first case.
        if (laidName.size() == 12) {
            EXPECT_EQ(r.Content, (std::vector<std::uint8_t>{1, 2, 3}));
        }
    }
}

// A negative size passes the plausibility rule but the gauge refuses it: the
// target file exists and is empty.
TEST(Plausibility, NegativeSizeCreatesAnEmptyFileAndFails)
{
    TTempDir dir;
    for (const std::int32_t size : {-5, INT32_MIN}) {
        TBitmap bitmap(20, 20, TPixelFormat::pf24bit);
        LayRecordPerPixel(bitmap, "pw", "a", size, {});
        const fs::path target = dir / "Data_Rev.TMP";
        // The target already holds three bytes, so a final size of 0 shows that it was emptied and
        // not merely left alone.
        WriteBytes(target, std::vector<std::uint8_t>{9, 9, 9});
        TKeystream keystream;
        keystream.init_PRNG("pw");
        TFallbackSizeGenerator fallback;
        TOperationEngine engine(fallback);
        engine.StartWalk(bitmap);
        TSilentProgressHost host;
        TExtractResult result;
        EXPECT_THROW(engine.ExtractFile(bitmap, keystream, host, target.string(), result), EInvalidOperation);
        // The header fields are filled in before the exception leaves ExtractFile, so the caller
        // can still read them in its result.
        EXPECT_EQ(result.SizeRead, size);
        EXPECT_EQ(result.StoredName, "a");
        EXPECT_TRUE(fs::exists(target));
        EXPECT_EQ(fs::file_size(target), 0u);
    }
}

TEST(Plausibility, WrongPassphraseKeepsBitCountsOfTheHeader)
{
    TBitmap bitmap = NoiseCover(40, 40, TPixelFormat::pf24bit, 11);
    TSilentProgressHost host;
    EmbedRecord(bitmap, "benar", "data.txt", NoiseBytes(50, 5), host);
    TFallbackSizeGenerator fallback;
    const TExtractResult wrong = RevealAsTheDesktopDoes(bitmap, "salah", fallback);
    // The laid length 8 has one set bit. A wrong passphrase moves that bit elsewhere but cannot
    // add or remove one, so the length read is some power of two.
    EXPECT_EQ(std::popcount(static_cast<unsigned>(wrong.NameLengthRead)), std::popcount(8u));
    EXPECT_NE(wrong.StoredName, "data.txt");
}

}  // namespace
