#include "cli/ContentWindows.h"

#include <span>

#include "cli/CommandOutput.h"

namespace korvanta {

namespace {

std::uint64_t WindowEnd(std::uint64_t at)
{
    return (at / TContentWindows::kWindowBytes + 1) * TContentWindows::kWindowBytes;
}

}  // namespace

TContentWindows::TContentWindows(TCommandOutput& output, std::uint64_t at)
    : output_(output), memory_(2 * kWindowBytes), start_(at), end_(WindowEnd(at))
{
}

std::uint8_t* TContentWindows::Buffer(std::size_t bytes)
{
    if (bytes > kWindowBytes) return nullptr;
    if (filled_ > 0 && start_ + filled_ + bytes > end_) Hand();
    // Blocks that do not divide the megabytes end windows early: a window
    // then holds whole blocks up to a window's size, unaligned.
    if (filled_ == 0 && start_ + bytes > end_) end_ = start_ + kWindowBytes;
    return Window() + filled_;
}

void TContentWindows::Filled(std::size_t bytes)
{
    filled_ += bytes;
    if (start_ + filled_ == end_) Hand();
}

void TContentWindows::Finish()
{
    if (filled_ > 0) Hand();
    worker_.Wait();
}

std::uint8_t* TContentWindows::Window() { return memory_.Data() + (current_ == 0 ? 0 : kWindowBytes); }

// The window to the worker, once the other one's write is done (Submit waits
// for it); the next bytes go to the other window.
void TContentWindows::Hand()
{
    const std::span<const std::uint8_t> bytes(Window(), filled_);
    worker_.Submit([this, bytes] { output_.Write(bytes); });
    start_ += filled_;
    end_ = WindowEnd(start_);
    filled_ = 0;
    current_ ^= 1;
}

}  // namespace korvanta
