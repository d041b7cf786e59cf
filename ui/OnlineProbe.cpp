/*
 * Request queues targets and marks their ids in m_busy, startMore opens sockets from the queue up
 * to MaxParallel, and finish stores each outcome with its time, frees the slot and starts the
 * next. The single-shot batch timer folds many finishes into one updated signal.
 */
#include "ui/OnlineProbe.h"

#include <QTcpSocket>
#include <QTimer>

OnlineProbe::OnlineProbe(QObject* parent) : QObject(parent), m_batch(new QTimer(this))
{
    m_batch->setSingleShot(true);
    // Started in finish only when idle, so all results within 200 ms share one updated signal.
    m_batch->setInterval(200);
    m_clock.start();
    connect(m_batch, &QTimer::timeout, this, &OnlineProbe::updated);
}

OnlineProbe::~OnlineProbe()
{
    Clear();
}

void OnlineProbe::Request(const QVector<Target>& targets)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Asked for last goes first: the rows on screen now.
    for (auto it = targets.crbegin(); it != targets.crend(); ++it) {
        if (m_busy.contains(it->id))
            continue;
        const auto known = m_results.constFind(it->id);
        // A result checked 30 s ago is skipped; one checked 90 s ago is probed again.
        if (known != m_results.cend() && known->checked.msecsTo(now) < IntervalMs)
            continue;
        m_busy.insert(it->id, true);
        // Walking backwards and pushing to the front keeps the given order ahead of older entries:
        // [A,B,C] onto queue [X] gives [A,B,C,X].
        m_queue.push_front(*it);
    }
    startMore();
}

void OnlineProbe::Clear()
{
    m_queue.clear();
    m_results.clear();
    m_busy.clear();
    // The keys are copied before the map is emptied; with the map empty, any late signal fails the
    // contains checks in the lambdas.
    const auto running = m_running.keys();
    m_running.clear();
    for (QTcpSocket* socket : running) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

const OnlineProbe::Result* OnlineProbe::ResultOf(int id) const
{
    const auto it = m_results.constFind(id);
    // The pointer points into the hash, so it should not be kept past the next stored result or
    // Clear.
    return it == m_results.cend() ? nullptr : &*it;
}

void OnlineProbe::startMore()
{
    while (m_running.size() < MaxParallel && !m_queue.empty()) {
        const Target target = m_queue.front();
        m_queue.pop_front();
        auto* socket = new QTcpSocket(this);
        const qint64 startedAt = m_clock.elapsed();
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        m_running.insert(socket, target);
        connect(socket, &QTcpSocket::connected, this, [this, socket, startedAt] {
            const int ms = int(m_clock.elapsed() - startedAt);
            if (!m_running.contains(socket))
                return;
            m_results[m_running.value(socket).id].milliseconds = ms;
            finish(socket, State::Online, QString());
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            if (!m_running.contains(socket))
                return;
            const QString reason =
                error == QAbstractSocket::ConnectionRefusedError ? QStringLiteral("连接被拒绝")
                : error == QAbstractSocket::HostNotFoundError    ? QStringLiteral("找不到主机")
                                                                 : socket->errorString();
            finish(socket, State::Offline, reason);
        });
        connect(timeout, &QTimer::timeout, this, [this, socket] {
            if (m_running.contains(socket))
                finish(socket, State::Offline, QStringLiteral("超时"));
        });
        timeout->start(TimeoutMs);
        socket->connectToHost(target.address, quint16(target.port));
    }
}

void OnlineProbe::finish(QTcpSocket* socket, State state, const QString& reason)
{
    const Target target = m_running.take(socket);
    m_busy.remove(target.id);
    Result& result = m_results[target.id];
    result.state = state;
    result.checked = QDateTime::currentDateTimeUtc();
    result.reason = reason;
    if (state != State::Online)
        result.milliseconds = 0;
    // Cut off from this object before abort, so signals raised while the socket is torn down do
    // not reach finish again; deleteLater because this runs inside a signal of the socket or its
    // child timer.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!m_batch->isActive())
        m_batch->start();
    startMore();
}
