// Watching the started client: why it failed, read from FreeRDP's exit code and output (real
// lines kept in tests/data/freerdp), and nothing secret ever kept.
#include "TestSupport.h"

#include "connection/ClientWatch.h"
#include "platform/Platform.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace
{
// Returns the lines of a captured output file under tests/data/freerdp, split on '\n' with empty
// lines dropped, so a trailing newline adds nothing and a '\r' stays on its line. An empty name
// gives no lines, so rows without a fixture rely only on their inline lines. A file that cannot be
// opened gives a single marker line naming it instead of an empty list.
QStringList fixtureLines(const QString& name)
{
    if (name.isEmpty())
        return {};
    QFile file(QFINDTESTDATA("data/freerdp/" + name));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing fixture %1>").arg(name)};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

class TestClientWatch : public QObject
{
    Q_OBJECT
private slots:
    void failureReason_data();
    void failureReason();
    void secretLines_data();
    void secretLines();
    void watchedClientEnds_data();
    void watchedClientEnds();
};

// Each row gives a fixture, extra lines, the exit code and the start of the expected reason. An
// empty expected start means the session counts as no failure and the reason must be empty.
void TestClientWatch::failureReason_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reasonStart"); // "" : no failure
    // The expected reasons are only prefixes, because failureReason checks them with startsWith
    // and the real reason may carry more detail after them.
    const QString unreachable = QStringLiteral("无法访问该地址或端口");
    const QString refused = QStringLiteral("登录被拒绝");
    const QString certificate = QStringLiteral("服务器的证书与上次连接时不同");
    const QString negotiation = QStringLiteral("安全协商失败");
    QTest::newRow("closed port (captured)") << "closed-port-147.txt" << QStringList() << 147 << unreachable;
    QTest::newRow("unknown host (captured)") << "unknown-host-140.txt" << QStringList() << 140 << unreachable;
    QTest::newRow("connect failed") << ""
                                    << QStringList{"[ERROR][com.freerdp.core] - ERRCONNECT_CONNECT_FAILED"}
                                    << 131 << unreachable;
    QTest::newRow("logon failure")
        << ""
        << QStringList{"[ERROR][com.freerdp.core] - nla_recv_pdu:"
                       "freerdp_set_last_error_ex ERRCONNECT_LOGON_FAILURE [0x00020014]"}
        << 132 << refused;
    // No output at all: only the exit code 135 can lead to the refused reason here, as it does for
    // 154 in the next row.
    QTest::newRow("account locked, only the code") << "" << QStringList() << 135 << refused;
    QTest::newRow("wrong password line dropped, code still tells") << "" << QStringList() << 154 << refused;
    QTest::newRow("certificate changed")
        << ""
        << QStringList{"@           WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!           @",
                       "The above X.509 certificate does not match the certificate used for previous "
                       "connections."}
        << 131 << certificate;
    QTest::newRow("negotiation") << ""
                                 << QStringList{"[ERROR][com.freerdp.core] - "
                                                "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED [0x0002000C]"}
                                 << 133 << negotiation;
    // Exit code 143 alone must give the negotiation reason.
    QTest::newRow("TLS failed") << "" << QStringList() << 143 << negotiation;
    // The fallback reason names the exit code, 255 here, inside its own text.
    QTest::newRow("anything else") << "" << QStringList{"something odd"} << 255
                                   << QStringLiteral("远程桌面客户端意外退出（退出代码 255）");
    // A session that was shown and then ended is no failure, whatever the code.
    QTest::newRow("logged off from xrdp") << "" << QStringList() << 12 << "";
    QTest::newRow("closed by the user") << "" << QStringList() << 0 << "";
    // Exit code 2 is no failure, even with a line that names a logoff.
    QTest::newRow("server ended the session") << "" << QStringList{"ERRINFO_LOGOFF_BY_USER"} << 2 << "";
    // A negative code stands for the signal that ended the client, here 15.
    QTest::newRow("ended by a signal") << "" << QStringList() << -15 << "";
}

void TestClientWatch::failureReason()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);
    QFETCH(QString, reasonStart);
    // Fixture lines come first and inline lines follow, so both kinds of row feed one list to
    // FailureReason.
    const QString reason = ClientWatch::FailureReason(fixtureLines(fixture) + lines, exitCode);
    if (reasonStart.isEmpty())
        QCOMPARE(reason, QString());
    else
        QVERIFY2(reason.startsWith(reasonStart), qPrintable(reason));
}

