// The import readers for .rdp files, Remmina profiles, RDCMan lists and CSV, on fixture files
// written for these tests (tests/data/import), and the folder walk that picks files by kind.
#include "ImportFixtures.h"
#include "TestSupport.h"

#include "core/AppError.h"
#include "exchange/CsvReader.h"
#include "exchange/CsvText.h"
#include "exchange/ImportReader.h"
#include "exchange/ImportText.h"
#include "exchange/RdgReader.h"
#include "exchange/RdpFileReader.h"
#include "exchange/RemminaReader.h"
#include "platform/Platform.h"
#include "store/ComputerGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using ImportFixtures::describe;
using ImportFixtures::describeGroupAccounts;
using ImportFixtures::path;

namespace
{
// Turns each entry of a batch into its describe() line, in batch order, so a whole import can be
// checked with one QCOMPARE against a list of expected lines.
QStringList described(const ImportBatch& batch)
{
    QStringList lines;
    for (const ImportEntry& e : batch.entries)
        lines << describe(e);
    return lines;
}

// The message of the AppError that reading throws ("" when it reads).
template <typename Read> QString errorOf(Read read)
{
    // Only AppError is caught; any other exception leaves the test. A read that throws nothing
    // yields an empty string, so a row that expects a non-empty message then fails at its
    // contains() check.
    try {
        read();
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

// Writes the bytes exactly as given, with no encoding step, so a test can hand a reader UTF-8
// text, bare LF or CR breaks, or anything else a real file might hold.
void writeFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    // QVERIFY in a helper records the failure and returns from this helper only, so the calling
    // test goes on and reads whatever is on disk.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

// Each private slot is one QtTest case; a slot ending in _data fills the rows that the slot of the
// same name without the suffix then runs once per row, fetching each column with QFETCH.
class TestImportReaders : public QObject
{
    Q_OBJECT
private slots:
    void hostAndPort_data();
    void hostAndPort();
    void decoding_data();
    void decoding();

    void rdpFiles_data();
    void rdpFiles();
    void rdpBroken_data();
    void rdpBroken();
    void rdpPasswordOpensOnlyForItsWindowsUser();
    void rdpNamesAndLeftSettings_data();
    void rdpNamesAndLeftSettings();

    void remminaFiles_data();
    void remminaFiles();
    void remminaSkipsWithoutStopping();
    void remminaOlderSizeAndPasswordNotice();
    void remminaBroken_data();
    void remminaBroken();

    void rdgFile();
    void rdgOldSchema();
    void rdgGroupPropertiesOfVersion22();
    void rdgNestedGroupsAndGroupAccounts();
    void groupNamesFromFiles_data();
    void groupNamesFromFiles();
    void rdgBroken_data();
    void rdgBroken();

    void csvRecords_data();
    void csvRecords();
    void csvQuotesAndBom();
    void csvColumnsByHeader();
    void csvAsSpreadsheetsSaveIt_data();
    void csvAsSpreadsheetsSaveIt();
    void csvSeparatorFromTheHeader_data();
    void csvSeparatorFromTheHeader();
    void csvBroken_data();
    void csvBroken();

    void kindsAndFolderWalk();
    void brokenFilesAreSkippedTheRestRead();
};

// ---- shared text rules -----------------------------------------------------------------------

void TestImportReaders::hostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("wantHost");
    QTest::addColumn<int>("wantPort");
    // Each row gives the input, whether SplitHostPort accepts it, and the host and port it must
    // yield. Port 0 means no port was given: "srv:" is accepted with port 0, while an explicit
    // "srv:0" is refused.
    QTest::newRow("name") << "srv.example" << true << "srv.example" << 0;
    QTest::newRow("name:port") << "srv.example:3390" << true << "srv.example" << 3390;
    QTest::newRow("blanks") << "  10.0.0.1 : 3391 " << true << "10.0.0.1" << 3391;
    QTest::newRow("v6 in brackets") << "[2001:db8::1]" << true << "[2001:db8::1]" << 0;
    QTest::newRow("v6 in brackets:port") << "[2001:db8::1]:3392" << true << "[2001:db8::1]" << 3392;
    // A bare IPv6 address such as "fe80::1" has several colons, so it is not split at the last
    // one; it is taken whole as the host and wrapped in brackets.
    QTest::newRow("bare v6 gets brackets") << "fe80::1" << true << "[fe80::1]" << 0;
    QTest::newRow("empty port") << "srv:" << true << "srv" << 0;
    QTest::newRow("port 0") << "srv:0" << false << "" << 0;
    QTest::newRow("port too big") << "srv:65536" << false << "" << 0;
    QTest::newRow("port not a number") << "srv:rdp" << false << "" << 0;
    QTest::newRow("port in hex") << "srv:0xD3D" << false << "" << 0;
    QTest::newRow("bracket never closed") << "[2001:db8::1:3389" << false << "" << 0;
    QTest::newRow("text after bracket") << "[::1]x" << false << "" << 0;
}

void TestImportReaders::hostAndPort()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, wantHost);
    QFETCH(int, wantPort);
    QString host;
    // Starts at -1 rather than 0, so a row that expects port 0 passes only if SplitHostPort really
    // writes 0 when no port is given.
    int port = -1;
    QString problem;
    QCOMPARE(ImportText::SplitHostPort(text, &host, &port, &problem), ok);
    if (ok) {
        QCOMPARE(host, wantHost);
        QCOMPARE(port, wantPort);
    } else {
        // On refusal only the presence of a problem text is checked, because host and port are not
        // expected to hold anything.
        QVERIFY(!problem.isEmpty());
    }
}

