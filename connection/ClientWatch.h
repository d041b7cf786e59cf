// Watches a started Remote Desktop client (Linux): reads what it prints and learns how it ends,
// without blocking the GUI thread, and tells when it ended in failure before a session was shown.
#pragma once

#include "platform/Platform.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

class ClientWatch : public QObject
{
    Q_OBJECT
public:
    // Takes over the watcher process and its output. secrets: texts that must never be kept (the
    // password, the protected password); a line holding one of them, or the word "password", is
    // dropped before anything reads it. Deletes itself after `ended`.
    ClientWatch(const platform::WatchedProcess& process, const QStringList& secrets,
                QObject* parent = nullptr);
    ~ClientWatch() override;

    // Whether a line of the client's output must be dropped unread.
    static bool IsSecretLine(const QString& line, const QStringList& secrets);

    // Why the client failed, in Chinese, from its exit code and the lines it printed; "" when it
    // did not fail before a session was shown (FreeRDP's own exit codes below 128 come from a
    // session that was up and ended, and a signal means it was closed or stopped).
    static QString FailureReason(const QStringList& lines, int exitCode);

    // The lines kept so far (never a secret one).
    const QStringList& Lines() const { return m_lines; }

signals:
    // The client has ended: its exit code (-signal when a signal ended it) and FailureReason.
    void ended(int exitCode, const QString& failureReason);

private:
    void onReadable();
    void takeLines(bool atEnd);
    void tryReap();

    platform::WatchedProcess m_process;
    QStringList m_secrets;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_reapTimer = nullptr;
    QByteArray m_partial;
    QStringList m_lines;
};
