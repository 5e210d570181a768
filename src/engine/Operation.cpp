// The record operations of TOperationEngine: the header laid and read byte by
// byte through the permutation, the content in runs between two progress
// reports, on any slot access.

#include "engine/Operation.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/FileContent.h"
#include "engine/Progress.h"
#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "platform/PopulatedMemory.h"

namespace korvanta {

namespace {

// Blocks in which content is read from and written to files: large enough that
// system calls cost little next to the pixel work, small enough to stay in
// the processor's cache. Their pages are present from the start (TPopulatedMemory).
constexpr std::size_t kContentBlock = std::size_t{1} << 16;

std::size_t BlockSizeFor(std::int32_t dataSize)
{
    return std::min<std::size_t>(kContentBlock, static_cast<std::size_t>(dataSize) + 1);
}

// Content held in memory, read as a file would be. The record's size field is
// signed 32-bit, so larger content cannot be hidden.
class TMemoryContent final : public TContentSource {
public:
    TMemoryContent(std::string_view fileName, std::span<const std::uint8_t> content) : content_(content)
    {
        if (content.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw EInvalidOperation("Cannot hide \"" + std::string(fileName) + "\": it is larger than 2 GiB.");
    }
    std::int32_t Size() const { return static_cast<std::int32_t>(content_.size()); }
    void Read(std::uint8_t* buffer, std::size_t size) override
    {
        std::copy_n(content_.data() + offset_, size, buffer);
        offset_ += size;
    }

private:
    std::span<const std::uint8_t> content_;
    std::size_t offset_ = 0;
};

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- hiding

void TOperationEngine::EmbedFile(TSlotWriter& slots, TKeystream& keystream, TProgressHost& host,
                                 std::string_view fileName, std::int32_t dataSize, TContentSource& content)
{
    for (const std::uint8_t value : EncodeRecordHeader(ShortenStoredName(fileName), dataSize)) {
        const std::uint8_t permuted = PermuteByte(BuildPermutation(keystream), value);
        slots.Write(NextSlotNumber(), &permuted, 1);
        AdvanceWalk(8);
    }

    TGauge& gauge = host.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(dataSize);
    host.ShowStatus(kHidingStatus);

    const std::size_t blockSize = BlockSizeFor(dataSize);
    TPopulatedMemory buffer(blockSize);
    TProgressSteps progress(gauge, dataSize);
    std::int64_t done = 0;
    while (done < dataSize) {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(blockSize), dataSize - done));
        content.Read(buffer.Data(), block);
        for (std::size_t offset = 0; offset < block;) {
            const auto run = static_cast<std::size_t>(
                std::min<std::int64_t>(progress.StepsBeforeReport(done), std::int64_t(block - offset)));
            slots.Write(NextSlotNumber(), buffer.Data() + offset, run);
            AdvanceWalk(std::int64_t(run) * 8);
            offset += run;
            done += std::int64_t(run);
            progress.Report(done);
        }
    }
    gauge.SetProgress(0);
}

void TOperationEngine::EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                                 const std::string& sourcePath)
{
    const TInputFile file(sourcePath);
    TFileContentSource content(file);
    const auto slots = MakeSlotWriter(bitmap);
    EmbedFile(*slots, keystream, host, BaseName(sourcePath), content.Size(), content);
}

void TOperationEngine::EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                                 std::string_view fileName, std::span<const std::uint8_t> content)
{
    TMemoryContent source(fileName, content);
    const auto slots = MakeSlotWriter(bitmap);
    EmbedFile(*slots, keystream, host, fileName, source.Size(), source);
}

void TOperationEngine::EmbedFile(const TBgrRows& rows, TKeystream& keystream, TProgressHost& host,
                                 std::string_view fileName, std::span<const std::uint8_t> content)
{
    TMemoryContent source(fileName, content);
    const auto slots = MakeSlotWriter(rows);
    EmbedFile(*slots, keystream, host, fileName, source.Size(), source);
}

// ---------------------------------------------------------------- revealing

