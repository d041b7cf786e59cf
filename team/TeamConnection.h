// One connection to a team's PostgreSQL server through libpq. Statements are fixed texts whose
// values travel as $1, $2… parameters; change notices arrive on the connection's socket, which the
// caller watches (TeamListWatch) and drains without waiting.
#pragma once

#include "team/TeamResult.h"

#include <QString>
#include <QStringList>

struct pg_conn;
struct pg_result;
struct TeamConnectionSettings;

class TeamConnection
{
public:
    TeamConnection() = default;
    ~TeamConnection();
    TeamConnection(const TeamConnection&) = delete;
    TeamConnection& operator=(const TeamConnection&) = delete;

    // Whether this build can reach team servers at all (it links libpq).
    static bool Available();
    // The channel the server's triggers notify on.
    static const char* ChangeChannel();

    // Connects (closing any earlier connection first), waiting at most timeoutSeconds. Throws
    // AppError with the reason; the password never appears in it.
    void Connect(const TeamConnectionSettings& settings, int timeoutSeconds = 10);
    // The same without waiting, for the event loop: StartConnect begins (throws AppError when it
    // cannot even begin), and PollConnect moves on each time the socket is ready for what it last
    // asked; it throws AppError on failure. The caller bounds the time it allows.
    enum class Step { WaitRead, WaitWrite, Ready };
    void StartConnect(const TeamConnectionSettings& settings);
    Step PollConnect();
    void Close();
    // Open and not known to be broken.
    bool IsOpen() const;

    // Runs one statement; each parameter is one value ($1 is the first), a null QString is SQL
    // null. Throws AppError with the server's message (SqlState() then tells which error).
    TeamResult Exec(const char* sql, const QStringList& params = {});
    // Runs a fixed text of several statements without parameters (the schema's migrations).
    void ExecScript(const QByteArray& sql);
    // The five-character SQLSTATE of the last failed statement ("" after success).
    const QString& SqlState() const { return m_sqlState; }

    // Subscribes to the change channel.
    void Listen();
    // The socket to watch for reading; -1 when closed.
    int Socket() const;
    // Reads what has arrived without blocking and returns how many change notices came from other
    // sessions (the own writes are known already). Throws AppError when the connection is lost.
    int TakeNotifications();

    // The login's name as the server knows it.
    QString User() const;

private:
    [[noreturn]] void fail(const QString& what);
    // Begins a connection, waiting for it to be made or not.
    void startWith(const TeamConnectionSettings& settings, int timeoutSeconds, bool wait);
    // Throws, freeing the result, unless it reports success.
    void check(pg_result* result);

    pg_conn* m_conn = nullptr;
    QString m_sqlState;
};
