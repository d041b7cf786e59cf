/*
 * Follows a started client: a socket notifier on its output descriptor calls onReadable, which
 * appends the bytes to m_partial, and takeLines cuts them into lines, dropping any secret line and
 * keeping at most the last kMaxLines. When the output ends, the descriptor is closed and tryReap
 * polls every 50 ms until the watcher process is reaped. It then emits ended with FailureReason of
 * the kept lines and deletes itself. Byte buffers are zero-filled once used, and the secrets are
 * zero-filled in the destructor.
 */
#include "connection/ClientWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <string>

namespace
{
// Enough to tell why a client failed; a client that prints forever costs no more than this.
constexpr int kMaxLines = 200;
// Output with no newline that grows past this many bytes is taken as a line anyway rather than
// waiting for one, so m_partial stays bounded.
constexpr int kMaxLineBytes = 4096;

bool anyOf(const QStringList& lines, std::initializer_list<const char*> needles)
{
    for (const QString& line : lines) {
        for (const char* needle : needles) {
            if (line.contains(QLatin1String(needle), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

bool oneOf(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}
} // namespace

ClientWatch::ClientWatch(const platform::WatchedProcess& process, const QStringList& secrets, QObject* parent)
    : QObject(parent), m_process(process), m_secrets(secrets)
{
    // Empty entries (no password, or a file without a protected password) are removed here.
    m_secrets.removeAll(QString());
    m_notifier = new QSocketNotifier(m_process.outputFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ClientWatch::onReadable);
    m_reapTimer = new QTimer(this);
    m_reapTimer->setInterval(50);
    connect(m_reapTimer, &QTimer::timeout, this, &ClientWatch::tryReap);
}

ClientWatch::~ClientWatch()
{
    if (m_process.outputFd >= 0)
        platform::closeDescriptor(m_process.outputFd);
    for (QString& secret : m_secrets)
        secret.fill(QChar(0));
}

bool ClientWatch::IsSecretLine(const QString& line, const QStringList& secrets)
{
    // Any line naming a password is dropped even when it holds no secret, so the client's own
    // password prompts are never kept.
    if (line.contains(QLatin1String("password"), Qt::CaseInsensitive))
        return true;
    for (const QString& secret : secrets) {
        if (!secret.isEmpty() && line.contains(secret, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString ClientWatch::FailureReason(const QStringList& lines, int exitCode)
{
    // Codes below 128, including the negative values of a signal, give no reason.
    if (exitCode < 128)
        return QString();
    // The checks run in this order and the first match wins: exit code 131 with a
    // certificate-mismatch line gives the certificate message, not the address one.
    if (anyOf(lines, {"REMOTE HOST IDENTIFICATION HAS CHANGED",
                      "does not match the certificate used for previous", "CERTIFICATE NAME MISMATCH"})) {
        return QStringLiteral("服务器的证书与上次连接时不同。若确认服务器可信，请从 FreeRDP 保存的已知证书"
                              "（~/.config/freerdp/known_hosts2）中删除该服务器的记录后再连接。");
    }
    if (oneOf(exitCode, {131, 139, 140, 141, 147, 150}) ||
        anyOf(lines, {"ERRCONNECT_CONNECT_FAILED", "ERRCONNECT_DNS_NAME_NOT_FOUND", "ERRCONNECT_DNS_ERROR",
                      "ERRCONNECT_CONNECT_TRANSPORT_FAILED"})) {
        return QStringLiteral(
            "无法访问该地址或端口：请检查地址和端口是否正确、计算机是否开机、网络是否畅通。");
    }
    if (oneOf(exitCode, {132, 134, 135, 148, 149, 151, 152, 153, 154, 155, 156, 157, 158, 159}) ||
        anyOf(lines, {"ERRCONNECT_LOGON_FAILURE", "ERRCONNECT_AUTHENTICATION_FAILED", "ERRCONNECT_ACCOUNT_",
                      "ERRCONNECT_ACCESS_DENIED", "STATUS_LOGON_FAILURE"})) {
        return QStringLiteral("登录被拒绝：请检查账号和密码。");
    }
    if (oneOf(exitCode, {133, 143}) ||
        anyOf(lines, {"ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED", "ERRCONNECT_TLS_CONNECT_FAILED",
                      "security negotiation"})) {
        return QStringLiteral("安全协商失败：服务器与客户端没有共同支持的安全协议。");
    }
    // Any other code of 128 or more gets the generic message with the code in it.
    return QStringLiteral("远程桌面客户端意外退出（退出代码 %1）。").arg(exitCode);
}

void ClientWatch::onReadable()
{
    std::string chunk;
    // readAvailable reports whether more output may come; the local chunk is wiped once copied.
    const bool more = platform::readAvailable(m_process.outputFd, &chunk);
    m_partial.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
    std::fill(chunk.begin(), chunk.end(), '\0');
    // At end of output the unterminated tail is taken as a last line.
    takeLines(!more);
    if (more)
        return;
    // End of output: the watcher is ending with the client.
    m_notifier->setEnabled(false);
    platform::closeDescriptor(m_process.outputFd);
    m_process.outputFd = -1;
    tryReap();
}

void ClientWatch::takeLines(bool atEnd)
{
    // start is the first byte not yet cut into a line.
    qsizetype start = 0;
    for (;;) {
        qsizetype end = m_partial.indexOf('\n', start);
        if (end < 0) {
            // Without a newline the tail waits for more, unless output has ended or the tail is
            // over kMaxLineBytes: a 5000-byte tail with no newline is cut as one line.
            if (!atEnd && m_partial.size() - start <= kMaxLineBytes)
                break;
            end = m_partial.size();
        }
        // Empty segments, as between two adjacent newlines, add nothing.
        if (end > start) {
            const QString line = QString::fromLocal8Bit(m_partial.constData() + start, end - start).trimmed();
            // Secret lines go unread; the rest is kept only to tell why the client failed.
            if (!IsSecretLine(line, m_secrets)) {
                m_lines.append(line);
                if (m_lines.size() > kMaxLines)
                    m_lines.removeFirst();
            }
        }
        start = end + 1;
        if (start >= m_partial.size())
            break;
    }
    // The uncut tail is copied out before the old buffer is zero-filled and replaced.
    const QByteArray rest = start < m_partial.size() ? m_partial.mid(start) : QByteArray();
    m_partial.fill('\0');
    m_partial = rest;
}

void ClientWatch::tryReap()
{
    int exitCode = 0;
    // Not ended yet: the 50 ms timer retries.
    if (!platform::reapWatcher(m_process.pid, &exitCode)) {
        m_reapTimer->start();
        return;
    }
    m_reapTimer->stop();
    emit ended(exitCode, FailureReason(m_lines, exitCode));
    deleteLater();
}