void TestImportReaders::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The Chinese user name shows a wrong decoder at once: read as Latin-1, or with its bytes
    // swapped, it would not compare equal.
    const QString text = QStringLiteral("username:s:管理员");
    QByteArray utf16le;
    // Builds UTF-16 by hand, low byte first. Each character here fits in one QChar, so each one
    // yields exactly two bytes.
    for (const QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    QByteArray utf16be;
    for (const QChar c : text) {
        utf16be.append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("UTF-16 LE with BOM") << QByteArray("\xFF\xFE") + utf16le;
    QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF") + utf16be;
    // This row has no BOM, so Decode must tell UTF-16 LE from UTF-8 by the bytes alone; the
    // expected result is the same text as in every other row.
    QTest::newRow("UTF-16 LE without BOM") << utf16le;
}

void TestImportReaders::decoding()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(ImportText::Decode(bytes), QStringLiteral("username:s:管理员"));
}

// ---- .rdp --------------------------------------------------------------------------------------

void TestImportReaders::rdpFiles_data()
{
    // The entry column holds the single describe() line expected for the file. Its fields are
    // separated by " | ", and an address given without a port shows 3389, as the rows of
    // rdpNamesAndLeftSettings show.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("entry");
    QTest::newRow("UTF-16 LE, CR LF, window, all drives")
        << "rdp/utf16-crlf.rdp"
        << "utf16-crlf | 192.168.10.5:3390 | CORP\\admin |  | window 1280x800 | drives | ";
    QTest::newRow("UTF-8, LF, IPv6 in brackets, full screen, no drives")
        << "rdp/ipv6-lf.rdp"
        << "ipv6-lf | [2001:db8::5]:3391 | ops@example.com |  | full | no drives | ";
    QTest::newRow("BOM, Chinese name, server port and domain lines, drive letters")
        << "rdp/财务服务器.rdp"
        << "财务服务器 | srv.example.com:4000 | EXAMPLE\\bob |  | - | drives | ";
}

void TestImportReaders::rdpFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, entry);
    // Each .rdp file yields exactly one entry, so the result is compared against a one-element
    // list.
    const ImportBatch batch = RdpFileReader::Read(path(file));
    QCOMPARE(described(batch), QStringList{entry});
    QCOMPARE(batch.entries.first().sourceKind, ImportSource::RdpFile);
    // sourceFile is the absolute path in native separators (backslashes on Windows), not the
    // relative fixture path that was passed in.
    QCOMPARE(batch.entries.first().sourceFile,
             QDir::toNativeSeparators(QFileInfo(path(file)).absoluteFilePath()));
    QVERIFY(batch.notices.isEmpty());
}

void TestImportReaders::rdpBroken_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    // Messages are matched as substrings, so each row names only the telling part; line numbers in
    // them count from 1.
    QTest::newRow("no address") << "rdp/no-address.rdp"
                                << "没有“full address”（计算机地址）设置";
    QTest::newRow("a line that is no setting") << "rdp/broken-line.rdp"
                                               << "第 3 行：不是“名称:类型:值”形式的设置";
    QTest::newRow("port out of range") << "rdp/bad-port.rdp"
                                       << "第 1 行：端口“99999”无效";
    QTest::newRow("bracket never closed") << "rdp/open-bracket.rdp"
                                          << "第 1 行：地址“[2001:db8::1:3389”";
    // A file that cannot be opened ends in the same kind of AppError as a file that cannot be
    // parsed.
    QTest::newRow("no such file") << "rdp/missing.rdp"
                                  << "无法打开";
}

void TestImportReaders::rdpBroken()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // The lambda throws away any batch; only the message of the thrown error matters here.
    const QString error = errorOf([&] { RdpFileReader::Read(path(file)); });
    // QVERIFY2 prints the actual message when the expected part is not in it.
    QVERIFY2(error.contains(message), qPrintable(error));
    // The message names the file, in the system's notation.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path(file))), qPrintable(error));
}

