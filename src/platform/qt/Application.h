#pragma once
// Application: what the program's application object offers its commands:
// the help file and help call, and the default exception box.
//
// Default exception box: an error that a command does not catch is shown in
// an error box with its message, and the program goes on. Two doors lead
// there: Guard() wraps every command slot (menu items, buttons), and
// TApplication::notify() catches whatever escapes any other event handler
// (painting, showing, resizing). Tests that use a plain QApplication still get
// the first door.

#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

namespace korvanta::qt {

class Application {
public:
    // The help file that HelpContext() opens, a bare name such as "Korvanta.Hlp".
    static QString HelpFile;
    // Opens help at a context number of HelpFile (see HelpWindow).
    static void HelpContext(int context);

    // The default exception box.
    static void ShowException(const std::exception& error);
    static void ShowException(const QString& message);
    // How many errors reached the box since the program started.
    static int ExceptionsShown();

    // Runs a command; an error it raises goes to the default exception box.
    template <class Command>
    static void Guard(Command&& command) noexcept
    {
        try {
            std::forward<Command>(command)();
        } catch (const std::exception& error) {
            ShowException(error);
        } catch (...) {
            ShowException(QStringLiteral("Kesalahan yang tidak dikenal."));
        }
    }
};

// The program's application object: the design font, Qt's own texts in
// Indonesian (a translation built into the program) and the Indonesian locale,
// and the second door to the default exception box.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace korvanta::qt
