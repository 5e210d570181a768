#include "cli/TerminalProgress.h"

#include <cstdio>

namespace korvanta {

TTerminalProgressHost::TTerminalProgressHost(bool enabled) : enabled_(enabled)
{
    if (enabled_) gauge_.SetListener([this](const TGauge&) { draw(); });
}

TTerminalProgressHost::~TTerminalProgressHost() { Finish(); }

void TTerminalProgressHost::draw()
{
    constexpr int kWidth = 30;
    const int percent = gauge_.PercentDone();
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r%-10s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
}

void TTerminalProgressHost::Finish()
{
    if (!drawn_) return;
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace korvanta
