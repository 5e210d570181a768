// The image properties dialog, reached through the frame's menu and the
// document window's popup, and its help button.

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ShellFixture.h"
#include "platform/qt/DialogDriver.h"
#include "platform/qt/HelpWindow.h"
#include "shell/Main.h"
#include "shell/Properti.h"
#include "shell/child.h"

using namespace korvanta;
using qt::DialogDriver;

// Lets Qt Test carry the pixel format through addColumn() and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(korvanta::TPixelFormat)

namespace {

QStringList valueTexts()
{
    return {PropertiForm->Label6->text(), PropertiForm->Label7->text(), PropertiForm->Label8->text(),
            PropertiForm->Label9->text(), PropertiForm->Label10->text()};
}

// Runs a command that shows the dialog; returns the values it showed and
// closes it with "&OK".
QStringList showProperties(QAction* command)
{
    // Stays empty when the dialog is not visible as the handler runs, and an empty list cannot
    // equal the five expected texts.
    QStringList shown;
    // Registered before trigger(), which does not return until the modal dialog has been closed.
    // The labels are read inside the handler because only there can they be shown to have been on
    // screen.
    DialogDriver::OnNextModal([&](QDialog& dialog) {
        if (dialog.isVisible()) shown = valueTexts();
        PropertiForm->BitBtn1->click();
    });
    command->trigger();
    return shown;
}

// Geometry is relative to the parent, so this holds for widgets of the same parent only. Parts
// that merely touch do not overlap: x 0 to 9 and x 10 to 19 share no pixel.
bool overlaps(const QWidget* a, const QWidget* b) { return a->geometry().intersects(b->geometry()); }

}  // namespace

class PropertiTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, so every row
    // starts with newly created forms.
    void init() { test::StartProgram(); }
    void cleanup() { QVERIFY2(test::StopProgram(), "a window or a dialog was left over"); }

    void textsByDepth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<TPixelFormat>("format");
        QTest::addColumn<QStringList>("values");
        // The last text is W x H x 3 div 8 whatever the depth: 10 x 10 pixels give 300 bits, which
        // is 37 whole bytes.
        QTest::newRow("24-bit 10x10") << 10 << 10 << TPixelFormat::pf24bit
                                      << QStringList{"10", "10", "24 Bit", "300 Byte", "37 Byte"};
        QTest::newRow("8-bit 10x5") << 10 << 5 << TPixelFormat::pf8bit
                                    << QStringList{"10", "5", "8 Bit", "50 Byte", "18 Byte"};
        // Both divisions round down: 15 pixels x 4 bits are 60 bits, so 7 bytes, and 15 x 3 are 45
        // bits, so 5 bytes. Rows are not padded in this count.
        QTest::newRow("4-bit 5x3") << 5 << 3 << TPixelFormat::pf4bit
                                   << QStringList{"5", "3", "4 Bit", "7 Byte", "5 Byte"};
        // Depths without a design text follow the same rule, W x H x bits div 8
        // (bits as stored).
        QTest::newRow("1-bit 9x2") << 9 << 2 << TPixelFormat::pf1bit
                                   << QStringList{"9", "2", "1 Bit", "2 Byte", "6 Byte"};
        QTest::newRow("32-bit 2x2") << 2 << 2 << TPixelFormat::pf32bit
                                    << QStringList{"2", "2", "32 Bit", "16 Byte", "1 Byte"};
        // A 5-5-5 pixel is stored in 16 bits, as korvanta-cli info counts it.
        QTest::newRow("15-bit 10x10") << 10 << 10 << TPixelFormat::pf15bit
                                      << QStringList{"10", "10", "15 Bit", "200 Byte", "37 Byte"};
    }
    void textsByDepth()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(TPixelFormat, format);
        QFETCH(QStringList, values);
        QTemporaryDir dir;
        TCForm* form = test::OpenPicture(test::WritePicture(dir, "p.bmp", width, height, format));
        QVERIFY(form);
        QCOMPARE(showProperties(MForm->PropertiCitra1), values);
        // The document window's own command has to give the same texts as the frame's, from the
        // same shared dialog.
        QCOMPARE(showProperties(form->PropertiCitra1), values);
        QVERIFY(!PropertiForm->isVisible());
    }

    void emptyPictureShowsNoDepth()
    {
        QTemporaryDir dir;
        // Nothing writes this file, so the window has no picture to describe. The dialog must
        // still open and show zeros, with a dash for the depth.
        test::OpenPicture(dir.filePath("hilang.bmp"));
        QCOMPARE(showProperties(MForm->PropertiCitra1), (QStringList{"0", "0", "-", "0 Byte", "0 Byte"}));
    }

    void eachCommandDescribesItsOwnWindow()
    {
        QTemporaryDir dir;
        TCForm* first = test::OpenPicture(test::WritePicture(dir, "a.bmp", 10, 10));
        test::OpenPicture(test::WritePicture(dir, "b.bmp", 30, 20));
        // The picture opened last is in the active window, so the frame's command reports the
        // width 30. The first window's command must still report its own 10 while the other one is
        // active.
        QCOMPARE(showProperties(MForm->PropertiCitra1)[0], QStringLiteral("30"));
        QCOMPARE(showProperties(first->PropertiCitra1)[0], QStringLiteral("10"));
    }

    void nothingOverlapsEvenWithLargeValues()
    {
        // 16384 x 16384 pixels x 8 bits is 2^31, one more than a signed 32-bit int can hold, so
        // the expected texts also check the arithmetic. The last text is 2^28 x 3 div 8 =
        // 100663296.
        TBitmap big(16384, 16384, TPixelFormat::pf8bit);
        PropertiForm->Fill(big);
        QCOMPARE(PropertiForm->Label9->text(), QStringLiteral("268435456 Byte"));
        QCOMPARE(PropertiForm->Label10->text(), QStringLiteral("100663296 Byte"));
        const QList<QWidget*> parts = {PropertiForm->Label1, PropertiForm->Label2, PropertiForm->Label3,
                                       PropertiForm->Label4, PropertiForm->Label5, PropertiForm->Label6,
                                       PropertiForm->Label7, PropertiForm->Label8, PropertiForm->Label9,
                                       PropertiForm->Label10, PropertiForm->BitBtn1, PropertiForm->BitBtn2};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QVERIFY2(PropertiForm->rect().contains(parts[i]->geometry()), qPrintable(parts[i]->objectName()));
            // Starting at i + 1 takes each pair once and never compares a part with itself.
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!overlaps(parts[i], parts[j]),
                         qPrintable(parts[i]->objectName() + " / " + parts[j]->objectName()));
        }
    }

    void helpButtonClosesDialogAndOpensTopic21()
    {
        QTemporaryDir dir;
        test::OpenPicture(test::WritePicture(dir, "a.bmp", 4, 4));
        DialogDriver::OnNextModal([](QDialog&) { PropertiForm->BitBtn2->click(); });
        MForm->PropertiCitra1->trigger();
        // trigger() has returned, so the help button must have ended the modal dialog as well as
        // opened the help window.
        QVERIFY(!PropertiForm->isVisible());
        qt::HelpWindow* help = qt::HelpWindow::Current();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->Source(), qt::HelpWindow::TopicUrl("Korvanta.Hlp", 21));
        QCOMPARE(help->DocumentTitle(), QStringLiteral("Properti Citra"));
        // A help window still visible in cleanup() would make StopProgram() report a leftover.
        help->close();
        test::FlushDeletes();
    }
};

KORVANTA_QT_TEST_MAIN(PropertiTest)
#include "PropertiTest.moc"
