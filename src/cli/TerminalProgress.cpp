/*
 * Draws a one-line bar from the gauge's change notices. Each notice is compared with the range and
 * percentage last recorded, so a changed range starts over and a falling or unchanged percentage
 * draws nothing.
 */
#include "cli/TerminalProgress.h"

#include <cstdio>

namespace korvanta {

TTerminalProgressHost::TTerminalProgressHost(bool enabled) : enabled_(enabled)
{
    if (enabled_) gauge_.SetListener([this](const TGauge&) { gaugeChanged(); });
    shownMin_ = gauge_.MinValue();
    shownMax_ = gauge_.MaxValue();
}

void TTerminalProgressHost::SetLabel(std::string label)
{
    label_ = std::move(label);
    restartGauge();
    shown_ = 0;
    if (enabled_) draw();
}

void TTerminalProgressHost::restartGauge()
{
    // The recorded range is updated only after SetProgress, so without this flag a notice from
    // that call could find the old range and restart again.
    restarting_ = true;
    gauge_.SetProgress(gauge_.MinValue());
    restarting_ = false;
    shownMin_ = gauge_.MinValue();
    shownMax_ = gauge_.MaxValue();
}

void TTerminalProgressHost::gaugeChanged()
{
    if (restarting_) return;
    if (gauge_.MinValue() != shownMin_ || gauge_.MaxValue() != shownMax_) {
        restartGauge();
        // With -1 even 0% passes the test below at the next notice.
        shown_ = -1;
        return;
    }
    if (gauge_.PercentDone() <= shown_) return;
    shown_ = gauge_.PercentDone();
    draw();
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
    // With a label of at most ten columns the bar takes 48, so 60 blanks cover it.
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace korvanta
