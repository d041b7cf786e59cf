// Where a team list lives: the PostgreSQL server, database and login, and how TLS is used. The
// connection's keywords are handed to libpq as separate values, never joined into one string, so no
// typed text can add a keyword of its own.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct TeamConnectionSettings {
    enum class Tls {
        Require,    // 要求: encrypted, the server's certificate not checked
        VerifyFull, // 验证证书: encrypted, the certificate checked against the host name
        Disable,    // 不使用: plain
    };

    QString server;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    Tls tls = Tls::Require;
    // The server's addresses, looked up beforehand without blocking (TeamListWatch); libpq then
    // connects to them and keeps the name for TLS. Empty: libpq looks the name up itself, which
    // blocks the calling thread. Never stored.
    QStringList addresses;

    // Whether the server is a name to look up (not an address, nor a socket folder).
    bool NeedsLookup() const;

    // 要求 for every server but this machine, where 不使用 needs no certificate set up.
    static Tls DefaultTls(const QString& server);
    static bool IsLocalServer(const QString& server);
    // The libpq sslmode value, and back (an unknown value reads as Require).
    static QString SslMode(Tls tls);
    static Tls TlsFromSslMode(const QString& mode);
    // The texts of the choice, in order of the enum.
    static QStringList TlsCaptions();

    // The keyword and value lists for PQconnectdbParams, without the closing nulls.
    // timeoutSeconds bounds the connect; a statement is cut off after statementSeconds.
    void ConnectionKeywords(int timeoutSeconds, int statementSeconds, std::vector<QByteArray>* keys,
                            std::vector<QByteArray>* values) const;
    // "user@server:port/database", for messages; never the password.
    QString Describe() const;
};
