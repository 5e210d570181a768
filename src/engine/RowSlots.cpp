// The slot reader and writer of rows held whole in memory.

#include "engine/RowSpan.h"
#include "engine/SlotAccess.h"

namespace korvanta {

namespace {

std::int64_t SlotsOf(const TConstBgrRows& rows)
{
    return rows.Width > 0 && rows.Height > 0 ? std::int64_t{rows.Width} * rows.Height * 3 : 0;
}

class TRowSlotReader final : public TSlotReader {
public:
    TRowSlotReader(const TConstBgrRows& rows, const TSlotKernels& kernels)
        : TSlotReader(SlotsOf(rows)), span_(rows, 0, kernels)
    {
    }

private:
    void ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count) override { span_.Read(slot, out, count); }
    unsigned ReadBit(std::int64_t slot) override { return span_.ReadBit(slot); }

    TRowSpanOf<const std::uint8_t> span_;
};

class TRowSlotWriter final : public TSlotWriter {
public:
    TRowSlotWriter(const TBgrRows& rows, const TSlotKernels& kernels)
        : TSlotWriter(SlotsOf(rows)), span_(rows, 0, kernels)
    {
    }

private:
    void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) override
    {
        span_.Write(slot, data, count);
    }
    void WriteBit(std::int64_t slot, unsigned bit) override { span_.WriteBit(slot, bit); }

    TRowSpanOf<std::uint8_t> span_;
};

}  // namespace

std::unique_ptr<TSlotReader> MakeSlotReader(const TConstBgrRows& rows, const TSlotKernels& kernels)
{
    return std::make_unique<TRowSlotReader>(rows, kernels);
}

std::unique_ptr<TSlotWriter> MakeSlotWriter(const TBgrRows& rows, const TSlotKernels& kernels)
{
    return std::make_unique<TRowSlotWriter>(rows, kernels);
}

}  // namespace korvanta
