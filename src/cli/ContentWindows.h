#pragma once
// TContentWindows: content written in order to a command's output on another
// thread, a window at a time, while the caller fills the other window: the
// writing then overlaps the caller's own work (for a reveal, reading the
// picture). Windows end at multiples of kAlignedWriteBytes of the output,
// so a file is written in the aligned pieces it is best written in. A write
// that fails on the worker is thrown by the next call, or by Finish, the
// same error; nothing is written after it.

#include <cstddef>
#include <cstdint>

#include "platform/OutputFile.h"
#include "platform/PopulatedMemory.h"
#include "platform/Worker.h"

namespace korvanta {

class TCommandOutput;

class TContentWindows {
public:
    static constexpr std::size_t kWindowBytes = kAlignedWriteBytes;

    // at: the bytes of the output written before the first window.
    TContentWindows(TCommandOutput& output, std::uint64_t at);

    // Memory for the output's next bytes bytes; null when bytes is more than
    // a window holds.
    std::uint8_t* Buffer(std::size_t bytes);
    // The next bytes bytes are in the memory Buffer gave.
    void Filled(std::size_t bytes);
    // Returns once every byte filled is written; throws what a write threw.
    void Finish();

private:
    std::uint8_t* Window();
    void Hand();

    TCommandOutput& output_;
    TPopulatedMemory memory_;  // both windows
    int current_ = 0;
    std::uint64_t start_;  // of the window being filled, in the output
    std::uint64_t end_;
    std::size_t filled_ = 0;
    TWorker worker_;  // after the memory: gone, its job done, before it
};

}  // namespace korvanta
