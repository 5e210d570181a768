#include "platform/qt/HelpWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/qt/Fonts.h"
#include "platform/qt/MessageDlg.h"

namespace korvanta::qt {

QPointer<HelpWindow> HelpWindow::current_;

HelpWindow::HelpWindow() : browser_(new QTextBrowser(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Bantuan"));
    setObjectName(QStringLiteral("HelpWindow"));
    setFont(DesignFont());
    // Running text reads better a little larger than the dialogs' 8 points.
    QFont text = DesignFont();
    text.setPointSize(10);
    browser_->setFont(text);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(520, 440);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this]() {
        setWindowTitle(QStringLiteral("Bantuan - ") + browser_->documentTitle());
    });
}

QUrl HelpWindow::TopicUrl(const QString& helpFile, int context)
{
    return QUrl(QStringLiteral("qrc:/help/%1/%2.html").arg(helpFile).arg(context));
}

void HelpWindow::ShowTopic(const QString& helpFile, int context)
{
    const QUrl url = TopicUrl(helpFile, context);
    if (!QFile::exists(QLatin1Char(':') + url.path())) {
        MessageDlg(QStringLiteral("Topik bantuan %1 tidak ada dalam file bantuan \"%2\".").arg(context).arg(helpFile),
                   TMsgDlgType::mtError, mbOK);
        return;
    }
    if (!current_) current_ = new HelpWindow;
    current_->browser_->setSource(url);
    current_->show();
    current_->raise();
    current_->activateWindow();
}

HelpWindow* HelpWindow::Current() { return current_.data(); }

QUrl HelpWindow::Source() const { return browser_->source(); }

QString HelpWindow::DocumentTitle() const { return browser_->documentTitle(); }

}  // namespace korvanta::qt
