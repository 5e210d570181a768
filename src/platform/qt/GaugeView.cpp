#include "platform/qt/GaugeView.h"

#include <QPainter>

namespace korvanta::qt {

TGaugeView::TGaugeView(TGauge& gauge, QWidget* parent) : QWidget(parent), gauge_(gauge)
{
    gauge_.SetListener([this](const TGauge&) {
        ++immediateRepaints_;
        repaint();
    });
}

TGaugeView::~TGaugeView() { gauge_.SetListener(nullptr); }

QString TGaugeView::Text() const { return QString::number(gauge_.PercentDone()) + QLatin1Char('%'); }

QSize TGaugeView::sizeHint() const { return {204, 21}; }

void TGaugeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect outer = rect();
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    // clScrollBar behind the bar, a single black border around it.
    painter.fillRect(inner, palette().color(QPalette::Button));
    painter.setPen(Qt::black);
    painter.drawRect(outer.adjusted(0, 0, -1, -1));

    const int filled = inner.width() * gauge_.PercentDone() / 100;
    const QRect fill(inner.left(), inner.top(), filled, inner.height());
    painter.fillRect(fill, Qt::black);

    const QString text = Text();
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.setClipRect(QRect(fill.right() + 1, inner.top(), inner.width() - filled, inner.height()));
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setPen(Qt::white);
    painter.setClipRect(fill);
    painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace korvanta::qt
