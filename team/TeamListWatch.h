// Keeps a TeamList current while the event loop runs: reads the list again as soon as another
// member's change notice arrives on the connection's socket, checks now and then in case a notice
// was missed, and reconnects while the list is offline, without blocking the event loop while the
// connection is made. Emits Changed() whenever the rows or the online state may have changed.
#pragma once

#include "team/TeamList.h"

#include <QHostInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

// One watch per list: it takes the list's offline hook.
class TeamListWatch : public QObject
{
    Q_OBJECT
public:
    // The list must outlive the watch. Intervals in milliseconds: the check while online, the
    // wait between attempts while offline, and the longest an attempt may take.
    // Notices that come close together are read as one, settle milliseconds after the first.
    explicit TeamListWatch(TeamList& list, QObject* parent = nullptr, int checkInterval = 30000,
                           int reconnectInterval = 10000, int connectTimeout = 10000, int settle = 200);
    ~TeamListWatch() override;

    // Tries to connect at once when offline (an offline start, or the user asking), without
    // waiting for the next attempt. A server name is looked up first, in the background: libpq's
    // own lookup would hold the event loop.
    void ConnectNow();
    // Follows the list's state: the socket to watch, the timer to run. Called by the list itself
    // when it goes offline (a write that found the server gone).
    void Follow();

signals:
    void Changed();

private:
    void onActivated();
    void onCheck();
    void onConnectTimeout();
    void onLookedUp(const QHostInfo& info);
    void afterStep(TeamList::ConnectStep step, bool wasOnline);

    TeamList& m_list;
    std::unique_ptr<QSocketNotifier> m_notifier;
    TeamList::ConnectStep m_step = TeamList::ConnectStep::Done;
    QTimer m_check;
    QTimer m_reconnect;
    QTimer m_deadline;
    QTimer m_settle;
    int m_lookup = -1; // the host lookup under way, or -1
};
