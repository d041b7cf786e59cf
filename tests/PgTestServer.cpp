/*
 * Provides a PostgreSQL server for tests: either one already running (its port and admin password
 * from the environment) or a private one made with initdb in a temporary folder and driven with
 * pg_ctl. Start makes the cluster and picks its port only the first time; later Stop and Start
 * pairs reuse both. Under root the server programs run as the postgres user through runuser. The
 * rest builds connection settings, runs admin statements, creates databases and logins, runs
 * pg_dump and psql, and sets up members with a local store and a connected TeamList.
 */
#include "PgTestServer.h"

#include "TestSupport.h"

#include "core/AppError.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "team/TeamCache.h"
#include "team/TeamConnection.h"
#include "team/TeamList.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>

#ifndef Q_OS_WIN
#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace
{
#ifndef Q_OS_WIN
// A free port below the range the system hands out to outgoing connections, so that no client
// socket of another test can take it while this server is stopped and started again.
int freePort()
{
    // The upper bound is exclusive, so ports run from 20000 to 32767; the probe closes when it is
    // destroyed on return, leaving the port for the server.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::system()->bounded(20000, 32768));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    // 0 when all 200 attempts found the port busy; Start reports this.
    return 0;
}

void chownTo(const QString& path, const passwd* user)
{
    // Without a user (not root) nothing changes hands; a failed chown only warns, and initdb or
    // pg_ctl then reports the error.
    if (user && ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0)
        qWarning("chown %s failed", qPrintable(path));
}
#endif

int externalPort()
{
    // 0 when the variable is unset or not a number, which selects the private server.
    return qEnvironmentVariableIntValue("ZELVANE_TEST_PG_PORT");
}
} // namespace

PgTestServer::PgTestServer()
{
    if (externalPort() > 0) {
        m_external = true;
        m_port = externalPort();
        m_adminPassword = qEnvironmentVariable("ZELVANE_TEST_PG_ADMIN_PASSWORD");
        return;
    }
    // A fresh admin password for each private server.
    m_adminPassword = RandomPassword();
#ifndef Q_OS_WIN
    // initdb refuses to run as root, hence the switch to the postgres user.
    m_asPostgres = ::geteuid() == 0;
#endif
}

PgTestServer::~PgTestServer()
{
    Stop();
}

QString PgTestServer::BinDir()
{
    const QString env = qEnvironmentVariable("ZELVANE_PG_BIN");
    return env.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : env;
}

bool PgTestServer::Available()
{
    if (externalPort() > 0)
        return true;
#ifdef Q_OS_WIN
    return false;
#endif
    // All five programs must be executable in BinDir.
    for (const char* tool : {"initdb", "pg_ctl", "postgres", "pg_dump", "psql"}) {
        if (!QFileInfo(BinDir() + QLatin1Char('/') + QLatin1String(tool)).isExecutable())
            return false;
    }
    return true;
}

QString PgTestServer::RandomPassword()
{
    QByteArray bytes(12, '\0');
    for (char& b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    // 12 random bytes give 24 lowercase hex characters.
    return QString::fromLatin1(bytes.toHex());
}

QStringList PgTestServer::asServerUser(const QString& program, const QStringList& args) const
{
    if (!m_asPostgres)
        return QStringList{program} + args;
    // For example initdb -D dir becomes runuser -u postgres -- initdb -D dir.
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                       QStringLiteral("--"), program} +
           args;
}