void TestImportReaders::rdpPasswordOpensOnlyForItsWindowsUser()
{
    TestEnvironment env; // the per-user key of the Linux protection lives in its own home
    // A blob that no Windows user protected never opens.
    ImportBatch batch = RdpFileReader::Read(path(QStringLiteral("rdp/password.rdp")));
    QCOMPARE(described(batch),
             QStringList{"password | 10.0.0.9:3389 | admin | (withheld) | - | no drives | "});
    // The withheld password gives exactly one notice, and that notice mentions Windows.
    QCOMPARE(batch.notices.size(), 1);
    QVERIFY(batch.notices.first().contains(QStringLiteral("Windows")));

    // One protected for the current user, as the client writes it: UTF-16 LE text, hex.
    const QString secret = QStringLiteral("Pa55-密码");
    // The clear bytes are the UTF-16 LE form of the secret, in the same low-byte-first order that
    // decoding_data builds by hand.
    std::vector<std::uint8_t> clear;
    for (const QChar c : secret) {
        clear.push_back(std::uint8_t(c.unicode() & 0xFF));
        clear.push_back(std::uint8_t(c.unicode() >> 8));
    }
    const auto blob = platform::protectData(clear, u"psw");
    // An empty optional means protectData failed here, and the rest of the test needs a blob.
    QVERIFY(blob.has_value());
    // Hex-encodes the protected blob, which is the form the value of the "password 51:b:" line
    // takes in the text parsed next.
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(blob->data()), int(blob->size())).toHex();
    batch =
        RdpFileReader::Parse("full address:s:h\r\npassword 51:b:" + hex + "\r\n", QStringLiteral("own.rdp"));
#ifdef Q_OS_WIN
    // On Windows a blob protected for the current user opens, so the password arrives in clear and
    // no notice is raised.
    QCOMPARE(batch.entries.first().password, secret);
    QVERIFY(!batch.entries.first().passwordWithheld);
    QVERIFY(batch.notices.isEmpty());
#else
    // Off Windows even this program's own protected passwords stay behind: the import takes only
    // what Windows itself opens.
    QVERIFY(batch.entries.first().password.isEmpty());
    QVERIFY(batch.entries.first().passwordWithheld);
#endif
}

void TestImportReaders::rdpNamesAndLeftSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("dropped");
    // The name column matters: a file called Default.rdp, in any letter case, takes its entry name
    // from the address, while any other name is kept as the entry name.
    QTest::newRow("Default.rdp: the address names it; redirectdrives; a gateway")
        << "Default.rdp"
        << QByteArray("full address:s:10.5.0.1:3392\nredirectdrives:i:1\ngatewayhostname:s:gw.example\n"
                      "gatewayusagemethod:i:1\n")
        << "10.5.0.1 | 10.5.0.1:3392 |  |  | - | drives | " << QStringList{"RD 网关设置"};
    // With gatewayusagemethod 0 the named gateway produces no dropped setting, while in the row
    // above method 1 puts "RD 网关设置" on the list.
    QTest::newRow("DEFAULT.RDP in capitals; a gateway named but not used")
        << "DEFAULT.RDP"
        << QByteArray("full address:s:h.example\ngatewayhostname:s:gw.example\ngatewayusagemethod:i:0\n"
                      "redirectdrives:i:0\n")
        << "h.example | h.example:3389 |  |  | - | no drives | " << QStringList();
    QTest::newRow("another name stays; RemoteApp")
        << "Default-copy.rdp"
        << QByteArray("full address:s:h2\nremoteapplicationmode:i:1\nalternate shell:s:x\n")
        << "Default-copy | h2:3389 |  |  | - | no drives | " << QStringList{"RemoteApp 设置"};
}

void TestImportReaders::rdpNamesAndLeftSettings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(QString, entry);
    QFETCH(QStringList, dropped);
    QTemporaryDir dir;
    // Written into a temporary folder because the file name itself is under test.
    writeFile(dir.filePath(name), text);
    const ImportBatch batch = RdpFileReader::Read(dir.filePath(name));
    QCOMPARE(described(batch), QStringList{entry});
    QCOMPARE(batch.entries.first().droppedSettings, dropped);
    // There is one entry per file, so the batch-wide dropped list has as many items as that
    // entry's droppedSettings.
    QCOMPARE(batch.dropped.size(), dropped.size());
}

// ---- Remmina -----------------------------------------------------------------------------------

void TestImportReaders::remminaFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("entry");
    // The rows cover escapes in values, a group key that becomes "in Prod/Web", and a stored
    // password that is reported only as withheld.
    QTest::newRow("escapes, IPv6 with port, domain, custom size, shared folder, group, password left")
        << "remmina/web.remmina"
        << "Web front end | [2001:db8::7]:3390 | CORP\\webop | (withheld) | window 1600x900 | drives |  | "
           "in Prod/Web";
    QTest::newRow("comments, lower-case protocol, no name, client's size")
        << "remmina/client-size.remmina"
        << "files.lan | files.lan:3389 |  |  | full | no drives | ";
    QTest::newRow("size without a mode (older profiles)")
        << "remmina/old-size.remmina"
        << "Old profile | 192.168.7.7:3399 | old |  | window 1024x768 | no drives | ";
}

