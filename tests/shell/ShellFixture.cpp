/*
 * Starts and stops the whole program around a test, and gives tests a short way to get a picture
 * into a document window. StartProgram() must come first, because opening a picture goes through
 * the global frame and the active DialogDriver. StopProgram() looks for leftovers before it
 * destroys anything, then undoes the start.
 */
#include "ShellFixture.h"

#include <QApplication>
#include <QMdiArea>
#include <QTest>
#include <QWidget>

#include "platform/qt/DialogDriver.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/HelpWindow.h"
#include "shell/Main.h"
#include "shell/Startup.h"
#include "shell/child.h"

namespace korvanta::test {

void StartProgram()
{
    qt::DialogDriver::Activate();
    CreateForms();
    MForm->show();
    QApplication::setActiveWindow(MForm);
}

bool StopProgram()
{
    // Read before the teardown, so that it covers the test alone.
    bool clean = qt::DialogDriver::UnexpectedDialogs() == 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != MForm && window->isVisible() && !window->inherits("QMenu")) {
            qWarning("window left open: %s", qPrintable(window->objectName()));
            clean = false;
        }
    }
    delete qt::HelpWindow::Current();
    DestroyForms();
    FlushDeletes();
    qt::DialogDriver::Deactivate();
    return clean;
}

TBitmap MakePicture(int width, int height, TPixelFormat format)
{
    TBitmap bitmap(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, MakeColor(static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                                             static_cast<std::uint8_t>((x + y) * 3)));
    return bitmap;
}

QString WritePicture(const QTemporaryDir& dir, const QString& name, int width, int height, TPixelFormat format)
{
    const QString fileName = dir.filePath(name);
    MakePicture(width, height, format).SaveToFile(qt::LocalPath(fileName));
    return fileName;
}

TCForm* OpenPicture(const QString& fileName)
{
    // Queued first, because the command asks for the file while it runs.
    qt::DialogDriver::AnswerFile(fileName);
    MForm->Buka1->trigger();
    return MForm->ActiveMDIChild();
}

void FlushDeletes()
{
    // processEvents() alone does not deliver deferred deletions posted outside an event loop, so
    // they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace korvanta::test
