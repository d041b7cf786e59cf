/*
 * Tests how ClientLauncher::ConnectCompute starts an external RDP client on Linux. Before each
 * test, init creates a fresh database and copies a script from the test data. It then points
 * ZELVANE_RDP_CLIENT at the copy and ZELVANE_FAKE_CLIENT_OUT at an out folder, where the script
 * leaves record files. connectAndRecord clears those files, asks for a start, waits for the
 * detached client and reads the files into Recorded. The tests then compare the exact argument
 * list, the standard input, whether the connection file exists, and the stored record.
 */
#include "TestSupport.h"

#include "connection/ClientLauncher.h"
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace
{

// What the stand-in client recorded about one start.
struct Recorded {
    QStringList argv; // without the program name
    // The bytes the client received on standard input, which is the only place the password may
    // appear.
    QByteArray stdinData;
    QByteArray fileAtStart; // "present" or "missing"
    // The client's raw environment, which is searched so that no password reaches it.
    QByteArray environment;
    QList<QByteArray> stat; // /proc/<pid>/stat fields after the command name: state, ppid, pgrp, session
};

// Builds a record named "pc" on port 3390. As the displayMode rows show, fullscreen 2 means full
// screen, while 1 and 0 both mean a window of the stored width and height.
ComputerRecord computer(int fullscreen, int width, int height, const QString& account,
                        const QString& password, const QString& address = QStringLiteral("10.0.0.9"))
{
    ComputerRecord r;
    r.cname = QStringLiteral("pc");
    r.ipaddress = address;
    r.ipport = 3390;
    r.account = account;
    r.loginpwd = password;
    r.fullscreen = fullscreen;
    r.screenwidth = width;
    r.screenheight = height;
    return r;
}

} // namespace

class TestClientLauncher : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void displayMode_data();
    void displayMode();
    void existingFileAndRecordStayUnchanged();
    void missingFileIsBuiltBeforeTheClientStarts();
    void passwordGoesOnlyToStandardInput();
    void clientRunsDetached();
    void argumentsStayWhole();
    void unsavedLoginIsAskedFor_data();
    void unsavedLoginIsAskedFor();
    void noClientIsReported();
    void databaseErrorReachesCaller();
    void clientIsFoundOnPath();

private:
    int insert(const ComputerRecord& r);
    void connectAndRecord(int id, int width, int height, Recorded* recorded,
                          const ClientLauncher::Credentials* typed = nullptr);
    QStringList runs() const;

    // Created fresh in init and released in cleanup, so no state carries over from one test to the
    // next.
    std::unique_ptr<TestEnvironment> m_env;
    // Released before m_env in cleanup, so the connection closes before the environment it was
    // created in goes away.
    std::unique_ptr<DbConnection> m_conn;
    // The out folder, ending in '/', where the client leaves its record files.
    QString m_out;
};

void TestClientLauncher::init()
{
#ifdef Q_OS_WIN
    // On Windows the shell starts mstsc.exe: tests/win/connect.sh covers that path end to end.
    QSKIP("the FreeRDP launcher is Linux's");
#endif
    m_env = std::make_unique<TestEnvironment>();
    m_conn = std::make_unique<DbConnection>();
    m_env->createDatabase(*m_conn);

    const QString bin = m_env->root() + QStringLiteral("bin/");
    m_out = m_env->root() + QStringLiteral("out/");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(m_out));
    const QString client = bin + QStringLiteral("fake-client");
    // The copy gets owner read, write and execute permissions so that it can be run.
    QVERIFY(QFile::copy(QFINDTESTDATA("data/fake-rdp-client.sh"), client));
    QVERIFY(QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // clientIsFoundOnPath shows that a configured client takes priority over the names found on
    // PATH.
    qputenv("ZELVANE_RDP_CLIENT", client.toUtf8());
    qputenv("ZELVANE_FAKE_CLIENT_OUT", m_out.toUtf8());
}