void TestImportReaders::remminaFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, entry);
    const ImportBatch batch = RemminaReader::Read(path(file));
    QCOMPARE(described(batch), QStringList{entry});
    // sourceKind records which reader produced the entry, here Remmina for every row.
    QCOMPARE(batch.entries.first().sourceKind, ImportSource::Remmina);
    // Passwords never come from Remmina; the summary says so when a profile held one.
    QCOMPARE(batch.notices.size(), batch.entries.first().passwordWithheld ? 1 : 0);
}

void TestImportReaders::remminaSkipsWithoutStopping()
{
    // A VNC profile is no error: the file yields no entry and is counted in otherProtocols.
    ImportBatch vnc = RemminaReader::Read(path(QStringLiteral("remmina/vnc.remmina")));
    QVERIFY(vnc.entries.isEmpty());
    QCOMPARE(vnc.otherProtocols, 1);
    // A profile with no server is counted in withoutAddress instead of being thrown as an error.
    ImportBatch unfinished = RemminaReader::Read(path(QStringLiteral("remmina/no-server.remmina")));
    QVERIFY(unfinished.entries.isEmpty());
    QCOMPARE(unfinished.withoutAddress, 1);
}

void TestImportReaders::remminaOlderSizeAndPasswordNotice()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.remmina"));
    // A resolution key with no mode key still gives a window of that size; gateway_server is not
    // imported and is counted as a dropped gateway setting.
    writeFile(file, "[remmina]\nprotocol=RDP\nserver=10.6.6.6\nname=Old\nresolution=1152x864\n"
                    "gateway_server=gw.example\n");
    ImportBatch batch = RemminaReader::Read(file);
    QCOMPARE(described(batch), QStringList{"Old | 10.6.6.6:3389 |  |  | window 1152x864 | no drives | "});
    QVERIFY(batch.notices.isEmpty()); // no password, no word about passwords
    // DroppedLines gives one summary line per dropped setting with its count of computers; here
    // one computer had a gateway.
    QCOMPARE(batch.DroppedLines(), QStringList{"1 台计算机的 RD 网关设置未导入。"});

    // The same file is rewritten with a password key. A Remmina password is never imported, so the
    // batch carries exactly one notice about Remmina's passwords.
    writeFile(file, "[remmina]\nprotocol=RDP\nserver=10.6.6.6\npassword=c2VjcmV0\n");
    batch = RemminaReader::Read(file);
    QCOMPARE(batch.notices.size(), 1);
    QVERIFY(batch.notices.first().contains(QStringLiteral("Remmina 的密码")));
}

void TestImportReaders::remminaBroken_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("line without =") << "remmina/broken.remmina"
                                    << "第 4 行：不是“名称=值”形式的设置";
    QTest::newRow("no [remmina] group") << "remmina/no-group.remmina"
                                        << "没有 [remmina] 组";
}

void TestImportReaders::remminaBroken()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    const QString error = errorOf([&] { RemminaReader::Read(path(file)); });
    QVERIFY2(error.contains(message), qPrintable(error));
    // As with .rdp files, the message must name the file path in native separators.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path(file))), qPrintable(error));
}

// ---- RDCMan ------------------------------------------------------------------------------------

void TestImportReaders::rdgFile()
{
    // The fixture holds servers inside groups as well as credentials for the whole file; the
    // expected entries follow the order of the file.
    const ImportBatch batch = RdgReader::Read(path(QStringLiteral("rdg/servers.rdg")));
    // The file's credentials, screen and the group's port and drives reach the servers below that
    // have none of their own; a profile in the file gives its account; a clear-text password
    // comes along everywhere, a protected one only on Windows for its user.
    const QString fileAccount = QStringLiteral("CORP\\admin | (withheld)");
    // The inheritance, worked through: Front 1 and the IPv6 server take CORP\admin and the
    // withheld password from the file, while Web Ops has its own account, so its password field
    // stays empty.
    QCOMPARE(
        described(batch),
        (QStringList{
            "Front 1 | front1.corp.example:3390 | " + fileAccount +
                " | window 1280x1024 | drives | Load balancer member | in Web/Front",
            "[2001:db8::20] | [2001:db8::20]:3391 | " + fileAccount + " | full | drives |  | in Web/Front",
            "Web Ops | webops.corp.example:3390 | OPS\\operator |  | window 1280x1024 | no drives |  | in "
            "Web",
            "Build box | build.corp.example:3389 | builder@corp.example | plain,text \"pw\" | "
            "window 1280x1024 | no drives | ",
            "Elsewhere | other.corp.example:3389 |  |  | window 1280x1024 | no drives | ",
        }));
    QCOMPARE(batch.withoutAddress, 1); // the server with an empty name
    QCOMPARE(batch.otherProtocols, 0);
    QCOMPARE(batch.notices.size(), 2); // protected passwords; the profile kept elsewhere
    // The two withheld passwords are those of the two entries that show the file account with
    // (withheld).
    QCOMPARE(batch.WithheldPasswords(), 2);
    // The file's own credentials are no group's: they stay with the servers.
    QVERIFY(batch.groupAccounts.isEmpty());
    // Every entry is tagged as coming from an RDCMan file, whatever group it was in.
    for (const ImportEntry& e : batch.entries)
        QCOMPARE(e.sourceKind, ImportSource::Rdg);
}

