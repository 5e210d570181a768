// The program on a small or scaled screen (run with QT_SCALE_FACTOR=2, which
// halves the offscreen screen's 800 x 600): every window with a position of
// its own, designed or centred, appears on the screen's available area.

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "ShellFixture.h"
#include "platform/qt/DialogDriver.h"
#include "platform/qt/ModalForm.h"
#include "shell/Main.h"
#include "shell/Operation.h"
#include "shell/PRNG.h"
#include "shell/Perihal.h"
#include "shell/Properti.h"

using namespace korvanta;
using qt::DialogDriver;

namespace {

// Inside the area where it fits; where it does not, its top-left corner (and
// so its title bar) still is.
bool onScreen(const QWidget& window, QString& where)
{
    // Both rectangles are in screen coordinates, and frameGeometry() includes the title bar and
    // borders.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    where = QString("%1 at %2,%3 %4x%5 on %6x%7")
                .arg(window.objectName())
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(area.width())
                .arg(area.height());
    // QRect::right() is the last column inside, hence <=. On an area of columns 0 to 399, a window
    // 300 wide at x = 100 ends at 399 and fits; one 450 wide must start at 0. Each axis is judged
    // on its own.
    const bool fitsX = frame.width() > area.width() ? frame.left() == area.left()
                                                    : frame.left() >= area.left() && frame.right() <= area.right();
    const bool fitsY = frame.height() > area.height() ? frame.top() == area.top()
                                                      : frame.top() >= area.top() && frame.bottom() <= area.bottom();
    return fitsX && fitsY;
}

}  // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT
private slots:
    void init() { test::StartProgram(); }
    void cleanup() { QVERIFY2(test::StopProgram(), "a window or a dialog was left over"); }

    // Guards the other tests, which would prove little on a large screen. Unscaled, the width is
    // 800 and this fails; with a factor of 2 it is 400.
    void screenIsSmall() { QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().width() <= 400); }

    void dialogsAppearOnScreen_data()
    {
        // Names instead of pointers, because Qt Test calls the data function before init() has
        // created the forms for a row.
        QTest::addColumn<QString>("form");
        QTest::newRow("About box at its design position") << "PerihalForm";
        QTest::newRow("properties") << "PropertiForm";
        QTest::newRow("passphrase, wider than the screen") << "PassForm";
        QTest::newRow("revealed data") << "OperationForm";
    }
    void dialogsAppearOnScreen()
    {
        QFETCH(QString, form);
        // The casts give all branches one common type. Any name not listed falls through to
        // OperationForm, so a new row needs a branch of its own.
        qt::TModalForm* dialog = form == "PerihalForm"    ? static_cast<qt::TModalForm*>(PerihalForm)
                                 : form == "PropertiForm" ? static_cast<qt::TModalForm*>(PropertiForm)
                                 : form == "PassForm"     ? static_cast<qt::TModalForm*>(PassForm)
                                                          : static_cast<qt::TModalForm*>(OperationForm);
        // Stays false if the handler never runs, so a dialog that did not appear fails the test.
        bool placed = false;
        QString where;
        DialogDriver::OnNextModal([&](QDialog& shown) {
            // Measured while the dialog is shown, then checked after ShowModal() returns: a
            // failing QVERIFY2 in the lambda would leave only the lambda and skip reject().
            placed = onScreen(shown, where);
            shown.reject();
        });
        dialog->ShowModal();
        QVERIFY2(placed, qPrintable(where));
    }

    void frameIsCentredOnScreen()
    {
        // StartProgram() only shows the frame, so the centring under test is called here.
        qt::CentreOnScreen(*MForm);
        QString where;
        QVERIFY2(onScreen(*MForm, where), qPrintable(where));
    }
};

KORVANTA_QT_TEST_MAIN(SmallScreenTest)
#include "SmallScreenTest.moc"
