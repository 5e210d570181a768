#pragma once
// TProgressSteps: reports a run of steps (record bytes laid or read) to a
// gauge only where the whole percentage it shows changes. The gauge's
// listener then sees exactly what a report per step would show, at a cost
// independent of the number of steps, and the engine can move the bytes
// between two reports in one run of a kernel.

#include <algorithm>
#include <cstdint>

#include "platform/Gauge.h"

namespace korvanta {

class TProgressSteps {
public:
    TProgressSteps(TGauge& gauge, std::int64_t total) : gauge_(gauge), total_(total) {}

    // How many of the steps from done on may run before the next report (at
    // least 1 while steps remain).
    std::int64_t StepsBeforeReport(std::int64_t done) const
    {
        if (total_ <= 0) return 0;
        const std::int64_t percent = done * 100 / total_;
        const std::int64_t next = std::min(total_, ((percent + 1) * total_ + 99) / 100);
        return std::max<std::int64_t>(1, next - done);
    }
    void Report(std::int64_t done) { gauge_.SetProgress(static_cast<int>(done)); }

private:
    TGauge& gauge_;
    std::int64_t total_;
};

}  // namespace korvanta
