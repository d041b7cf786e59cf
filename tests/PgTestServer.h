// A private PostgreSQL server for tests: its own cluster in a temporary folder, listening on
// 127.0.0.1 only, on a port free when it starts, with a superuser whose password is made up for the
// run. It runs as the "postgres" user when the tests run as root (the server refuses root). It is
// stopped by its process id, and can be stopped and started again during a test.
//
// Or a server started outside the test program, named by ZELVANE_TEST_PG_PORT and
// ZELVANE_TEST_PG_ADMIN_PASSWORD (the Windows tests under Wine reach one that tests/win/pg-server.sh
// started on this machine): it is used as it is, never stopped, and the server's own programs
// (pg_dump, psql) are not run.
#pragma once

#include "team/TeamConnectionSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

class DbConnection;
class TeamList;

class PgTestServer
{
public:
    PgTestServer();
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    // The folder of the server programs: ZELVANE_PG_BIN, else Debian's PostgreSQL 15.
    static QString BinDir();
    // Whether initdb, pg_ctl, postgres and pg_dump are there, or an outside server is named.
    static bool Available();
    // What to install when they are not (for the tests' skip message).
    static QString UnavailableReason();
    // A server started outside the test program: it cannot be stopped and started in a test.
    bool External() const { return m_external; }

    // Makes the cluster the first time, then starts the server (on the same port again after a
    // Stop). False with error set when it does not come up.
    bool Start(QString* error);
    // Fast shutdown by the server's process id; waits until it has gone.
    bool Stop();
    bool Running() const { return m_external ? m_externalUp : m_pid > 0; }
    int Port() const { return m_port; }
    const QString& AdminUser() const { return m_adminUser; }

    // Settings to reach a database of this server as a login.
    TeamConnectionSettings Settings(const QString& user, const QString& password,
                                    const QString& database) const;
    TeamConnectionSettings AdminSettings(const QString& database) const;

    // A new database owned by the superuser; with the team server script run in it when asked.
    void CreateDatabase(const QString& name, bool withScript);
    // A login role with a password made up here (returned), a member of role when one is named.
    QString CreateLogin(const QString& name, const QString& role);
    // Runs statements as the superuser in a database.
    void AdminExec(const QString& database, const QByteArray& sql);
    // A plain-text dump of a database (pg_dump, the password through the environment).
    QByteArray Dump(const QString& database);
    // Runs psql on a script file as the superuser; returns its exit code and keeps its output.
    int Psql(const QString& database, const QString& scriptPath, QByteArray* output);

    // Another member of a team: a local store of its own (a new file at localPath, the list
    // joined there as "运维") and the list on this server, connected.
    struct Member {
        Member();
        Member(Member&&) noexcept;
        ~Member();
        std::unique_ptr<DbConnection> local;
        std::unique_ptr<TeamList> list;
    };
    Member ConnectMember(const QString& localPath, const QString& user, const QString& password,
                         const QString& database) const;

    // A made-up password: 24 hex digits from the system's random source.
    static QString RandomPassword();

private:
    QStringList asServerUser(const QString& program, const QStringList& args) const;
    bool run(const QString& program, const QStringList& args, QString* error, int timeoutMs = 60000) const;
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }

    // Under /tmp when the server runs as another user, who must reach it whatever TMPDIR says.
#ifdef Q_OS_WIN
    QTemporaryDir m_dir;
#else
    QTemporaryDir m_dir{::geteuid() == 0 ? QStringLiteral("/tmp/zelvane-pg-XXXXXX") : QString()};
#endif
    QString m_adminUser = QStringLiteral("zelvane_admin");
    QString m_adminPassword;
    int m_port = 0;
    qint64 m_pid = 0;
    bool m_asPostgres = false;
    bool m_external = false;
    bool m_externalUp = false;
};
