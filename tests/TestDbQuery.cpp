// The data access layer against real SQLCipher files.
#include "TestSupport.h"

#include "core/AppError.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QProcess>
#include <QTest>

// Each slot builds its own TestEnvironment and creates a fresh database through it, so no test
// sees rows or files left by another.
class TestDbQuery : public QObject
{
    Q_OBJECT
private slots:
    void newFileIsEncrypted();
    void wrongKeyFailsAtOpen();
    void fieldsByPositionAndName();
    void nullAndNoRowReadAsEmpty();
    void parametersCarryQuotesAndLineBreaks();
    void errorsCarryTheEngineMessage();
    void passwordSettingFromEnvironment();
};

// Checks the encryption from outside: after Close, the raw bytes must lack the plain SQLite header
// and any schema text or table name that an unencrypted file holds in clear.
void TestDbQuery::newFileIsEncrypted()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    conn.Close();
    const QByteArray bytes = TestSupport::readFile(env.databasePath());
    QVERIFY(bytes.size() > 0);
    // An unencrypted SQLite database file begins with this header string.
    QVERIFY(!bytes.startsWith("SQLite format 3"));
    QVERIFY(!bytes.contains("create table"));
    QVERIFY(!bytes.contains("compute"));

    // The command-line shell opens it with the key and sees exactly the two tables (on Windows,
    // tests/win/connect.sh opens the program's file with the Linux shell).
#ifndef Q_OS_WIN
    QProcess shell;
    shell.start(QStringLiteral("sqlcipher"), {env.databasePath()});
    QVERIFY(shell.waitForStarted());
    shell.write("PRAGMA key = 'Maple.QRT';\n.tables\n");
    // Closing the input ends the shell's session; without it waitForFinished would sit waiting for
    // more commands until it times out.
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished());
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()).simplified(),
             QStringLiteral("compute settings"));
#endif
}

// A connection with another key must fail inside Open with the engine's own message, be left
// closed, and leave the file byte for byte as it was.
void TestDbQuery::wrongKeyFailsAtOpen()
{
    TestEnvironment env;
    {
        DbConnection conn;
        env.createDatabase(conn);
    }
    const QByteArray before = TestSupport::readFile(env.databasePath());
    DbConnection other;
    other.SetDatabase(env.databasePath());
    other.SetPassword(QStringLiteral("another key"));
    try {
        other.Open();
        QFAIL("a wrong key was accepted");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), QStringLiteral("file is encrypted or is not a database"));
    }
    QVERIFY(!other.IsOpen());
    QCOMPARE(TestSupport::readFile(env.databasePath()), before);
}

// Shows ids starting at 1, field names matched without regard to case, integers read back as
// decimal text, a column left out of the insert taking its default, and Close emptying the result.
void TestDbQuery::fieldsByPositionAndName()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    conn.ExecSQL(QStringLiteral("insert into compute(cname,ipaddress,ipport) values('a','10.0.0.1',3390)"));
    conn.ExecSQL(QStringLiteral("insert into compute(cname,ipaddress) values('b','10.0.0.2')"));
    DbQuery q(conn);
    q.SetSQL(QStringLiteral("select id,cname,ipport from compute order by id"));
    q.Open();
    QCOMPARE(q.RecordCount(), 2);
    QVERIFY(!q.Eof());
    QCOMPARE(q.FieldAsInteger(0), 1LL);
    QCOMPARE(q.FieldAsString(QStringLiteral("cname")), QStringLiteral("a"));
    QCOMPARE(q.FieldAsString(QStringLiteral("IPPORT")), QStringLiteral("3390")); // integers as decimal text
    q.Next();
    QCOMPARE(q.FieldAsInteger(QStringLiteral("ipport")), 3389LL); // the column default
    q.Next();
    QVERIFY(q.Eof());
    q.Close();
    QCOMPARE(q.RecordCount(), 0);
}

// A null column reads as an empty string or 0, and so does any field of a result with no row,
// rather than raising an error; the same query object is reused by giving it new SQL and opening
// again.
void TestDbQuery::nullAndNoRowReadAsEmpty()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    conn.ExecSQL(QStringLiteral("insert into compute(cname,ipaddress) values('a','h')"));
    DbQuery q(conn);
    q.SetSQL(QStringLiteral("select account,memo from compute"));
    q.Open();
    QVERIFY(q.FieldIsNull(0));
    QCOMPARE(q.FieldAsString(0), QString());
    QCOMPARE(q.FieldAsInteger(QStringLiteral("memo")), 0LL);

    q.SetSQL(QStringLiteral("select * from compute where id=99"));
    q.Open();
    QCOMPARE(q.RecordCount(), 0);
    QVERIFY(q.Eof());
    QCOMPARE(q.FieldAsString(QStringLiteral("cname")), QString());
    QCOMPARE(q.FieldAsInteger(QStringLiteral("ipport")), 0LL);
}

// The values hold quotes, a comment marker, CR LF and text shaped like a statement; bound as named
// parameters they are stored and read back unchanged, and the later select still finds the table.
void TestDbQuery::parametersCarryQuotesAndLineBreaks()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    DbQuery q(conn);
    const QString name = QStringLiteral("O'Brien's \"PC\" --");
    const QString memo = QStringLiteral("line 1\r\nline 2\n'); drop table compute; --");
    q.SetSQL(QStringLiteral("insert into compute(cname,ipaddress,memo) values(:CName,'h',:Memo)"));
    q.SetParam(QStringLiteral("CName"), name);
    q.SetParam(QStringLiteral("Memo"), memo);
    q.ExecSQL();
    QCOMPARE(q.LastInsertRowId(), 1LL);
    q.SetSQL(QStringLiteral("select cname,memo from compute"));
    q.Open();
    QCOMPARE(q.FieldAsString(0), name);
    QCOMPARE(q.FieldAsString(1), memo);
}

// A failure surfaces as an AppError carrying the engine's text, from DbQuery::Open and from
// DbConnection::ExecSQL alike.
void TestDbQuery::errorsCarryTheEngineMessage()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    DbQuery q(conn);
    q.SetSQL(QStringLiteral("select * from nosuchtable"));
    try {
        q.Open();
        QFAIL("no error raised");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), QStringLiteral("no such table: nosuchtable"));
    }
    try {
        conn.ExecSQL(QStringLiteral("insert into settings(settingkey) values('x')"));
        QFAIL("no error raised");
    } catch (const AppError& e) {
        // Only the NOT NULL part of the constraint text is checked; QVERIFY2 prints the whole
        // message if it lacks it.
        QVERIFY2(e.message().contains(QStringLiteral("NOT NULL")), qPrintable(e.message()));
    }
}

// The first comparison assumes the variable is unset at start; when set it replaces the built-in
// default, and it is removed again so later code in this process sees the default.
void TestDbQuery::passwordSettingFromEnvironment()
{
    QCOMPARE(DbConnection::DefaultPassword(), QStringLiteral("Maple.QRT"));
    qputenv("ZELVANE_DB_PASSWORD", "other");
    QCOMPARE(DbConnection::DefaultPassword(), QStringLiteral("other"));
    qunsetenv("ZELVANE_DB_PASSWORD");
}

QTEST_GUILESS_MAIN(TestDbQuery)
#include "TestDbQuery.moc"
