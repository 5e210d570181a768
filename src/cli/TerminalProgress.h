#pragma once
// TTerminalProgressHost: korvanta-cli's stand-in for the desktop program's
// gauge: a one-line bar on stderr, redrawn only when the whole percentage
// changes, and only when stderr is a terminal (never in a pipe or a log).

#include <string>

#include "platform/Gauge.h"

namespace korvanta {

class TTerminalProgressHost final : public TProgressHost {
public:
    explicit TTerminalProgressHost(bool enabled);
    ~TTerminalProgressHost() override;
    TTerminalProgressHost(const TTerminalProgressHost&) = delete;
    TTerminalProgressHost& operator=(const TTerminalProgressHost&) = delete;

    // The word shown before the bar ("hiding", "revealing", ...).
    void SetLabel(std::string label) { label_ = std::move(label); }
    // Clears the bar's line.
    void Finish();

    TGauge& Gauge1() override { return gauge_; }
    void ShowStatus(const std::string& text) override { status_ = text; }
    const std::string& Status() const { return status_; }

private:
    void draw();

    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    std::string status_;
    TGauge gauge_;
};

}  // namespace korvanta
