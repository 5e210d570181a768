#pragma once
// TOperationEngine: lays a file into a picture's pixels as a hidden record and
// reads it back. It owns the slot walk (which red, green or blue value carries
// the next bit) and the header bit permutation drawn from the passphrase's
// keystream, and runs the record (Record.h) through them: the header byte by
// byte, each permuted with its own keystream block, then the content in plain
// bit order. docs/FORMAT.md describes the format.
//
// The desktop program keeps one engine for the whole run (TOperationForm owns
// it); korvanta-cli makes one per command. Calling order, as for a hide:
//   keystream.init_PRNG(passphrase); engine.StartWalk(bitmap);
//   engine.EmbedFile(bitmap, keystream, host, path); keystream.Close_PRNG();
// and for a reveal the same with ExtractFile (or ReadRecordHeader followed by
// ExtractContent, for callers that decide between the two).
//
// The walk operations (NextSlot, WriteSlotBit, ReadSlotBit, EmbedByte,
// ExtractByte) work through the bitmap's per-pixel colour access, one
// read-modify-store per bit; they define what a hidden bit is. The record
// operations give bit-identical results through slot access (SlotAccess.h),
// which reaches the slots of each kind of carrier without a call per bit: a
// bitmap, rows of a BMP file in memory (TBgrRows), or any reader or writer
// such as one that streams a file's rows.
//
// Positions are 32-bit, so every slot of every picture that TBitmap accepts
// is reachable; within 21845 x 65536 pixels they are the slots that 16-bit
// positions reach.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/Record.h"
#include "engine/SlotAccess.h"
#include "engine/Texts.h"
#include "keys/PRNG.h"
#include "platform/Bitmap.h"
#include "platform/Gauge.h"

namespace korvanta {

// p[1..8] kept as Position[0..7]: Position[k - 1] is the bit position (1 = most
// significant, 8 = least) to which the bit at position k moves.
struct TBitPermutation {
    std::array<std::uint8_t, 8> Position{};
    friend bool operator==(const TBitPermutation&, const TBitPermutation&) = default;
};

// Where a record's content comes from while it is laid. Read fills exactly
// size bytes, or throws naming where the content ends early.
class TContentSource {
public:
    virtual ~TContentSource() = default;
    virtual void Read(std::uint8_t* buffer, std::size_t size) = 0;
};

// Where revealed content goes, in order.
class TContentSink {
public:
    virtual ~TContentSink() = default;
    // Memory of at least bytes bytes, the sink's, that the engine reveals the
    // next block into and then hands to Write (a sink may so gather the
    // blocks where they are to stay, or write them while the next is
    // revealed); it stays the sink's. Null (the default): the engine's own.
    virtual std::uint8_t* Buffer(std::size_t /*bytes*/) { return nullptr; }
    virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
};

class TOperationEngine {
public:
    // The fallback generator must outlive the engine; by default the program's.
    explicit TOperationEngine(TFallbackSizeGenerator& fallback = ProgramFallbackSizeGenerator());

    // --- the slot walk ---
    void StartWalk(const TBitmap& bitmap);
    void StartWalk(const TConstBgrRows& rows);
    // A picture of width pixels, whatever holds its slots.
    void StartWalk(int width);
    void NextSlot();
    struct TSlotPixel {
        std::uint32_t X;
        std::uint32_t Channel;  // 0 red, 1 green, 2 blue
    };
    static TSlotPixel SlotToPixel(std::uint32_t slot);
    // Bit 1 writes a one, anything else a zero. Outside the picture nothing changes.
    static void WriteSlotBit(TBitmap& bitmap, std::uint32_t row, std::uint8_t bit, std::uint32_t slot);
    // Outside the picture every bit reads as 1.
    static std::uint8_t ReadSlotBit(const TBitmap& bitmap, std::uint32_t row, std::uint32_t slot);
    void EmbedByte(TBitmap& bitmap, std::uint8_t value);
    std::uint8_t ExtractByte(const TBitmap& bitmap);

