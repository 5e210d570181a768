#include "platform/qt/Application.h"

#include <QLocale>
#include <QTranslator>

#include "platform/qt/ErrorTexts.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/HelpWindow.h"
#include "platform/qt/MessageDlg.h"

namespace korvanta::qt {
namespace {
int exceptionsShown = 0;
}

QString Application::HelpFile;

void Application::HelpContext(int context) { HelpWindow::ShowTopic(HelpFile, context); }

void Application::ShowException(const std::exception& error)
{
    ShowException(ErrorText(error));
}

void Application::ShowException(const QString& message)
{
    ++exceptionsShown;
    MessageDlg(message, TMsgDlgType::mtError, mbOK);
}

int Application::ExceptionsShown() { return exceptionsShown; }

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setFont(DesignFont());
    // Qt's own dialogs and menus (file dialog, message-box buttons, the text
    // fields' menu) speak Indonesian like the rest of the program.
    auto* translator = new QTranslator(this);
    if (translator->load(QStringLiteral(":/i18n/qt_id.qm"))) installTranslator(translator);
    QLocale::setDefault(QLocale(QLocale::Indonesian, QLocale::Indonesia));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        Application::ShowException(error);
    } catch (...) {
        Application::ShowException(QStringLiteral("Kesalahan yang tidak dikenal."));
    }
    return false;
}

}  // namespace korvanta::qt