void TestImportReaders::rdgOldSchema()
{
    // A file in the older schema is still read, including its group path and the port of its
    // server.
    const ImportBatch batch = RdgReader::Read(path(QStringLiteral("rdg/schema1.rdg")));
    QCOMPARE(described(batch),
             QStringList{"Branch 01 | branch-01:3392 | BRANCH\\clerk |  | - | no drives |  | in Branch"});
    QVERIFY(batch.notices.isEmpty()); // an empty password element is no password
}

void TestImportReaders::rdgGroupPropertiesOfVersion22()
{
    // 2.2 keeps a group's and the file's settings inside <properties>: a server that inherits
    // takes the group's account, password, port and gateway.
    const ImportBatch batch = RdgReader::Read(path(QStringLiteral("rdg/v22-groups.rdg")));
    QCOMPARE(described(batch),
             (QStringList{
                 "Line 1 | line-1:3395 | PLANT\\plantadmin | plant-pw | - | no drives |  | in Plant",
                 "Line 2 | line-2:3389 | own | own-pw | - | no drives |  | in Plant",
                 "Top | top:3389 | FILE\\fileuser | file-pw | - | no drives | ",
             }));
    // Only Plant gets a group account; the credentials of the whole file become no group's
    // account, as in rdgFile.
    QCOMPARE(describeGroupAccounts(batch), QStringList{"Plant | PLANT\\plantadmin | plant-pw"});
    // Each entry lists only the settings it dropped itself, so the summary below counts one
    // computer for each setting.
    QCOMPARE(batch.entries.at(0).droppedSettings, QStringList{"RD 网关设置"});
    QCOMPARE(batch.entries.at(1).droppedSettings, QStringList{"启动程序设置"});
    QCOMPARE(batch.DroppedLines(),
             (QStringList{"1 台计算机的 RD 网关设置未导入。", "1 台计算机的启动程序设置未导入。"}));
}

void TestImportReaders::rdgNestedGroupsAndGroupAccounts()
{
    // Groups in groups; credentials kept once on a group become its account, a protected one
    // without its password (off Windows, or for another user), with the notice of a server's.
    const ImportBatch batch = RdgReader::Read(path(QStringLiteral("rdg/nested-accounts.rdg")));
    // fin-db1 sits in 上海/财务部 and sh-gw in 上海, yet both show 上海's account and password, so
    // credentials pass down through the nested group.
    QCOMPARE(described(batch),
             (QStringList{
                 "fin-db1 | fin-db1:3389 | SH\\dbadmin | sh-pw | - | no drives | 主库 | in 上海/财务部",
                 "fin-db2 | fin-db2:3389 | own | own-pw | - | no drives |  | in 上海/财务部",
                 // A "/" in a name is no separator of the path.
                 "wh-01 | wh-01:3389 | SH\\wh | (withheld) | - | no drives |  | in 上海/仓储／物流",
                 "sh-gw | sh-gw:3389 | SH\\dbadmin | sh-pw | - | no drives |  | in 上海",
                 "top-1 | top-1:3389 |  |  | - | no drives | ",
             }));
    // Group accounts are keyed by the full group path; the protected one is kept as an account,
    // but with its password withheld.
    QCOMPARE(describeGroupAccounts(batch), (QStringList{
                                               "上海 | SH\\dbadmin | sh-pw",
                                               "上海/仓储／物流 | SH\\wh | (withheld)",
                                           }));
    // A single notice covers the protected password, whether it sits on a server or on a group.
    QCOMPARE(batch.notices.size(), 1);
    QVERIFY(batch.notices.first().contains(QStringLiteral("RDCMan 文件里的密码")));
}

void TestImportReaders::groupNamesFromFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("names");
    // GroupPath splits at "/", trims blanks from each part and drops empty parts, so " / " gives
    // no group at all.
    QTest::newRow("nested") << "上海/财务部" << QStringList{"上海", "财务部"};
    QTest::newRow("blanks and empty parts") << " a / /b/ " << QStringList{"a", "b"};
    QTest::newRow("none") << " / " << QStringList();
    // A 70-character name is cut to ComputerGroup::MaxNameLength rather than refused.
    QTest::newRow("too long a name is cut")
        << QString(70, QLatin1Char('x'))
        << QStringList{QString(ComputerGroup::MaxNameLength, QLatin1Char('x'))};
}

void TestImportReaders::groupNamesFromFiles()
{
    QFETCH(QString, path);
    QFETCH(QStringList, names);
    // As Remmina's group and the CSV group column are read.
    QCOMPARE(ImportText::GroupPath(path), names);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("g.remmina"));
    writeFile(file, "[remmina]\nprotocol=RDP\nserver=10.6.6.6\ngroup=" + path.toUtf8() + "\n");
    // value(0) returns a default entry when the profile yields none, so a failed read shows up as
    // a groups mismatch rather than as a crash.
    QCOMPARE(RemminaReader::Read(file).entries.value(0).groups, names);
}