    std::int32_t SlotsPerRow() const { return SlotsPerRow_; }
    std::int32_t SlotColumn() const { return SlotColumn_; }
    std::int32_t SlotRow() const { return SlotRow_; }

    // --- the header bit permutation ---
    // Draws exactly one keystream block.
    static TBitPermutation BuildPermutation(TKeystream& keystream);
    static TBitPermutation BuildPermutation(const TKeystreamBlock& block);
    static std::uint8_t PermuteByte(const TBitPermutation& p, std::uint8_t value);
    static std::uint8_t UnpermuteByte(const TBitPermutation& p, std::uint8_t value);

    // --- the record, on any slots, from the walk's position on ---
    // Lays the record of dataSize bytes from content under the shortened
    // fileName. The caller has checked FitsForHiding. Sets the status text to
    // kHidingStatus and runs the gauge from 0 to the size and back to 0.
    void EmbedFile(TSlotWriter& slots, TKeystream& keystream, TProgressHost& host, std::string_view fileName,
                   std::int32_t dataSize, TContentSource& content);
    // Reads the header (keystream blocks for every header byte) and applies the
    // plausibility rules: a NameLength above 12 reads 8 names bytes; a size
    // whose magnitude exceeds C - 16 is replaced by a fallback size.
    TExtractResult ReadRecordHeader(TSlotReader& slots, TKeystream& keystream);
    // Reads header.DataSize content bytes following the header into sink. The
    // gauge runs from 0 to DataSize and back to 0; a negative DataSize makes
    // the gauge refuse its range (EInvalidOperation) before anything is read.
    void ExtractContent(TSlotReader& slots, TProgressHost& host, const TExtractResult& header, TContentSink& sink);
    // The same into header.Content.
    void ExtractContent(TSlotReader& slots, TProgressHost& host, TExtractResult& header);

    // --- the record on a bitmap ---
    // Hides the file at sourcePath under the shortened form of its base name.
    // Throws EInOutError naming the file when it cannot be opened or read or
    // becomes shorter meanwhile; the bitmap then holds a partial record.
    void EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host, const std::string& sourcePath);
    // The same for content in memory, stored under the shortened fileName.
    void EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host, std::string_view fileName,
                   std::span<const std::uint8_t> content);
    TExtractResult ReadRecordHeader(const TBitmap& bitmap, TKeystream& keystream);
    // The content into the file targetPath, created (or emptied) before the
    // gauge is set. Writing errors raise EInOutError naming the file.
    void ExtractContent(const TBitmap& bitmap, TProgressHost& host, const TExtractResult& header,
                        const std::string& targetPath);
    void ExtractContent(const TBitmap& bitmap, TProgressHost& host, TExtractResult& header);
    // Header then content. result receives the header before the content is
    // read, so a caller that catches an error still has the name.
    void ExtractFile(const TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                     const std::string& targetPath, TExtractResult& result);
    void ExtractFile(const TBitmap& bitmap, TKeystream& keystream, TProgressHost& host, TExtractResult& result);

    // --- the record on rows outside a bitmap ---
    void EmbedFile(const TBgrRows& rows, TKeystream& keystream, TProgressHost& host, std::string_view fileName,
                   std::span<const std::uint8_t> content);
    TExtractResult ReadRecordHeader(const TConstBgrRows& rows, TKeystream& keystream);
    void ExtractContent(const TConstBgrRows& rows, TProgressHost& host, TExtractResult& header);

private:
    // The walk's next slot as one number, and the walk moved past count slots.
    std::int64_t NextSlotNumber() const;
    void AdvanceWalk(std::int64_t count);
    // Reads dataSize content bytes from the walk's position: into destination
    // when given, else block by block into sink; the gauge's range is set.
    void ReadContent(TSlotReader& slots, TGauge& gauge, std::int32_t dataSize, std::uint8_t* destination,
                     TContentSink* sink);

    std::int32_t SlotsPerRow_ = 0;
    std::int32_t SlotColumn_ = -1;
    std::int32_t SlotRow_ = 0;
    TFallbackSizeGenerator& fallback_;
};

}  // namespace korvanta