// A line is expected to be secret when it holds any given secret, in any letter case, or holds the
// word password, even inside an error name.
void TestClientWatch::secretLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("secret");
    QTest::newRow("plain error") << "[ERROR][com.freerdp.core] - ERRCONNECT_CONNECT_FAILED" << false;
    QTest::newRow("the password") << "unknown option p@ss w0rd" << true;
    QTest::newRow("the password, other case") << "P@SS W0RD echoed" << true;
    QTest::newRow("the protected password") << "password 51:b:01AACA3F0501BBE6C30D" << true;
    // The protected value counts as secret without the password label in front of it.
    QTest::newRow("the protected password alone") << "value 01AACA3F0501BBE6C30D" << true;
    QTest::newRow("the word") << "Password:" << true;
    QTest::newRow("an error name with the word") << "ERRCONNECT_WRONG_PASSWORD" << true;
}

void TestClientWatch::secretLines()
{
    QFETCH(QString, line);
    QFETCH(bool, secret);
    // The list holds an empty entry. The "plain error" row, which expects false, shows that an
    // empty entry must not mark every line as secret.
    const QStringList secrets{QStringLiteral("p@ss w0rd"), QStringLiteral("01AACA3F0501BBE6C30D"), QString()};
    QCOMPARE(ClientWatch::IsSecretLine(line, secrets), secret);
}

void TestClientWatch::watchedClientEnds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("failed");
    // The stand-in prints what it read on its input (the password), then FreeRDP-like lines.
    const QString echoes = QStringLiteral("read p; echo \"Password: $p\" >&2; echo \"bad arg $p\"; ");
    QTest::newRow("closed port") << echoes + "echo 'ERRCONNECT_CONNECT_FAILED [0x00020006]' >&2; exit 131"
                                 << 131 << true;
    QTest::newRow("session ended") << echoes + "exit 12" << 12 << false;
    // Prints 3000 lines and ends on a partial line. The test later checks that no more than 200
    // lines are kept.
    QTest::newRow("much output, no newline at the end")
        << echoes + "i=0; while [ $i -lt 3000 ]; do echo \"line $i\"; i=$((i+1)); done; printf tail; exit 255"
        << 255 << true;
    // The shell kills itself. It must be reported as exit code -9 and not as a failure.
    QTest::newRow("killed") << echoes + "kill -9 $$" << -9 << false;
}

void TestClientWatch::watchedClientEnds()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands the client to the shell");
#else
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(bool, failed);
    // The password contains a space and is handed to the child on its input, followed by a
    // newline.
    const QString password = QStringLiteral("s3cret pw");
    platform::WatchedProcess process;
    std::string error;
    // Runs the script through /bin/sh -c and writes the password to its input. When spawning
    // fails, the error text is shown.
    QVERIFY2(platform::spawnWatched("/bin/sh", {"-c", script.toStdString()}, password.toStdString() + "\n",
                                    &process, &error),
             error.c_str());
    // Made on the heap and never deleted here, because the test expects it to delete itself once
    // the client has ended. The list holds the secrets it must keep out of its lines.
    auto* watch = new ClientWatch(process, {password, QStringLiteral("0102ABCD")});
    // QPointer turns null once the watch is destroyed, which lets the final check see the
    // self-deletion.
    QPointer<ClientWatch> alive(watch);
    QStringList kept;
    // Copies the kept lines while ended is being emitted, since the watch may be gone afterwards.
    connect(watch, &ClientWatch::ended, this, [&] { kept = watch->Lines(); });
    QSignalSpy ended(watch, &ClientWatch::ended);
    QVERIFY(ended.wait(20000));
    // Argument 0 of ended is the exit code. Argument 1 is the failure reason, which is empty
    // exactly when the session did not fail.
    QCOMPARE(ended.first().at(0).toInt(), exitCode);
    QCOMPARE(!ended.first().at(1).toString().isEmpty(), failed);
    // Checking for "assword" catches both "Password" and "password".
    for (const QString& line : kept)
        QVERIFY2(!line.contains(QLatin1String("s3cret")) && !line.contains(QLatin1String("assword")),
                 qPrintable(line));
    if (failed)
        QVERIFY(!kept.isEmpty()); // what it printed, less every secret line
    QVERIFY(kept.size() <= 200);
    // Keeps running the event loop until the watch has deleted itself.
    QTRY_VERIFY(alive.isNull()); // it cleans up after itself
#endif
}

QTEST_GUILESS_MAIN(TestClientWatch)
#include "TestClientWatch.moc"
