#pragma once
// TGauge: a progress gauge's state (MinValue, MaxValue, Progress) as the engine
// drives it, without any widget. It keeps Progress inside [MinValue, MaxValue],
// refuses a MaxValue below MinValue and a MinValue above MaxValue by raising
// EInvalidOperation (the reveal relies on this for negative sizes), and calls its
// listener only when the whole percentage it would show changes or the range is
// set, so that a widget behind it is repainted at most about a hundred times per
// run however many steps the engine reports.
//
// TProgressHost: what the engine reports through, standing in for the frame:
// the gauge and the status text. The desktop program implements it with its
// status bar and progress bar, korvanta-cli with a bar on a terminal, tests
// with a recorder.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Errors.h"

namespace korvanta {

class TGauge {
public:
    using Listener = std::function<void(const TGauge&)>;

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int Progress() const { return progress_; }
    // The whole percentage shown: 0 to 100 (0 for an empty range, which is
    // what the engine leaves at rest after an empty file).
    int PercentDone() const { return percent_; }

    void SetMinValue(int value)
    {
        if (value > maxValue_)
            throw EInvalidOperation("Gauge minimum " + std::to_string(value) +
                                    " is above its maximum " + std::to_string(maxValue_));
        minValue_ = value;
        rangeChanged();
    }

    void SetMaxValue(int value)
    {
        if (value < minValue_)
            throw EInvalidOperation("Gauge maximum " + std::to_string(value) +
                                    " is below its minimum " + std::to_string(minValue_));
        maxValue_ = value;
        rangeChanged();
    }

    // Called as often as the engine reports: about once per whole percentage
    // while it hides or reveals (TProgressSteps), once per row while it
    // converts a picture. The listener hears only of a new percentage.
    void SetProgress(int value)
    {
        if (value < minValue_) value = minValue_;
        if (value > maxValue_) value = maxValue_;
        progress_ = value;
        const int percent = computePercent();
        if (percent != percent_) {
            percent_ = percent;
            if (listener_) listener_(*this);
        }
    }

    void SetListener(Listener listener) { listener_ = std::move(listener); }

private:
    int computePercent() const
    {
        const std::int64_t span = std::int64_t{maxValue_} - minValue_;
        if (span <= 0) return 0;
        return static_cast<int>((std::int64_t{progress_} - minValue_) * 100 / span);
    }

    void rangeChanged()
    {
        if (progress_ < minValue_) progress_ = minValue_;
        if (progress_ > maxValue_) progress_ = maxValue_;
        percent_ = computePercent();
        if (listener_) listener_(*this);
    }

    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
    int percent_ = 0;
    Listener listener_;
};

class TProgressHost {
public:
    virtual ~TProgressHost() = default;
    virtual TGauge& Gauge1() = 0;
    virtual void ShowStatus(const std::string& text) = 0;
};

// Reports nowhere; for callers that want no progress.
class TSilentProgressHost final : public TProgressHost {
public:
    TGauge& Gauge1() override { return gauge_; }
    void ShowStatus(const std::string&) override {}

private:
    TGauge gauge_;
};

}  // namespace korvanta
