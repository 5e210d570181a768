#pragma once
// What every GUI test needs: the program started as main() starts it but with
// DialogDriver answering all dialogs, BMP pictures written on demand, pictures
// opened through the frame's "&Buka", and a check that a test leaves no window
// open and no dialog unanswered.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "platform/Bitmap.h"
#include "platform/qt/Application.h"

namespace korvanta {
class TCForm;
}

namespace korvanta::test {

// Starts the program: scripted dialogs, the six forms, the frame shown.
void StartProgram();
// Ends it, closing leftovers; true when nothing was left open or unanswered.
bool StopProgram();

// A picture whose pixels vary, so that views of it can be told apart.
TBitmap MakePicture(int width, int height, TPixelFormat format = TPixelFormat::pf24bit);
// Writes a picture as BMP into dir; returns its full name.
QString WritePicture(const QTemporaryDir& dir, const QString& name, int width, int height,
                     TPixelFormat format = TPixelFormat::pf24bit);

// "&Buka" with the file dialog answered by fileName; the new active window.
TCForm* OpenPicture(const QString& fileName);

// Lets deferred deletions (closed windows) happen.
void FlushDeletes();

}  // namespace korvanta::test

// A Qt Test main that runs the test class under the program's own
// application object (with its default exception box).
#define KORVANTA_QT_TEST_MAIN(TestClass)                          \
    int main(int argc, char** argv)                               \
    {                                                             \
        korvanta::qt::TApplication app(argc, argv);               \
        QApplication::setApplicationName(QStringLiteral("Korvanta")); \
        QApplication::setQuitOnLastWindowClosed(false);           \
        TestClass test;                                           \
        return QTest::qExec(&test, argc, argv);                   \
    }
