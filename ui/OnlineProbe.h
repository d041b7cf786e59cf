// Whether computers answer on their Remote Desktop port: a TCP connect with a time-out, never
// ICMP, IPv4 and IPv6 alike. At most a set number of probes run at once, the rows asked for first;
// each computer is probed again after an interval. The results are handed over in batches.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>
#include <deque>

class QTcpSocket;
class QTimer;

class OnlineProbe : public QObject
{
    Q_OBJECT
public:
    enum class State : quint8 { Unknown, Online, Offline };
    struct Result {
        State state = State::Unknown;
        QDateTime checked;
        int milliseconds = 0; // time to connect, when online
        QString reason;       // why not, when offline
    };
    struct Target {
        int id;
        QString address;
        int port;
    };

    explicit OnlineProbe(QObject* parent = nullptr);
    ~OnlineProbe() override;

    // Probes these (in this order, ahead of anything queued before) unless they were checked
    // within the interval or are being probed now.
    void Request(const QVector<Target>& targets);
    // Drops the queue and forgets every result; probes under way end quietly.
    void Clear();
    const Result* ResultOf(int id) const;

    static constexpr int MaxParallel = 16;
    static constexpr int TimeoutMs = 1500;
    static constexpr int IntervalMs = 60000;

signals:
    // Some results arrived (ResultOf tells them); sent at most every 200 ms.
    void updated();

private:
    void startMore();
    void finish(QTcpSocket* socket, State state, const QString& reason);

    std::deque<Target> m_queue;
    QHash<int, Result> m_results;
    QHash<QTcpSocket*, Target> m_running;
    QHash<int, bool> m_busy; // ids queued or running
    QTimer* m_batch;
    QElapsedTimer m_clock;
};
