#include "team/TeamListWatch.h"

#include "core/AppError.h"
#include "team/TeamList.h"

#include <QSocketNotifier>

TeamListWatch::TeamListWatch(TeamList& list, QObject* parent, int checkInterval, int reconnectInterval)
    : QObject(parent), m_list(list)
{
    m_check.setInterval(checkInterval);
    m_reconnect.setInterval(reconnectInterval);
    connect(&m_check, &QTimer::timeout, this, &TeamListWatch::onTimer);
    connect(&m_reconnect, &QTimer::timeout, this, &TeamListWatch::onTimer);
    follow();
}

TeamListWatch::~TeamListWatch() = default;

// Watches the socket of the connection the list has now (a reconnect brings a new one).
void TeamListWatch::follow()
{
    const int socket = m_list.Socket();
    if (socket != m_socket || !m_notifier) {
        m_notifier.reset();
        m_socket = socket;
        if (socket >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, &TeamListWatch::onReadable);
        }
    }
    if (m_list.Online()) {
        m_reconnect.stop();
        if (!m_check.isActive())
            m_check.start();
    } else {
        m_check.stop();
        if (!m_reconnect.isActive())
            m_reconnect.start();
    }
}

void TeamListWatch::onReadable()
{
    bool changed = false;
    try {
        changed = m_list.TakeChanges();
    } catch (const AppError&) {
        // A read that the server refused: the list stays as it was; the next check tries again.
    }
    follow();
    if (changed)
        emit Changed();
}

void TeamListWatch::onTimer()
{
    const bool wasOnline = m_list.Online();
    bool changed = false;
    try {
        if (wasOnline) {
            const auto groups = m_list.Groups();
            const auto computers = m_list.Computers();
            m_list.Refresh();
            changed = groups != m_list.Groups() || computers != m_list.Computers();
        } else {
            m_list.Connect();
            changed = m_list.Online();
        }
    } catch (const AppError&) {
    }
    changed = changed || wasOnline != m_list.Online();
    follow();
    if (changed)
        emit Changed();
}
