// korvanta: the desktop program. It takes no command-line arguments and keeps
// no settings; it runs until its frame closes, and then removes the private
// folder of the run's temporary files with the forms (DestroyForms).

#include <QIcon>

#include "platform/qt/Application.h"
#include "platform/qt/HelpWindow.h"
#include "platform/qt/ModalForm.h"
#include "platform/qt/TerminationSignals.h"
#include "shell/Main.h"
#include "shell/Startup.h"

int main(int argc, char** argv)
{
    korvanta::qt::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvanta/korvanta.png")));
    // The frame's closing ends the program, even with the help window open.
    QApplication::setQuitOnLastWindowClosed(false);

    korvanta::CreateForms();
    QObject::connect(korvanta::MForm, &korvanta::TMForm::Closed, &app, &QCoreApplication::quit);
    // Ended from outside (logout, kill), the program still ends as "Keluar"
    // ends it, so nothing of the run is left behind.
    korvanta::qt::TTerminationSignals termination([] { korvanta::MForm->close(); });
    korvanta::qt::CentreOnScreen(*korvanta::MForm);
    korvanta::MForm->show();
    const int result = QApplication::exec();

    delete korvanta::qt::HelpWindow::Current();
    korvanta::DestroyForms();
    return result;
}
