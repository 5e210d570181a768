// korvanta_screenshots --screenshots DIR: renders the program's windows
// offscreen (QWidget::grab) into DIR as PNG files for the README. A tool of
// the tests, not part of the product; scripts/screenshots.sh runs it.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTextStream>
#include <QTimer>

#include <cmath>

#include "ShellFixture.h"
#include "platform/qt/DialogDriver.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/HelpWindow.h"
#include "shell/Main.h"
#include "shell/Operation.h"
#include "shell/PRNG.h"
#include "shell/Perihal.h"
#include "shell/Properti.h"
#include "shell/child.h"

using namespace korvanta;

namespace {

// A small landscape: sky, sun, hills; something a reader recognises.
TBitmap landscape(int width, int height, TPixelFormat format)
{
    // Drawn in 24 bits whatever the target, so the colour formulas hold for each format; the
    // conversion comes last.
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The ridge stays between 0.45 and 0.79 of the height, as the two waves add at most
            // 0.17 either way. In a picture 200 high that is row 90 to row 158.
            const double hill = height * (0.62 + 0.12 * std::sin(x * 0.045) + 0.05 * std::sin(x * 0.13 + 1.0));
            const double sun = std::hypot(x - width * 0.75, y - height * 0.25);
            std::uint8_t r, g, b;
            if (y > hill) {
                // The integer quotient stays below 50 because y is less than height, so red runs
                // from 40 to at most 89. The other gradients are bounded the same way and fit in a
                // byte.
                r = static_cast<std::uint8_t>(40 + (y * 50) / height);
                g = static_cast<std::uint8_t>(110 + (x * 60) / width);
                b = 45;
            } else if (sun < height * 0.11) {
                r = 250, g = 205, b = 60;
            } else {
                r = static_cast<std::uint8_t>(110 + (y * 90) / height);
                g = static_cast<std::uint8_t>(165 + (y * 60) / height);
                b = 235;
            }
            bitmap.SetPixel(x, y, MakeColor(r, g, b));
        }
    }
    if (format != TPixelFormat::pf24bit) bitmap.SetPixelFormat(format);
    return bitmap;
}

