#pragma once
// TGaugeView: the widget that draws a korvanta::TGauge as a horizontal bar
// with a single border, a black fill and the whole percentage as text in the
// middle (white where it lies on the fill). It listens to the gauge and
// repaints at once, inside the running command, whenever the gauge reports a
// new percentage or range; the engine never returns to the event loop while
// it runs, so a deferred update would not be seen until the command ended.

#include <QWidget>

#include "platform/Gauge.h"

namespace korvanta::qt {

class TGaugeView : public QWidget {
    Q_OBJECT
public:
    // Binds to gauge, which must outlive the view.
    explicit TGaugeView(TGauge& gauge, QWidget* parent = nullptr);
    ~TGaugeView() override;

    TGauge& Gauge() const { return gauge_; }
    // The text in the bar, e.g. "42%".
    QString Text() const;
    // How many times the gauge forced a repaint (for tests of live updates).
    int ImmediateRepaints() const { return immediateRepaints_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TGauge& gauge_;
    int immediateRepaints_ = 0;
};

}  // namespace korvanta::qt