void TestImportReaders::rdgBroken_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    // An XML error gives the parser's line and column; a wrong root element or a bad port names
    // the element and its line.
    QTest::newRow("unclosed element") << "rdg/broken.rdg"
                                      << "第 15 行第 13 列：XML 格式错误";
    QTest::newRow("another root") << "rdg/not-rdcman.rdg"
                                  << "<servers> 元素（第 2 行）：不是 RDCMan 文件";
    QTest::newRow("port out of range") << "rdg/bad-port.rdg"
                                       << "<connectionSettings> 元素（第 16 行）：端口“70000”无效";
}

void TestImportReaders::rdgBroken()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // A broken file is refused; a bad server in a good file is skipped and listed.
    QString error = errorOf([&] {
        const ImportBatch batch = RdgReader::Read(path(file));
        if (!batch.skipped.isEmpty())
            throw AppError(batch.skipped.first().message);
    });
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path(file))), qPrintable(error));
}

// ---- CSV ---------------------------------------------------------------------------------------

void TestImportReaders::csvRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("records"); // fields joined by |, records by /, each after its line
    QTest::newRow("plain") << "a,b\r\nc,d"
                           << "1:a|b/2:c|d";
    QTest::newRow("LF, CR alone, trailing break") << "a\nb\rc\n"
                                                  << "1:a/2:b/3:c";
    QTest::newRow("empty lines give no record") << "a\n\n\nb"
                                                << "1:a/4:b";
    // ",," gives three empty fields, and a lone pair of quotes gives one empty field, so a quoted
    // empty value still makes a record.
    QTest::newRow("empty fields") << ",,\n\"\""
                                  << "1:||/2:";
    QTest::newRow("quotes, commas and breaks inside quotes") << "\"x,\"\"y\"\"\",\"1\r\n2\"\nz"
                                                             << "1:x,\"y\"|1\r\n2/3:z";
    // A quote opens quoting only at the start of a field; anywhere else it is ordinary text.
    QTest::newRow("a quote inside an unquoted field stays") << "ab\"c,d"
                                                            << "1:ab\"c|d";
}

void TestImportReaders::csvRecords()
{
    QFETCH(QString, text);
    QFETCH(QString, records);
    QVector<CsvText::Record> parsed;
    int line = 0;
    QString problem;
    // Only success is checked; line and problem matter only when Parse fails.
    QVERIFY(CsvText::Parse(text, &parsed, &line, &problem));
    QStringList got;
    for (const CsvText::Record& r : parsed)
        got << QString::number(r.line) + QLatin1Char(':') + r.fields.join(QLatin1Char('|'));
    QCOMPARE(got.join(QLatin1Char('/')), records);
}

void TestImportReaders::csvQuotesAndBom()
{
    // This fixture starts with a BOM and puts commas, quotes and a line break inside quoted
    // fields.
    const ImportBatch batch = CsvReader::Read(path(QStringLiteral("csv/quotes-bom.csv")));
    QCOMPARE(described(batch),
             (QStringList{
                 "Web, front | 10.0.0.1:3390 | admin |  | - | no drives | two\\nlines",
                 "Say \"hi\" | 10.0.0.2:3389 | CORP\\ops |  | - | no drives | has \"quotes\", commas",
                 "数据库 | [2001:db8::9]:3391 | dba |  | - | no drives | ",
                 "bare-v6 | [fe80::1]:3389 |  |  | - | no drives | ",
                 "db.example | db.example:3389 |  |  | - | no drives | ",
             }));
    // The line each record starts on, for messages and the preview.
    QCOMPARE(batch.entries.at(1).location, QStringLiteral("第 4 行"));
    QCOMPARE(batch.entries.at(4).location, QStringLiteral("第 8 行"));
    QVERIFY(batch.notices.isEmpty());
}

void TestImportReaders::csvColumnsByHeader()
{
    // Columns in another order, one unknown, port given in the address.
    const ImportBatch batch = CsvReader::Read(path(QStringLiteral("csv/reordered-lf.csv")));
    QCOMPARE(described(batch), (QStringList{
                                   "A | host-a.example:3389 | ua |  | - | no drives | ",
                                   "B | host-b.example:3399 | ub |  | - | no drives | ",
                               }));
}

