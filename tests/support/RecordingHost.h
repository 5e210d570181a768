#pragma once
// TRecordingHost: a progress host that keeps what the engine reports.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Gauge.h"

namespace korvanta::test {

// Records what the engine reports: every change the gauge passes on, and
// every status text.
class TRecordingHost final : public TProgressHost {
public:
    struct Event {
        int Min, Max, Progress;
    };
    TRecordingHost()
    {
        gauge_.SetListener([this](const TGauge& g) { Events.push_back({g.MinValue(), g.MaxValue(), g.Progress()}); });
    }
    TGauge& Gauge1() override { return gauge_; }
    void ShowStatus(const std::string& text) override { Statuses.push_back(text); }

    int HighestProgress() const
    {
        int best = 0;
        for (const Event& e : Events) best = std::max(best, e.Progress);
        return best;
    }

    std::vector<Event> Events;
    std::vector<std::string> Statuses;

private:
    TGauge gauge_;
};

}  // namespace korvanta::test