void TestClientLauncher::cleanup()
{
    // qputenv changes the whole process, so both variables are removed to keep them from reaching
    // the next test.
    qunsetenv("ZELVANE_RDP_CLIENT");
    qunsetenv("ZELVANE_FAKE_CLIENT_OUT");
    m_conn.reset();
    m_env.reset();
}

int TestClientLauncher::insert(const ComputerRecord& r)
{
    DbQuery q(*m_conn);
    return ComputerRecord::InsertCompute(q, r);
}

// Gives one entry per client start, taken from the lines of the runs file. With SkipEmptyParts,
// empty content gives an empty list.
QStringList TestClientLauncher::runs() const
{
    return QString::fromUtf8(TestSupport::readFile(m_out + QStringLiteral("runs")))
        .split('\n', Qt::SkipEmptyParts);
}

void TestClientLauncher::connectAndRecord(int id, int width, int height, Recorded* recorded,
                                          const ClientLauncher::Credentials* typed)
{
    // Old records are removed first, so the wait below sees this start's argv and not one left by
    // an earlier start.
    for (const char* name : {"argv", "stdin", "file", "env", "stat"})
        QFile::remove(m_out + QLatin1String(name));

    DbQuery query(*m_conn);
    // A failed QCOMPARE returns only from this helper, so every caller checks currentTestFailed
    // before using the record.
    QCOMPARE(ClientLauncher::ConnectCompute(nullptr, query, id, width, height, typed),
             ClientLauncher::Outcome::Started);

    // The client runs detached: wait for its record.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_out + QStringLiteral("argv")), 10000);
    // Each argument ends with a NUL byte. For example, "a\0b\0" splits into "a", "b" and an empty
    // last part, which removeLast drops.
    QList<QByteArray> args = TestSupport::readFile(m_out + QStringLiteral("argv")).split('\0');
    args.removeLast();
    recorded->argv.clear();
    for (const QByteArray& a : args)
        recorded->argv << QString::fromUtf8(a);
    recorded->stdinData = TestSupport::readFile(m_out + QStringLiteral("stdin"));
    // trimmed removes the line ending, leaving just "present" or "missing".
    recorded->fileAtStart = TestSupport::readFile(m_out + QStringLiteral("file")).trimmed();
    recorded->environment = TestSupport::readFile(m_out + QStringLiteral("env"));
    const QByteArray stat = TestSupport::readFile(m_out + QStringLiteral("stat"));
    // The command name in /proc stat is in parentheses and may contain spaces, so fields are taken
    // after the last ')' and the space after it. For example, "9 (sh) S 1 9 9 ..." gives state S,
    // ppid 1, pgrp 9 and session 9.
    recorded->stat = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// Positive width and height replace the stored mode with that size. -1,-1 forces full screen.
// Mixed pairs such as -1,5 or 0,900 keep the stored mode: "/f" for 2, and otherwise the stored
// 1280x1024.
void TestClientLauncher::displayMode_data()
{
    QTest::addColumn<int>("storedMode");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("modeArgs");

    const QStringList full{"/f"};
    const QStringList stored{"/w:1280", "/h:1024"};
    QTest::newRow("stored full screen") << 2 << 0 << 0 << full;
    QTest::newRow("stored window") << 1 << 0 << 0 << stored;
    QTest::newRow("stored 0 counts as window") << 0 << 0 << 0 << stored;
    QTest::newRow("size given over stored full screen")
        << 2 << 1440 << 900 << QStringList{"/w:1440", "/h:900"};
    QTest::newRow("full screen over stored window") << 1 << -1 << -1 << full;
    QTest::newRow("-1,5 keeps stored window") << 1 << -1 << 5 << stored;
    QTest::newRow("-1,5 keeps stored full screen") << 2 << -1 << 5 << full;
    QTest::newRow("0,900 keeps stored window") << 1 << 0 << 900 << stored;
    QTest::newRow("0,900 keeps stored full screen") << 2 << 0 << 900 << full;
}

void TestClientLauncher::displayMode()
{
    QFETCH(int, storedMode);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QStringList, modeArgs);

    const int id = insert(computer(storedMode, 1280, 1024, QStringLiteral("admin"), QStringLiteral("pw")));
    Recorded r;
    connectAndRecord(id, width, height, &r);
    if (QTest::currentTestFailed())
        return;
    // The expected order is the connection file, then /v:address:port, the mode arguments,
    // /cert:tofu, /from-stdin:force and /t:<name>.
    const QStringList expected = QStringList{AppPaths::ConnectionFilePath(id), "/v:10.0.0.9:3390"} +
                                 modeArgs + QStringList{"/cert:tofu", "/from-stdin:force", "/t:pc"};
    QCOMPARE(r.argv, expected);
    QCOMPARE(r.stdinData, QByteArray("pw\n"));
}

