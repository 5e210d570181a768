#pragma once
// HelpWindow: the program's own help viewer, standing in for the platform's
// help engine. A help file is a folder of HTML topics compiled into the
// program as resources, ":/help/<HelpFile>/<context>.html"; topics link to
// each other by relative names ("21.html"). One viewer window exists at a time
// and is reused; it is an ordinary window beside the program, not modal, and
// frees itself when closed.

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace korvanta::qt {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the topic in the open viewer, or in a new one. A help file or
    // topic that does not exist is reported in an error box.
    static void ShowTopic(const QString& helpFile, int context);
    // The open viewer, or nullptr.
    static HelpWindow* Current();
    // Where a topic's text is kept.
    static QUrl TopicUrl(const QString& helpFile, int context);

    QUrl Source() const;
    QString DocumentTitle() const;

private:
    HelpWindow();
    QTextBrowser* browser_;
    static QPointer<HelpWindow> current_;
};

}  // namespace korvanta::qt
