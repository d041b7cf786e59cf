// The team server's schema and the way to it, against a real PostgreSQL server on 127.0.0.1: first
// use makes the same schema the administrator's script makes, a login without rights is told which
// it lacks, a newer schema is refused, and the connection settings keep typed text in its place.
#include "PgTestServer.h"

#include "core/AppError.h"
#include "team/TeamConnection.h"
#include "team/TeamConnectionSettings.h"
#include "team/TeamSchema.h"

#include <QDir>
#include <QtTest>
#include <memory>

namespace
{
// Every column of the zelvane schema with its type, nullability and default, and the triggers and
// functions: what makes two schemas the same for the program.
QStringList shapeOf(TeamConnection& c)
{
    QStringList shape;
    const TeamResult columns =
        c.Exec("select table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable || ' ' || "
               "coalesce(column_default, '') || ' ' || coalesce(character_maximum_length::text, '') "
               "from information_schema.columns where table_schema = 'zelvane' order by 1");
    for (int row = 0; row < columns.Rows(); ++row)
        shape.append(columns.Text(row, 0));
    const TeamResult triggers =
        c.Exec("select tgname from pg_catalog.pg_trigger t join pg_catalog.pg_class r on r.oid = t.tgrelid "
               "join pg_catalog.pg_namespace n on n.oid = r.relnamespace where n.nspname = 'zelvane' "
               "and not t.tgisinternal order by 1");
    for (int row = 0; row < triggers.Rows(); ++row)
        shape.append(QStringLiteral("trigger ") + triggers.Text(row, 0));
    const TeamResult functions = c.Exec(
        "select p.proname || ' ' || p.prosecdef from pg_catalog.pg_proc p join pg_catalog.pg_namespace n "
        "on n.oid = p.pronamespace where n.nspname = 'zelvane' order by 1");
    for (int row = 0; row < functions.Rows(); ++row)
        shape.append(QStringLiteral("function ") + functions.Text(row, 0));
    return shape;
}
} // namespace

class TestTeamSchema : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void tlsDefaults_data();
    void tlsDefaults();
    void typedTextStaysInItsPlace();
    void firstUseMatchesTheScript();
    void missingRightsAreNamed();
    void newerSchemaIsRefused();

private:
    std::unique_ptr<PgTestServer> m_server;
};

void TestTeamSchema::initTestCase()
{
    if (!PgTestServer::Available())
        return; // the tests that need the server skip themselves
    m_server = std::make_unique<PgTestServer>();
    QString error;
    QVERIFY2(m_server->Start(&error), qPrintable(error));
}

void TestTeamSchema::cleanupTestCase()
{
    if (m_server)
        QVERIFY(m_server->Stop());
}

#define NEEDS_SERVER()                                                                                       \
    if (!m_server)                                                                                           \
    QSKIP(qPrintable(PgTestServer::UnavailableReason()))

void TestTeamSchema::tlsDefaults_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("sslmode");
    QTest::newRow("localhost") << QStringLiteral("localhost") << QStringLiteral("disable");
    QTest::newRow("upper case, blanks") << QStringLiteral(" LocalHost ") << QStringLiteral("disable");
    QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("disable");
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << QStringLiteral("disable");
    QTest::newRow("other loopback address") << QStringLiteral("127.0.0.2") << QStringLiteral("require");
    QTest::newRow("name") << QStringLiteral("db.example") << QStringLiteral("require");
    QTest::newRow("LAN address") << QStringLiteral("10.0.0.5") << QStringLiteral("require");
    QTest::newRow("name starting with localhost")
        << QStringLiteral("localhost.evil.example") << QStringLiteral("require");
}

void TestTeamSchema::tlsDefaults()
{
    QFETCH(QString, server);
    QFETCH(QString, sslmode);
    QCOMPARE(TeamConnectionSettings::SslMode(TeamConnectionSettings::DefaultTls(server)), sslmode);
    // The three choices and their stored values go both ways.
    for (auto tls : {TeamConnectionSettings::Tls::Require, TeamConnectionSettings::Tls::VerifyFull,
                     TeamConnectionSettings::Tls::Disable})
        QVERIFY(TeamConnectionSettings::TlsFromSslMode(TeamConnectionSettings::SslMode(tls)) == tls);
    QCOMPARE(TeamConnectionSettings::TlsCaptions(),
             (QStringList{QStringLiteral("要求"), QStringLiteral("验证证书"), QStringLiteral("不使用")}));
}

void TestTeamSchema::typedTextStaysInItsPlace()
{
    NEEDS_SERVER();
    m_server->CreateDatabase(QStringLiteral("plain"), false);
    TeamConnection c;
    // A database name with keywords in it stays a name: no other host, user or database is used.
    TeamConnectionSettings s = m_server->AdminSettings(QStringLiteral("host=127.0.0.1 dbname=postgres"));
    try {
        c.Connect(s, 5);
        QFAIL("connected to another database");
    } catch (const AppError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("does not exist")), qPrintable(e.message()));
        QVERIFY(!e.message().contains(s.password));
    }
    s = m_server->AdminSettings(QStringLiteral("postgresql://127.0.0.1/plain"));
    QVERIFY_THROWS_EXCEPTION(AppError, c.Connect(s, 5));
    // A value with quotes and a statement in it is stored as typed.
    s = m_server->AdminSettings(QStringLiteral("plain"));
    c.Connect(s);
    c.ExecScript("create table t(v text)");
    const QString hostile = QStringLiteral("x'); drop table t; --");
    c.Exec("insert into t values ($1)", {hostile});
    QCOMPARE(c.Exec("select v from t").Text(0, 0), hostile);
    // TLS asked of a server that has none: refused, not quietly plain.
    s.tls = TeamConnectionSettings::Tls::Require;
    QVERIFY_THROWS_EXCEPTION(AppError, c.Connect(s, 5));
}