// An existing connection file is passed on without being rebuilt, even when another size is asked
// for. The requested size is also never saved into the record.
void TestClientLauncher::existingFileAndRecordStayUnchanged()
{
    const int id = insert(computer(2, 1920, 1080, QStringLiteral("admin"), QStringLiteral("pw")));
    const QString path = AppPaths::ConnectionFilePath(id);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("built before the template was edited\r\n");
    file.close();

    Recorded r;
    connectAndRecord(id, 1440, 900, &r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.fileAtStart, QByteArray("present"));
    QCOMPARE(TestSupport::readFile(path), QByteArray("built before the template was edited\r\n"));

    DbQuery q(*m_conn);
    ComputerRecord::ReadCompute(q, id);
    const ComputerRecord after = ComputerRecord::FromCurrentRow(q);
    QCOMPARE(after.fullscreen, 2);
    QCOMPARE(after.screenwidth, 1920);
    QCOMPARE(after.screenheight, 1080);
}

void TestClientLauncher::missingFileIsBuiltBeforeTheClientStarts()
{
    const int id = insert(computer(1, 1280, 1024, QStringLiteral("admin"), QStringLiteral("pw")));
    QVERIFY(!QFile::exists(AppPaths::ConnectionFilePath(id)));
    Recorded r;
    connectAndRecord(id, 0, 0, &r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.fileAtStart, QByteArray("present"));
    // The file built before the start holds the saved account as a CRLF-terminated username line.
    QVERIFY(TestSupport::readFile(AppPaths::ConnectionFilePath(id)).contains("username:s:admin\r\n"));
}

void TestClientLauncher::passwordGoesOnlyToStandardInput()
{
    // The password contains a space, to show that it arrives whole on standard input.
    const int id = insert(computer(1, 1280, 1024, QStringLiteral("admin"), QStringLiteral("s3cr3t pw")));
    Recorded r;
    connectAndRecord(id, 0, 0, &r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.argv, (QStringList{AppPaths::ConnectionFilePath(id), "/v:10.0.0.9:3390", "/w:1280", "/h:1024",
                                  "/cert:tofu", "/from-stdin:force", "/t:pc"}));
    QCOMPARE(r.stdinData, QByteArray("s3cr3t pw\n"));
    // The password must be absent from the arguments, the environment and the connection file.
    QVERIFY(!r.argv.join(' ').contains("s3cr3t"));
    QVERIFY(!r.environment.contains("s3cr3t"));
    QVERIFY(!TestSupport::readFile(AppPaths::ConnectionFilePath(id)).contains("s3cr3t"));
}

void TestClientLauncher::clientRunsDetached()
{
    const int id = insert(computer(1, 1280, 1024, QStringLiteral("admin"), QStringLiteral("pw")));
    Recorded r;
    connectAndRecord(id, 0, 0, &r);
    if (QTest::currentTestFailed())
        return;
    // Field 1 is the parent pid and field 3 the session id, so the client is neither this
    // process's child nor in its session.
    QVERIFY(r.stat.size() > 3);
    // Not our child, and in a session of its own.
    QVERIFY(r.stat.at(1).toLongLong() != QCoreApplication::applicationPid());
#ifndef Q_OS_WIN
    QVERIFY(r.stat.at(3).toLongLong() != ::getsid(0));
#endif
}