TExtractResult TOperationEngine::ReadRecordHeader(TSlotReader& slots, TKeystream& keystream)
{
    auto nextHeaderByte = [&] {
        std::uint8_t stored;
        slots.Read(NextSlotNumber(), &stored, 1);
        AdvanceWalk(8);
        return UnpermuteByte(BuildPermutation(keystream), stored);
    };

    TExtractResult result;
    result.NameLengthRead = nextHeaderByte();
    const int nameBytes = NameBytesToRead(result.NameLengthRead);
    for (int i = 0; i < nameBytes; ++i) result.StoredName.push_back(static_cast<char>(nextHeaderByte()));
    std::array<std::uint8_t, kSizeFieldBytes> size{};
    for (std::uint8_t& b : size) b = nextHeaderByte();
    result.SizeRead = DecodeDataSize(size);

    result.DataSize = result.SizeRead;
    if (!IsPlausibleSize(result.SizeRead, slots.Capacity())) {
        result.DataSize = fallback_.FallbackSize(slots.Capacity());
        result.UsedFallback = true;
    }
    return result;
}

void TOperationEngine::ExtractContent(TSlotReader& slots, TProgressHost& host, const TExtractResult& header,
                                      TContentSink& sink)
{
    TGauge& gauge = host.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(header.DataSize);
    ReadContent(slots, gauge, header.DataSize, nullptr, &sink);
}

void TOperationEngine::ExtractContent(TSlotReader& slots, TProgressHost& host, TExtractResult& header)
{
    header.Content.clear();
    // The gauge refuses a negative size before anything is allocated.
    TGauge& gauge = host.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(header.DataSize);
    header.Content.resize(static_cast<std::size_t>(header.DataSize));
    ReadContent(slots, gauge, header.DataSize, header.Content.data(), nullptr);
}

TExtractResult TOperationEngine::ReadRecordHeader(const TBitmap& bitmap, TKeystream& keystream)
{
    const auto slots = MakeSlotReader(bitmap);
    return ReadRecordHeader(*slots, keystream);
}

void TOperationEngine::ExtractContent(const TBitmap& bitmap, TProgressHost& host, const TExtractResult& header,
                                      const std::string& targetPath)
{
    // Created, or emptied, at once and written in place, as the reveal's
    // temporary file always was; a link there is followed.
    TOutputOptions options;
    options.Atomic = false;
    options.Replace = true;
    options.FollowLinks = true;
    TOutputFile output(targetPath, options);
    TFileContentSink sink(output);
    const auto slots = MakeSlotReader(bitmap);
    ExtractContent(*slots, host, header, sink);
    output.Commit();
}

void TOperationEngine::ExtractContent(const TBitmap& bitmap, TProgressHost& host, TExtractResult& header)
{
    const auto slots = MakeSlotReader(bitmap);
    ExtractContent(*slots, host, header);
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

TExtractResult TOperationEngine::ReadRecordHeader(const TConstBgrRows& rows, TKeystream& keystream)
{
    const auto slots = MakeSlotReader(rows);
    return ReadRecordHeader(*slots, keystream);
}

void TOperationEngine::ExtractContent(const TConstBgrRows& rows, TProgressHost& host, TExtractResult& header)
{
    const auto slots = MakeSlotReader(rows);
    ExtractContent(*slots, host, header);
}

void TOperationEngine::ReadContent(TSlotReader& slots, TGauge& gauge, std::int32_t dataSize,
                                   std::uint8_t* destination, TContentSink* sink)
{
    const std::size_t blockSize = BlockSizeFor(dataSize);
    TPopulatedMemory buffer;  // taken when the sink gives no memory
    TProgressSteps progress(gauge, dataSize);
    std::int64_t done = 0;
    while (done < dataSize) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(blockSize), dataSize - done));
        std::uint8_t* block = destination != nullptr ? destination + done
                              : sink != nullptr      ? sink->Buffer(want)
                                                     : nullptr;
        if (block == nullptr) {
            if (buffer.Data() == nullptr) buffer = TPopulatedMemory(blockSize);
            block = buffer.Data();
        }
        for (std::size_t filled = 0; filled < want;) {
            const auto run = static_cast<std::size_t>(
                std::min<std::int64_t>(progress.StepsBeforeReport(done), std::int64_t(want - filled)));
            slots.Read(NextSlotNumber(), block + filled, run);
            AdvanceWalk(std::int64_t(run) * 8);
            filled += run;
            done += std::int64_t(run);
            progress.Report(done);
        }
        if (sink != nullptr) sink->Write(block, want);
    }
    gauge.SetProgress(0);
}

}  // namespace korvanta
