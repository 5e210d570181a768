#pragma once
// TTerminalProgressHost: korvanta-cli's stand-in for the desktop program's
// gauge: a one-line bar on stderr, redrawn only when the whole percentage
// changes, and only when stderr is a terminal (never in a pipe or a log).
//
// The bar reads as a run of steps, each under its label: a new label starts
// its bar empty, and a new range on the gauge starts the bar over under the
// same label (drawn from its first whole percent, so that a range set while
// the last one's progress stands never shows as a full bar). Within a range
// the bar only fills: the engine's return to the start when it is done is
// not drawn, so a finished step shows full until the next one or the end.

#include <string>

#include "platform/Gauge.h"

namespace korvanta {

class TTerminalProgressHost final : public TProgressHost {
public:
    explicit TTerminalProgressHost(bool enabled);
    ~TTerminalProgressHost() override;
    TTerminalProgressHost(const TTerminalProgressHost&) = delete;
    TTerminalProgressHost& operator=(const TTerminalProgressHost&) = delete;

    // The word shown before the bar ("hiding", "revealing", ...): a new step,
    // drawn at once at 0%.
    void SetLabel(std::string label);
    // Clears the bar's line.
    void Finish();

    TGauge& Gauge1() override { return gauge_; }
    void ShowStatus(const std::string& text) override { status_ = text; }
    const std::string& Status() const { return status_; }

private:
    void gaugeChanged();
    // Sets the gauge's progress back to its minimum without drawing.
    void restartGauge();
    void draw();

    bool enabled_;
    bool restarting_ = false;
    int shownMin_ = 0;
    int shownMax_ = 0;
    int shown_ = -1;  // the percent drawn in this range, -1 for none
    bool drawn_ = false;
    std::string label_;
    std::string status_;
    TGauge gauge_;
};

}  // namespace korvanta
