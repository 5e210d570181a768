#pragma once
// TTerminationSignals: SIGTERM, SIGINT and SIGHUP (a session's logout, kill,
// Ctrl+C in a terminal) become a call of a handler on the event loop, so the
// program ends the way its own "Keluar" ends it and removes what must not
// outlive the run (the private folder with revealed content). One instance,
// made by main for the program's run; the signals' default actions come back
// when it goes.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace korvanta::qt {

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(std::function<void()> handler, QObject* parent = nullptr);
    ~TTerminationSignals() override;

private:
    std::function<void()> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvanta::qt