bool PgTestServer::run(const QString& program, const QStringList& args, QString* error, int timeoutMs) const
{
    const QStringList argv = asServerUser(program, args);
    QProcess p;
    // Merged channels put stdout and stderr together into the error text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(argv.first(), argv.mid(1));
    // On timeout the process is killed and given up to 5 seconds to end.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        *error = program + QStringLiteral(": did not finish");
        return false;
    }
    // A crash or a non-zero exit passes the program's output back as the error.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool PgTestServer::Start(QString* error)
{
    if (Running())
        return true;
    if (m_external) {
        // An external server is only marked as up; nothing is started.
        m_externalUp = true;
        return true;
    }
#ifdef Q_OS_WIN
    *error = QStringLiteral("no server: set ZELVANE_TEST_PG_PORT");
    return false;
#else
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const passwd* postgres = m_asPostgres ? ::getpwnam("postgres") : nullptr;
    if (m_asPostgres && !postgres) {
        *error = QStringLiteral("running as root, and there is no postgres user to run the server");
        return false;
    }
    // The data folder is missing only before the first Start, so initdb and the choice of port
    // happen once.
    if (!QFileInfo::exists(dataDir())) {
        chownTo(m_dir.path(), postgres);
        // The password goes to initdb through an owner-only file, never on the command line.
        const QString pwfile = m_dir.path() + QStringLiteral("/pw");
        {
            QFile f(pwfile);
            if (!f.open(QIODevice::WriteOnly) || f.write(m_adminPassword.toLatin1() + '\n') < 0) {
                *error = QStringLiteral("cannot write the password file");
                return false;
            }
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        // The file must belong to the postgres user so that initdb can read it when run as that
        // user.
        chownTo(pwfile, postgres);
        // scram-sha-256 makes every login need its password; --no-sync makes initdb quicker.
        const bool made = run(BinDir() + QStringLiteral("/initdb"),
                              {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), m_adminUser,
                               QStringLiteral("--pwfile"), pwfile, QStringLiteral("--auth=scram-sha-256"),
                               QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                               QStringLiteral("--no-sync")},
                              error);
        // The password file is removed whether initdb succeeded or failed.
        QFile::remove(pwfile);
        if (!made)
            return false;
        m_port = freePort();
        if (m_port == 0) {
            *error = QStringLiteral("no free port for the server");
            return false;
        }
    }
    // Loopback only, its socket in the private folder, and quick to start and stop.
    const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -k %2 -c fsync=off")
                                .arg(m_port)
                                .arg(m_dir.path());
    // -w waits until the server accepts connections, at most 60 seconds (-t 60); run allows 90
    // seconds in all.
    if (!run(BinDir() + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), m_dir.path() + QStringLiteral("/log"),
              QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
              QStringLiteral("start")},
             error, 90000))
        return false;
    QFile pidFile(dataDir() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no postmaster.pid after start");
        return false;
    }
    // The first line of postmaster.pid holds the server's process id.
    m_pid = pidFile.readLine().trimmed().toLongLong();
    return m_pid > 0;
#endif
}

bool PgTestServer::Stop()
{
    if (!Running())
        return true;
    if (m_external) {
        m_externalUp = false; // the server is its starter's to stop
        return true;
    }
#ifndef Q_OS_WIN
    // Stop polls for the pid file every 20 ms: up to 30 seconds after SIGINT, then up to 10 more
    // after SIGQUIT, the immediate shutdown.
    const QString pidPath = dataDir() + QStringLiteral("/postmaster.pid");
    // SIGINT: fast shutdown. The server removes its pid file as its last step.
    ::kill(pid_t(m_pid), SIGINT);
    QDeadlineTimer deadline(30000);
    while (QFileInfo::exists(pidPath) && !deadline.hasExpired())
        QThread::msleep(20);
    if (QFileInfo::exists(pidPath)) {
        ::kill(pid_t(m_pid), SIGQUIT);
        QDeadlineTimer last(10000);
        while (QFileInfo::exists(pidPath) && !last.hasExpired())
            QThread::msleep(20);
    }
    const bool gone = !QFileInfo::exists(pidPath);
    // The pid is cleared even when the file stayed; false is returned then.
    m_pid = 0;
    return gone;
#else
    return true;
#endif
}

TeamConnectionSettings PgTestServer::Settings(const QString& user, const QString& password,
                                              const QString& database) const
{
    TeamConnectionSettings s;
    s.server = QStringLiteral("127.0.0.1");
    s.port = m_port;
    s.database = database;
    s.user = user;
    s.password = password;
    // Start gives the private server no TLS settings, so connections go without TLS.
    s.tls = TeamConnectionSettings::Tls::Disable;
    return s;
}

