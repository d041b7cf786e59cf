#include "team/TeamConnection.h"

#include "core/AppError.h"
#include "team/TeamConnectionSettings.h"

#include <vector>

#ifdef ZELVANE_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace
{
const char* const kChannel = "zelvane_changed";
// Longest a statement may run before the server cuts it off, so a stuck server cannot hold the
// window for long.
constexpr int kStatementSeconds = 30;
} // namespace

const char* TeamConnection::ChangeChannel()
{
    return kChannel;
}

TeamConnection::~TeamConnection()
{
    Close();
}

void TeamConnection::fail(const QString& what)
{
    throw AppError(QStringLiteral("团队服务器：") + what);
}

void TeamConnection::Listen()
{
    Exec("listen zelvane_changed");
}

#ifdef ZELVANE_HAVE_LIBPQ

namespace
{
// The server's notices ("already exists, skipping" from a migration, the reason a connection was
// ended) are no business of the user's; libpq would print them on standard error.
void quietNotice(void*, const char*) {}
} // namespace

bool TeamConnection::Available()
{
    return true;
}

void TeamConnection::startWith(const TeamConnectionSettings& settings, int timeoutSeconds, bool wait)
{
    Close();
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    settings.ConnectionKeywords(timeoutSeconds, kStatementSeconds, &keys, &values);
    std::vector<const char*> k;
    std::vector<const char*> v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    // expand_dbname 0: a database name holding "=" or a URI stays a plain name.
    m_conn = wait ? PQconnectdbParams(k.data(), v.data(), 0) : PQconnectStartParams(k.data(), v.data(), 0);
    // Our copy of the password goes at once.
    for (QByteArray& value : values)
        value.fill('\0');
    if (!m_conn)
        throw AppError(QStringLiteral("连接团队服务器失败：内存不足。"));
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        const QString why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        Close();
        throw AppError(QStringLiteral("连接团队服务器失败：") + why);
    }
    PQsetNoticeProcessor(m_conn, quietNotice, nullptr);
}

void TeamConnection::Connect(const TeamConnectionSettings& settings, int timeoutSeconds)
{
    startWith(settings, timeoutSeconds, true);
}

void TeamConnection::StartConnect(const TeamConnectionSettings& settings)
{
    startWith(settings, 0, false);
}

TeamConnection::Step TeamConnection::PollConnect()
{
    if (!m_conn)
        fail(QStringLiteral("未连接。"));
    switch (PQconnectPoll(m_conn)) {
    case PGRES_POLLING_READING:
        return Step::WaitRead;
    case PGRES_POLLING_WRITING:
        return Step::WaitWrite;
    case PGRES_POLLING_OK:
        return Step::Ready;
    default:
        break;
    }
    const QString why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    Close();
    throw AppError(QStringLiteral("连接团队服务器失败：") + why);
}

void TeamConnection::Close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

bool TeamConnection::IsOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

TeamResult TeamConnection::Exec(const char* sql, const QStringList& params)
{
    m_sqlState.clear();
    if (!m_conn)
        fail(QStringLiteral("未连接。"));
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(params.size())); // no reallocation: the pointers below stay valid
    std::vector<const char*> values;
    for (const QString& p : params) {
        bytes.push_back(p.toUtf8());
        values.push_back(p.isNull() ? nullptr : bytes.back().constData());
    }
    PGresult* raw =
        PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    check(raw);
    return TeamResult(raw);
}

void TeamConnection::ExecScript(const QByteArray& sql)
{
    m_sqlState.clear();
    if (!m_conn)
        fail(QStringLiteral("未连接。"));
    // A text of several statements goes through the simple protocol, which takes no parameters;
    // it stops at the first failing statement and returns that one's result.
    PGresult* raw = PQexec(m_conn, sql.constData());
    check(raw);
    TeamResult done(raw);
}

void TeamConnection::check(pg_result* raw)
{
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    TeamResult owner(raw);
    if (raw && PQresultErrorField(raw, PG_DIAG_SQLSTATE))
        m_sqlState = QString::fromLatin1(PQresultErrorField(raw, PG_DIAG_SQLSTATE));
    fail(QString::fromUtf8(raw ? PQresultErrorMessage(raw) : PQerrorMessage(m_conn)).trimmed());
}

int TeamConnection::Socket() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}

int TeamConnection::TakeNotifications()
{
    if (!m_conn)
        fail(QStringLiteral("未连接。"));
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
        fail(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    const int self = PQbackendPID(m_conn);
    int count = 0;
    while (PGnotify* n = PQnotifies(m_conn)) {
        if (n->be_pid != self && qstrcmp(n->relname, kChannel) == 0)
            ++count;
        PQfreemem(n);
    }
    return count;
}

QString TeamConnection::User() const
{
    return m_conn ? QString::fromUtf8(PQuser(m_conn)) : QString();
}

#else // built without libpq: every attempt to reach a server says so

bool TeamConnection::Available()
{
    return false;
}

void TeamConnection::Connect(const TeamConnectionSettings&, int)
{
    throw AppError(QStringLiteral("此版本不支持团队列表（未带 PostgreSQL 客户端库）。"));
}

void TeamConnection::StartConnect(const TeamConnectionSettings&)
{
    throw AppError(QStringLiteral("此版本不支持团队列表（未带 PostgreSQL 客户端库）。"));
}

TeamConnection::Step TeamConnection::PollConnect()
{
    fail(QStringLiteral("未连接。"));
}

void TeamConnection::Close() {}

bool TeamConnection::IsOpen() const
{
    return false;
}

TeamResult TeamConnection::Exec(const char*, const QStringList&)
{
    fail(QStringLiteral("未连接。"));
}

void TeamConnection::ExecScript(const QByteArray&)
{
    fail(QStringLiteral("未连接。"));
}

int TeamConnection::Socket() const
{
    return -1;
}

int TeamConnection::TakeNotifications()
{
    fail(QStringLiteral("未连接。"));
}

QString TeamConnection::User() const
{
    return QString();
}

#endif