// Reports a failure through its result instead of stopping, so that the caller can go on with the
// remaining pictures.
bool save(QWidget& widget, const QDir& dir, const QString& name)
{
    const QString fileName = dir.filePath(name);
    if (!widget.grab().save(fileName)) {
        QTextStream(stderr) << "cannot write " << fileName << "\n";
        return false;
    }
    QTextStream(stdout) << fileName << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qt::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanta"));
    const QStringList args = QApplication::arguments();
    const auto at = args.indexOf(QStringLiteral("--screenshots"));
    // Also catches the option given as the last argument, with no folder after it. Wrong usage
    // exits with 2, a folder or picture that cannot be written with 1.
    if (at < 0 || at + 1 >= args.size()) {
        QTextStream(stderr) << "usage: korvanta_screenshots --screenshots DIR\n";
        return 2;
    }
    QDir out(args[at + 1]);
    if (!out.mkpath(QStringLiteral("."))) return 1;

    test::StartProgram();
    // A fixed folder, so the window titles are the same in every run.
    QDir pictures(QDir::temp().filePath(QStringLiteral("korvanta-screenshots/Gambar")));
    pictures.mkpath(QStringLiteral("."));
    const QString first = pictures.filePath(QStringLiteral("pemandangan.bmp"));
    const QString second = pictures.filePath(QStringLiteral("bukit-8bit.bmp"));
    landscape(300, 200, TPixelFormat::pf24bit).SaveToFile(qt::LocalPath(first));
    landscape(220, 150, TPixelFormat::pf8bit).SaveToFile(qt::LocalPath(second));

    bool ok = true;
    // The frame with two document windows, slightly larger than designed so
    // both pictures fit beside the menus.
    MForm->resize(640, 480);
    test::OpenPicture(first);
    TCForm* last = test::OpenPicture(second);
    MForm->Cascade1->trigger();
    // Has to follow the cascade, which sets the positions of the document windows itself.
    last->SubWindow()->move(250, 170);
    MForm->Gauge1().SetMaxValue(100);
    // 40 of 100, so that the gauge is pictured partly filled; it goes back to 0 once the frame is
    // saved.
    MForm->Gauge1().SetProgress(40);
    ok &= save(*MForm, out, QStringLiteral("frame.png"));
    MForm->Gauge1().SetProgress(0);

    // Filled by hand because the menu command is bypassed. show() does not block as a modal run
    // would, so the form can be grabbed in the next statement.
    PropertiForm->Fill(last->Image1->Picture());
    PropertiForm->show();
    ok &= save(*PropertiForm, out, QStringLiteral("properti.png"));
    PropertiForm->hide();

    PerihalForm->show();
    ok &= save(*PerihalForm, out, QStringLiteral("perihal.png"));
    PerihalForm->hide();

    MForm->Isi1->trigger();
    if (qt::HelpWindow* help = qt::HelpWindow::Current()) {
        help->resize(560, 520);
        ok &= save(*help, out, QStringLiteral("bantuan.png"));
        help->close();
    }

    // The file dialog of "&Buka", in Indonesian like the rest of the program.
    qt::DialogDriver::Deactivate();
    // Queued before Execute(), which blocks: the timer fires inside the dialog's own event loop,
    // when it is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!shown) return;
        auto* model = shown->findChild<QFileSystemModel*>();
        (void)QTest::qWaitFor([&] { return model && model->rowCount(model->index(pictures.path())) >= 2; }, 5000);
        shown->resize(560, 340);
        ok &= save(*shown, out, QStringLiteral("dialog-buka.png"));
        // Ends the dialog's event loop, so that Execute() returns.
        shown->reject();
    });
    MForm->OpenDialog1->Filter = QStringLiteral("Microsoft bitmap files (*.BMP)|*.BMP");
    MForm->OpenDialog1->FileName = first;
    MForm->OpenDialog1->Execute();
    // The hide and reveal steps below rely on scripted answers again.
    qt::DialogDriver::Activate();

    // A hide and a reveal, pictured as they run: the passphrase typed (and
    // confirmed, so OK is enabled), then the revealed file's name and size.
    const QString secret = pictures.filePath(QStringLiteral("LaporanKeuangan.doc"));
    QFile file(secret);
    // 1234 bytes are far below what the properties dialog gives for the 220 x 150 picture: 33000 x
    // 3 div 8 = 12375 bytes.
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1234, 'k'));
    file.close();
    // Builds a handler for the passphrase dialog. The handler runs after this call has returned,
    // so it copies the flag but may refer to ok and out, which live until main() ends.
    const auto typePassphrase = [&](bool picture) {
        return [&ok, &out, picture](QDialog& dialog) {
            // The cast is unchecked, so the handler must be queued for exactly the dialog it
            // expects.
            auto& form = static_cast<TPassForm&>(dialog);
            QTest::keyClicks(form.Edit1, QStringLiteral("rahasia"));
            QTest::keyClicks(form.Edit2, QStringLiteral("rahasia"));
            // Taken before the click, which closes the dialog.
            if (picture) ok &= save(form, out, QStringLiteral("passphrase.png"));
            form.Button1->click();
        };
    };
    // The hide and reveal commands are meant for the second picture, so its window is made the
    // active one first.
    MForm->MDIArea->setActiveSubWindow(last->SubWindow());
    // All answers are queued before the command is triggered, since it does not return until its
    // dialogs are done.
    qt::DialogDriver::AnswerFile(secret);
    qt::DialogDriver::OnNextModal(typePassphrase(true));
    MForm->Penyembunyian1->trigger();
    qt::DialogDriver::OnNextModal(typePassphrase(false));
    // The second handler in the queue: the passphrase dialog uses up the first, and the result
    // dialog gets this one.
    qt::DialogDriver::OnNextModal([&](QDialog& dialog) {
        auto& form = static_cast<TOperationForm&>(dialog);
        ok &= save(form, out, QStringLiteral("terungkap.png"));
        form.Button1->click();
    });
    MForm->Pengungkapan1->trigger();

    test::StopProgram();
    // Removes the parent folder too, so neither the pictures nor the sample document stay behind.
    QDir(QDir::temp().filePath(QStringLiteral("korvanta-screenshots"))).removeRecursively();
    return ok ? 0 : 1;
}