TeamConnectionSettings PgTestServer::AdminSettings(const QString& database) const
{
    return Settings(m_adminUser, m_adminPassword, database);
}

void PgTestServer::AdminExec(const QString& database, const QByteArray& sql)
{
    TeamConnection c;
    c.Connect(AdminSettings(database));
    c.ExecScript(sql);
}

void PgTestServer::CreateDatabase(const QString& name, bool withScript)
{
    TeamConnection c;
    c.Connect(AdminSettings(QStringLiteral("postgres")));
    // The server quotes the name itself.
    c.ExecScript(c.Exec("select format('create database %I', $1::text)", {name}).Text(0, 0).toUtf8());
    if (!withScript)
        return;
    // With the script, the whole server script runs in the new database as its owner.
    QFile script(QStringLiteral(":/team/team-server.sql"));
    if (!script.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("the server script is not among the resources"));
    AdminExec(name, script.readAll());
}

QString PgTestServer::CreateLogin(const QString& name, const QString& role)
{
    const QString password = RandomPassword();
    TeamConnection c;
    c.Connect(AdminSettings(QStringLiteral("postgres")));
    // The password travels as a parameter and is quoted by the server: never in argv or a log.
    const TeamResult statement =
        role.isEmpty() ? c.Exec("select format('create role %I login password %L', $1::text, $2::text)",
                                {name, password})
                       : c.Exec("select format('create role %I login password %L in role %I', $1::text, "
                                "$2::text, $3::text)",
                                {name, password, role});
    // format's %L quotes the password as a literal before the built statement runs.
    c.ExecScript(statement.Text(0, 0).toUtf8());
    return password;
}

QByteArray PgTestServer::Dump(const QString& database)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PGPASSWORD hands pg_dump the password through the environment, not its arguments.
    env.insert(QStringLiteral("PGPASSWORD"), m_adminPassword);
    p.setProcessEnvironment(env);
    p.start(BinDir() + QStringLiteral("/pg_dump"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
             QStringLiteral("-U"), m_adminUser, QStringLiteral("-d"), database});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        // A timeout or a non-zero exit gives an empty dump.
        return QByteArray();
    }
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

int PgTestServer::Psql(const QString& database, const QString& scriptPath, QByteArray* output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), m_adminPassword);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(BinDir() + QStringLiteral("/psql"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
             QStringLiteral("-U"), m_adminUser, QStringLiteral("-d"), database, QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), scriptPath});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    *output = p.readAll();
    // -1 for a timeout or a crash, otherwise psql's own exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString PgTestServer::UnavailableReason()
{
    return QStringLiteral("PostgreSQL server programs not found in %1: install postgresql "
                          "(scripts/install-deps.sh) or set ZELVANE_PG_BIN")
        .arg(BinDir());
}

PgTestServer::Member::Member() = default;
PgTestServer::Member::Member(Member&&) noexcept = default;
PgTestServer::Member::~Member() = default;

PgTestServer::Member PgTestServer::ConnectMember(const QString& localPath, const QString& user,
                                                 const QString& password, const QString& database) const
{
    // The member's local store is opened with a fixed key, given the program's schema and the team
    // cache tables, and gets one list entry that points at this server.
    Member m;
    m.local = std::make_unique<DbConnection>();
    m.local->SetDatabase(localPath);
    m.local->SetPassword(QStringLiteral("the member's local key"));
    m.local->Open();
    for (const QString& statement : TestSupport::schemaStatements() + TeamCache::TableStatements())
        m.local->ExecSQL(statement);
    TeamListEntry entry;
    entry.name = QStringLiteral("运维");
    entry.settings = Settings(user, password, database);
    DbQuery q(*m.local);
    entry.id = TeamCache::AddList(q, entry);
    // The list takes the local store by reference, so both live together in the Member.
    m.list = std::make_unique<TeamList>(*m.local, entry);
    // A member that cannot connect ends the whole test run through qFatal.
    if (!m.list->Connect())
        qFatal("%s cannot connect: %s", qPrintable(user), qPrintable(m.list->LastError()));
    return m;
}