void TestTeamSchema::firstUseMatchesTheScript()
{
    NEEDS_SERVER();
    if (m_server->External())
        QSKIP("psql runs beside a server of the test's own");
    // The administrator's way: the documented psql command on the script in the source tree.
    m_server->CreateDatabase(QStringLiteral("byscript"), false);
    const QString script = qEnvironmentVariable("ZELVANE_TEST_SOURCE_DIR", QStringLiteral(".")) +
                           QStringLiteral("/docs/team-server.sql");
    QByteArray output;
    QCOMPARE(m_server->Psql(QStringLiteral("byscript"), script, &output), 0);
    // Again: it changes nothing.
    QCOMPARE(m_server->Psql(QStringLiteral("byscript"), script, &output), 0);
    // The program carries that same script.
    QFile file(script);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(TeamSchema::ServerScript(), file.readAll());
    QVERIFY(!TeamSchema::Migration(1).isEmpty());
    QVERIFY(TeamSchema::Migration(TeamSchema::CurrentVersion + 1).isEmpty());

    // The program's way: a login that owns the database makes the schema on first use.
    const QString ownerPassword = m_server->CreateLogin(QStringLiteral("owner1"), QString());
    m_server->CreateDatabase(QStringLiteral("byprogram"), false);
    m_server->AdminExec(QStringLiteral("byprogram"), "alter database byprogram owner to owner1");
    TeamConnection owner;
    owner.Connect(m_server->Settings(QStringLiteral("owner1"), ownerPassword, QStringLiteral("byprogram")));
    TeamSchema::Ensure(owner);
    TeamSchema::Ensure(owner); // once made, left alone
    QVERIFY(TeamSchema::MayWrite(owner));
    QCOMPARE(owner.Exec("select max(version) from zelvane.schemaversion").Integer(0, 0),
             qlonglong(TeamSchema::CurrentVersion));

    TeamConnection a;
    a.Connect(m_server->AdminSettings(QStringLiteral("byscript")));
    const QStringList fromScript = shapeOf(a);
    QVERIFY(fromScript.size() > 30);
    QCOMPARE(shapeOf(owner), fromScript);
    // The roles existed, so they may use what the program made.
    QCOMPARE(owner
                 .Exec("select has_table_privilege('zelvane_editor', 'zelvane.compute', 'UPDATE') and "
                       "not has_table_privilege('zelvane_reader', 'zelvane.compute', 'UPDATE') and "
                       "has_table_privilege('zelvane_reader', 'zelvane.compute', 'SELECT')")
                 .Boolean(0, 0),
             true);
}

void TestTeamSchema::missingRightsAreNamed()
{
    NEEDS_SERVER();
    const QString password = m_server->CreateLogin(QStringLiteral("nobody"), QString());
    // An empty database the login may not create in.
    m_server->CreateDatabase(QStringLiteral("empty"), false);
    m_server->AdminExec(QStringLiteral("empty"), "revoke create on database empty from public; "
                                                 "revoke create on schema public from public");
    TeamConnection c;
    c.Connect(m_server->Settings(QStringLiteral("nobody"), password, QStringLiteral("empty")));
    try {
        TeamSchema::Ensure(c);
        QFAIL("made a schema without the right");
    } catch (const AppError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("CREATE")), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("nobody")));
        QVERIFY(e.message().contains(QStringLiteral("docs/team-server.sql")));
    }
    QCOMPARE(c.Exec("select count(*) from pg_catalog.pg_namespace where nspname = 'zelvane'").Integer(0, 0),
             0LL);

    // A schema there, but no role given to the login: it may not read it.
    m_server->CreateDatabase(QStringLiteral("noread"), true);
    c.Connect(m_server->Settings(QStringLiteral("nobody"), password, QStringLiteral("noread")));
    try {
        TeamSchema::Ensure(c);
        QFAIL("read a list without the right");
    } catch (const AppError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("USAGE")), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("zelvane_reader")));
    }
}

void TestTeamSchema::newerSchemaIsRefused()
{
    NEEDS_SERVER();
    m_server->CreateDatabase(QStringLiteral("newer"), true);
    m_server->AdminExec(QStringLiteral("newer"), "insert into zelvane.schemaversion(version) values (99)");
    TeamConnection c;
    c.Connect(m_server->AdminSettings(QStringLiteral("newer")));
    try {
        TeamSchema::Ensure(c);
        QFAIL("accepted a newer schema");
    } catch (const AppError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("99")), qPrintable(e.message()));
    }
}

QTEST_MAIN(TestTeamSchema)
#include "TestTeamSchema.moc"