// Each value must arrive as one argument, exactly as stored: a work folder with a space, and an
// address holding quotes and switch-like text. The port is appended directly to the address.
void TestClientLauncher::argumentsStayWhole()
{
    // A work folder with a blank, and an address that tries to add switches.
    const QString workDir = m_env->root() + QStringLiteral("my work/");
    QVERIFY(QDir().mkpath(workDir));
    AppPaths::SetWorkDirForTesting(workDir);
    const int id = insert(computer(2, 0, 0, QStringLiteral("admin"), QStringLiteral("pw"),
                                   QStringLiteral("10.0.0.1 /p:x \"y' /f")));
    Recorded r;
    connectAndRecord(id, 0, 0, &r);
    // The work folder is restored before the early return, so the override never outlasts this
    // test.
    AppPaths::SetWorkDirForTesting(m_env->workDir());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.argv, (QStringList{workDir + QString::number(id) + ".rdp", "/v:10.0.0.1 /p:x \"y' /f:3390",
                                  "/f", "/cert:tofu", "/from-stdin:force", "/t:pc"}));
    QCOMPARE(r.fileAtStart, QByteArray("present"));
}

// A typed account is trimmed, so " bob " gives /u:bob. /u is added only when the typed account
// differs from the saved one, because the connection file already holds the saved account.
void TestClientLauncher::unsavedLoginIsAskedFor_data()
{
    QTest::addColumn<QString>("savedAccount");
    QTest::addColumn<QString>("typedAccount");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<QStringList>("loginArgs");
    QTest::addColumn<QByteArray>("stdinData");
    QTest::newRow("nothing saved") << ""
                                   << " bob "
                                   << "p w" << QStringList{"/u:bob", "/from-stdin:force"}
                                   << QByteArray("p w\n");
    QTest::newRow("account saved, kept") << "admin"
                                         << "admin"
                                         << "pw" << QStringList{"/from-stdin:force"} << QByteArray("pw\n");
    QTest::newRow("account saved, changed")
        << "admin"
        << "other"
        << "pw" << QStringList{"/u:other", "/from-stdin:force"} << QByteArray("pw\n");
    // An empty answer still goes on the input, so the client never asks a terminal it lacks.
    QTest::newRow("empty password typed") << "admin"
                                          << "admin"
                                          << "" << QStringList{"/from-stdin:force"} << QByteArray("\n");
}

void TestClientLauncher::unsavedLoginIsAskedFor()
{
    QFETCH(QString, savedAccount);
    QFETCH(QString, typedAccount);
    QFETCH(QString, typedPassword);
    QFETCH(QStringList, loginArgs);
    QFETCH(QByteArray, stdinData);
    // The record is stored without a password, which makes the first call ask for credentials.
    const int unsaved = insert(computer(1, 1280, 1024, savedAccount, QString()));
    {
        // Without a saved password the launcher asks its caller, with the saved account, and
        // starts nothing.
        DbQuery query(*m_conn);
        QString account = QStringLiteral("untouched");
        QCOMPARE(ClientLauncher::ConnectCompute(nullptr, query, unsaved, 0, 0, nullptr, &account),
                 ClientLauncher::Outcome::CredentialsNeeded);
        QCOMPARE(account, savedAccount);
        // The wait gives a client that was started by mistake time to write its run record before
        // the check.
        QTest::qWait(100);
        QVERIFY(runs().isEmpty());
    }
    // With the typed login it starts the client once.
    const ClientLauncher::Credentials typed{typedAccount, typedPassword};
    Recorded r;
    connectAndRecord(unsaved, 0, 0, &r, &typed);
    if (QTest::currentTestFailed())
        return;
    // Exactly one start is expected, coming from the typed credentials alone.
    QCOMPARE(runs().size(), 1);
    QCOMPARE(r.argv, QStringList({AppPaths::ConnectionFilePath(unsaved), "/v:10.0.0.9:3390", "/w:1280",
                                  "/h:1024", "/cert:tofu"}) +
                         loginArgs + QStringList{"/t:pc"});
    QCOMPARE(r.stdinData, stdinData);
    // Nothing typed was stored.
    DbQuery q(*m_conn);
    ComputerRecord::ReadCompute(q, unsaved);
    const ComputerRecord stored = ComputerRecord::FromCurrentRow(q);
    QCOMPARE(stored.account, savedAccount);
    QVERIFY(stored.loginpwd.isEmpty());
}

