#include "platform/qt/ModalForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "platform/qt/DialogDriver.h"
#include "platform/qt/Fonts.h"

namespace korvanta::qt {

TModalForm::TModalForm(QWidget* parent) : QDialog(parent)
{
    setFont(DesignFont());
    setModal(true);
}

int TModalForm::ShowModal()
{
    modalResult_ = mrNone;
    if (CentreOnScreen) qt::CentreOnScreen(*this);
    ClampToScreen(*this);
    focusFirstControl();
    if (DialogDriver::Active()) {
        std::optional<DialogDriver::FormAction> action = DialogDriver::TakeModalAction();
        // Queued, so it runs inside the modal loop with the form on screen.
        QTimer::singleShot(0, this, [this, act = std::move(action)]() {
            if (act) (*act)(*this);
            // A script that left the form open would hang the test.
            if (isVisible()) reject();
        });
    }
    exec();
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    return modalResult_;
}

void TModalForm::focusFirstControl()
{
    // Each showing starts where the tab order starts, not on the control
    // used last time.
    for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(this) &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TModalForm::SetModalResult(int result)
{
    if (result == mrNone) return;
    modalResult_ = result;
    QDialog::done(result);
}

void TModalForm::done(int result)
{
    // reject() and the close box come here with 0; accept() with 1.
    if (modalResult_ == mrNone) modalResult_ = result == QDialog::Accepted ? mrOk : mrCancel;
    QDialog::done(result);
}

void TModalForm::SetDesignOuterSize(QSize outer)
{
    QSize client = outer - kDesignFrame;
    // Wider Linux fonts may push a child past the design's edge; keep a small
    // margin beyond every child instead of cutting it off.
    constexpr int kMargin = 8;
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        const QRect g = child->geometry();
        client = client.expandedTo(QSize(g.x() + g.width() + kMargin, g.y() + g.height() + kMargin));
    }
    resize(client);
}

namespace {

QScreen* screenOf(const QWidget& window)
{
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

}  // namespace

void CentreOnScreen(QWidget& window)
{
    QScreen* screen = screenOf(window);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    window.move(frame.topLeft());
    ClampToScreen(window);
}

void ClampToScreen(QWidget& window)
{
    QScreen* screen = screenOf(window);
    if (!screen) return;
    // The frame's borders are known once the window exists on the screen.
    if (window.isWindow() && !window.testAttribute(Qt::WA_WState_Created)) window.winId();
    const QRect area = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    // Back inside across the right and bottom edges first, then the left and
    // top ones, so a window larger than the screen keeps its title bar (and
    // with it the way to move it) in view.
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    if (frame.topLeft() != window.frameGeometry().topLeft()) window.move(frame.topLeft());
}

void PlaceAt(QWidget& child, int x, int y)
{
    child.adjustSize();
    child.move(x, y);
}

void PlaceAt(QWidget& child, int x, int y, int w, int h)
{
    child.setGeometry(x, y, std::max(w, child.sizeHint().width()), std::max(h, child.sizeHint().height()));
}

}  // namespace korvanta::qt