void TestImportReaders::csvAsSpreadsheetsSaveIt_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("skipped"); // what each skipped row's message ends with
    // Each row gives the file, its expected entries and the end of each skipped row's message. A
    // bad row is skipped with its line number while the other rows are still read.
    QTest::newRow("GBK, semicolons, Chinese names in another order, a blank row, a bad port")
        << "csv/gbk-semicolon.csv"
        << QStringList{"财务服务器 | 192.168.1.10:3390 | 财务\\张三 |  | - | no drives | 一楼机房 | in "
                       "财务部",
                       "仓库 | 192.168.1.12:3389 |  |  | - | no drives | "}
        << QStringList{"第 4 行：端口“abc”无效。"};
    QTest::newRow("six columns as the export writes them: a group path, or none")
        << "csv/groups.csv"
        << QStringList{"财务一 | 10.8.0.1:3389 | fin |  | - | no drives |  | in 上海/财务部",
                       "无组 | 10.8.0.2:3389 |  |  | - | no drives | ",
                       "物流 | 10.8.0.3:3389 |  |  | - | no drives |  | in 上海/仓储"}
        << QStringList();
    QTest::newRow("UTF-16 LE with BOM, tabs, English names")
        << "csv/utf16le-tab.csv"
        << QStringList{"Mail | mail.example:3391 | CORP\\mail |  | - | no drives | 邮件"} << QStringList();
    QTest::newRow("UTF-16 BE with BOM, no name column")
        << "csv/utf16be-comma.csv" << QStringList{"10.9.0.1 | 10.9.0.1:3389 | ops |  | - | no drives | 大端"}
        << QStringList();
    QTest::newRow("lower-case English names")
        << "csv/no-header.csv" << QStringList{"x | 10.0.0.1:3389 |  |  | - | no drives | "} << QStringList();
    QTest::newRow("bad port") << "csv/bad-port.csv"
                              << QStringList{"ok | 10.0.0.1:3389 |  |  | - | no drives | "}
                              << QStringList{"第 3 行：端口“33a”无效。"};
    // A row with more fields than the header is skipped with both counts named, instead of being
    // cut short.
    QTest::newRow("more fields than the header")
        << "csv/extra-fields.csv" << QStringList{"ok | 10.0.0.1:3389 |  |  | - | no drives | "}
        << QStringList{"第 3 行：有 6 列，表头只有 5 列（含分隔符的内容要放在引号里）。"};
    QTest::newRow("empty address") << "csv/empty-address.csv"
                                   << QStringList{"ok | 10.0.0.1:3389 |  |  | - | no drives | "}
                                   << QStringList{"第 3 行：地址是空的。"};
}

void TestImportReaders::csvAsSpreadsheetsSaveIt()
{
    QFETCH(QString, file);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, skipped);
    // Reading does not throw for these files; rows with problems come back in skipped.
    const ImportBatch batch = CsvReader::Read(path(file));
    QCOMPARE(described(batch), entries);
    QCOMPARE(batch.skipped.size(), skipped.size());
    for (int i = 0; i < skipped.size(); ++i) {
        const QString message = batch.skipped.at(i).message;
        // Only the end of the message is fixed here; the file path it must also contain is checked
        // on the next line.
        QVERIFY2(message.endsWith(skipped.at(i)), qPrintable(message));
        QVERIFY2(message.contains(QDir::toNativeSeparators(path(file))), qPrintable(message));
    }
}

void TestImportReaders::csvSeparatorFromTheHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    // Only the first non-empty line decides, so the semicolons on the second line do not count.
    QTest::newRow("comma") << "a,b,c\nx;y;z;w"
                           << ",";
    // Commas inside quotes are not counted, which leaves the semicolon.
    QTest::newRow("semicolon, a comma inside quotes") << "\"a,b\";c\n"
                                                      << ";";
    // Here two tabs outnumber one semicolon, and tab is chosen.
    QTest::newRow("tab") << "a\tb;c\tx"
                         << "\t";
    QTest::newRow("blank lines first") << "\n\r\na;b"
                                       << ";";
    // A header with no separator at all falls back to a comma.
    QTest::newRow("one column: comma") << "地址\n1,2,3\n"
                                       << ",";
}

void TestImportReaders::csvSeparatorFromTheHeader()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    // Separator returns a single character; wrapping it in a QString lets it compare with the
    // column.
    QCOMPARE(QString(CsvText::Separator(text)), separator);
}

void TestImportReaders::csvBroken_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("quote never ends") << "csv/unterminated.csv"
                                      << "第 3 行：引号没有结束";
    // When no address column is found, the message lists the column names it did find.
    QTest::newRow("no address column: names the columns found")
        << "csv/unrelated.csv"
        << "第 1 行：不是计算机列表：没有地址列（地址、IP、主机或 host），找到的列为 “产品、数量、单价”";
    QTest::newRow("text after a closing quote") << "csv/after-quote.csv"
                                                << "第 2 行：引号结束后应是分隔符或换行";
}

void TestImportReaders::csvBroken()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // A file that breaks this way is refused as a whole and throws, unlike the skipped rows of
    // csvAsSpreadsheetsSaveIt.
    const QString error = errorOf([&] { CsvReader::Read(path(file)); });
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path(file))), qPrintable(error));
}

// ---- the folder walk ---------------------------------------------------------------------------