// A configured client that does not exist gives the NoClient outcome. The launcher shows no box
// itself and starts nothing.
void TestClientLauncher::noClientIsReported()
{
    qputenv("ZELVANE_RDP_CLIENT", (m_env->root() + QStringLiteral("bin/no-such-client")).toUtf8());
    const int id = insert(computer(1, 1280, 1024, QStringLiteral("admin"), QStringLiteral("pw")));
    MessageRecorder boxes;
    DbQuery query(*m_conn);
    QCOMPARE(ClientLauncher::ConnectCompute(nullptr, query, id, 0, 0), ClientLauncher::Outcome::NoClient);
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(runs().isEmpty());
}

void TestClientLauncher::databaseErrorReachesCaller()
{
    // Without the compute table the record cannot be read. The AppError must reach the caller
    // instead of being turned into an outcome, and no client may start.
    m_conn->ExecSQL(QStringLiteral("drop table compute"));
    DbQuery query(*m_conn);
    QVERIFY_THROWS_EXCEPTION(AppError, ClientLauncher::ConnectCompute(nullptr, query, 1, 0, 0));
    QVERIFY(runs().isEmpty());
}

// PATH holds only one folder, and names are added one at a time. An empty string is expected when
// nothing is found. After that the preference is xfreerdp3, then xfreerdp, then wlfreerdp, and a
// configured name wins over all of them.
void TestClientLauncher::clientIsFoundOnPath()
{
    const QString bin = m_env->root() + QStringLiteral("path/");
    QVERIFY(QDir().mkpath(bin));
    const QByteArray oldPath = qgetenv("PATH");
    qunsetenv("ZELVANE_RDP_CLIENT");
    qputenv("PATH", bin.toUtf8());
    auto place = [&](const char* name) {
        QFile::copy(m_env->root() + QStringLiteral("bin/fake-client"), bin + QLatin1String(name));
    };

    const std::string none = ClientLauncher::FindClient();
    place("wlfreerdp");
    const std::string last = ClientLauncher::FindClient();
    place("xfreerdp");
    const std::string preferred = ClientLauncher::FindClient();
    place("xfreerdp3");
    const std::string newest = ClientLauncher::FindClient();
    // A name is looked up on PATH too.
    qputenv("ZELVANE_RDP_CLIENT", "wlfreerdp");
    const std::string configured = ClientLauncher::FindClient();
    // PATH is restored before any comparison, because a failed QCOMPARE returns and would
    // otherwise leave PATH changed for later tests.
    qputenv("PATH", oldPath);

    QCOMPARE(QString::fromStdString(none), QString());
    QCOMPARE(QString::fromStdString(last), bin + "wlfreerdp");
    QCOMPARE(QString::fromStdString(preferred), bin + "xfreerdp");
    QCOMPARE(QString::fromStdString(newest), bin + "xfreerdp3");
    QCOMPARE(QString::fromStdString(configured), bin + "wlfreerdp");
}

QTEST_MAIN(TestClientLauncher)
#include "TestClientLauncher.moc"
