// Keeps a TeamList current while the event loop runs: reads the list again as soon as another
// member's change notice arrives on the connection's socket, checks now and then in case a notice
// was missed, and tries to reconnect while the list is offline. Emits Changed() whenever the rows
// or the online state may have changed.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;
class TeamList;

class TeamListWatch : public QObject
{
    Q_OBJECT
public:
    // The list must outlive the watch. Intervals in milliseconds.
    explicit TeamListWatch(TeamList& list, QObject* parent = nullptr, int checkInterval = 30000,
                           int reconnectInterval = 10000);
    ~TeamListWatch() override;

signals:
    void Changed();

private:
    void follow();
    void onReadable();
    void onTimer();

    TeamList& m_list;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_socket = -1;
    QTimer m_check;
    QTimer m_reconnect;
};