void TestImportReaders::kindsAndFolderWalk()
{
    using Kind = ImportReader::Kind;
    const QString folder = path(QStringLiteral("folder"));
    QCOMPARE(ImportReader::KindOf(folder + "/sub/office.rdp"), Kind::Rdp);
    QCOMPARE(ImportReader::KindOf(folder + "/lab.remmina"), Kind::Remmina);
    QCOMPARE(ImportReader::KindOf(folder + "/datacenter.rdg"), Kind::Rdg);
    // Two .xml files in the same folder differ in kind, so the extension alone does not decide for
    // XML.
    QCOMPARE(ImportReader::KindOf(folder + "/mremoteng/confCons.xml"), Kind::MRemoteNg);
    QCOMPARE(ImportReader::KindOf(folder + "/other.xml"), Kind::Unknown); // XML, but not a list
    QCOMPARE(ImportReader::KindOf(folder + "/notes.txt"), Kind::Unknown);
    QCOMPARE(ImportReader::KindOf(path(QStringLiteral("mremoteng/kdf-5000.xml"))), Kind::MRemoteNg);
    // A bare name in capitals still counts as CSV, so the extension match ignores letter case.
    QCOMPARE(ImportReader::KindOf(QStringLiteral("LIST.CSV")), Kind::Csv);

    QStringList found;
    // FilesIn returns full paths; they are made relative to the folder so the compare does not
    // depend on where the fixtures live.
    for (const QString& f : ImportReader::FilesIn(folder))
        found << QDir(folder).relativeFilePath(f);
    // The walk goes down into sub and mremoteng, leaves out notes.txt and other.xml, and keeps
    // lab-vnc.remmina, whose protocol is judged only when it is read.
    QCOMPARE(found, (QStringList{"datacenter.rdg", "lab-vnc.remmina", "lab.remmina", "mremoteng/confCons.xml",
                                 "sub/office.rdp"}));

    // A file named on its own that is of no known kind is skipped, and says why.
    const ImportBatch notes = ImportReader::Read({folder + "/notes.txt", folder + "/missing.rdp"});
    // Both files are skipped rather than thrown. The expected order puts the missing file's
    // message first, which is not the order in which they were passed.
    QCOMPARE(notes.skipped.size(), 2);
    QVERIFY2(notes.skipped.at(0).message.contains(QStringLiteral("文件不存在")),
             qPrintable(notes.skipped.at(0).message));
    QVERIFY2(notes.skipped.at(1).message.contains(QStringLiteral("不认识的文件类型")),
             qPrintable(notes.skipped.at(1).message));
}

void TestImportReaders::brokenFilesAreSkippedTheRestRead()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(path(QStringLiteral("rdp/ipv6-lf.rdp")), dir.filePath(QStringLiteral("a.rdp"))));
    // In b.csv the row x has an empty address and is skipped, while the row y is read.
    writeFile(dir.filePath(QStringLiteral("b.csv")), "名称,地址\nx,\ny,10.1.1.1\n");
    // c.csv has no address column, so the whole file is skipped.
    writeFile(dir.filePath(QStringLiteral("c.csv")), "id,value\n1,2\n");
    QVERIFY(QFile::copy(path(QStringLiteral("rdp/utf16-crlf.rdp")), dir.filePath(QStringLiteral("d.rdp"))));
    // A Default.rdp with an empty address fails as a whole file.
    writeFile(dir.filePath(QStringLiteral("Default.rdp")), "full address:s:\n");

    const ImportBatch batch = ImportReader::Read({dir.path()});
    // Three entries are read: one each from a.rdp and d.rdp, and the y row of b.csv.
    QCOMPARE(batch.entries.size(), 3);
    QStringList skipped;
    for (const ImportBatch::Skipped& s : batch.skipped)
        skipped << QFileInfo(s.file).fileName() + QLatin1Char(' ') +
                       s.message.section(QStringLiteral("”"), 1);
    QCOMPARE(
        skipped,
        (QStringList{
            "Default.rdp ：没有“full address”（计算机地址）设置。",
            "b.csv ，第 2 行：地址是空的。",
            "c.csv ，第 1 行：不是计算机列表：没有地址列（地址、IP、主机或 host），找到的列为 “id、value”。",
        }));

    // The list for the user: the first ten, then how many more.
    ImportBatch many;
    // Twelve skips: SkippedLines lists ten of them, then adds one line for the remaining two,
    // which makes 11 lines.
    for (int i = 0; i < 12; ++i)
        many.Skip(QStringLiteral("/x/%1.rdp").arg(i), QString(), QStringLiteral("坏"));
    const QStringList lines = many.SkippedLines();
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines.last(), QStringLiteral("另有 2 处跳过，未列出。"));

    // A cancel between files gives nothing.
    ImportHooks stop([](int file, int, const QString&, int, int) { return file < 1; }, {});
    bool cancelled = false;
    QVERIFY(ImportReader::Read({dir.path()}, &stop, &cancelled).entries.isEmpty());
    QVERIFY(cancelled);
}

// QTEST_GUILESS_MAIN makes a main with a QCoreApplication that runs every slot. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestImportReaders)
#include "TestImportReaders.moc"
