// Storing imported computers against a real encrypted database in a private folder: duplicates,
// the rows and connection files written, the groups and group accounts made and merged, and that
// a cancel or a failure at any point leaves neither rows, groups nor files behind.
#include "ImportFixtures.h"
#include "TestSupport.h"

#include "connection/ClientLauncher.h"
#include "connection/DisplayChoices.h"
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "exchange/ComputerImporter.h"
#include "exchange/CsvExporter.h"
#include "exchange/RdgReader.h"
#include "store/ComputerGroup.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

namespace
{
ImportEntry entry(const QString& name, const QString& address, int port = 3389, const QString& account = {},
                  const QString& password = {}, const QStringList& groups = {})
{
    ImportEntry e;
    e.name = name;
    e.address = address;
    e.port = port;
    e.account = account;
    e.password = password;
    e.groups = groups;
    return e;
}

// A database as the program opens it: the designed tables and the group tables.
void createWithGroups(const TestEnvironment& env, DbConnection& conn)
{
    env.createDatabase(conn);
    for (const QString& statement : ComputerGroup::TableStatements())
        conn.ExecSQL(statement);
}

int groupCount(DbConnection& conn)
{
    DbQuery q(conn);
    q.SetSQL(QStringLiteral("select count(*) from computegroup"));
    q.Open();
    return int(q.FieldAsInteger(0));
}

// Every group as "path | account | password", in list order.
QStringList groupsWithAccounts(DbConnection& conn)
{
    DbQuery q(conn);
    const QVector<ComputerGroup> tree = ComputerGroup::ReadTree(q);
    const QHash<int, QString> paths = CsvExporter::GroupPaths(tree);
    QStringList lines;
    for (const ComputerGroup& g : tree)
        lines << QStringLiteral("%1 | %2 | %3").arg(paths.value(g.id), g.account, g.loginpwd);
    lines.sort();
    return lines;
}

// Each computer as "name | account | password | group path", in id order.
QStringList computersInGroups(DbConnection& conn)
{
    DbQuery q(conn);
    const QHash<int, QString> paths = CsvExporter::GroupPaths(ComputerGroup::ReadTree(q));
    const QHash<int, int> membership = ComputerGroup::ReadMembership(q);
    QStringList lines;
    q.SetSQL(QStringLiteral("select id,cname,account,loginpwd from compute order by id"));
    q.Open();
    for (; !q.Eof(); q.Next())
        lines << QStringLiteral("%1 | %2 | %3 | %4")
                     .arg(q.FieldAsString(1), q.FieldAsString(2), q.FieldAsString(3),
                          paths.value(membership.value(int(q.FieldAsInteger(0)))));
    return lines;
}

int rowCount(DbConnection& conn)
{
    DbQuery q(conn);
    q.SetSQL(QStringLiteral("select count(*) from compute"));
    q.Open();
    return int(q.FieldAsInteger(0));
}

// The connection files in the work folder.
QStringList connectionFiles(const TestEnvironment& env)
{
    return QDir(env.workDir()).entryList({QStringLiteral("*.rdp")}, QDir::Files, QDir::Name);
}

ComputerRecord stored(DbConnection& conn, int id)
{
    DbQuery q(conn);
    ComputerRecord::ReadCompute(q, id);
    return ComputerRecord::FromCurrentRow(q);
}
} // namespace

class TestImportStore : public QObject
{
    Q_OBJECT
private slots:
    void init() { ScreenPixelWidth = ScreenPixelHeight = 0; }
    void duplicates();
    void storesRowsAndFilesAsTheEditor();
    void onlyChosenEntries();
    void cancelStoresNothing_data();
    void cancelStoresNothing();
    void failureStoresNothing();
    void failedBuildStoresNothing();
    void rdcmanGroupsAndGroupAccount();
    void mergesIntoGroupsAlreadyThere();
    void withoutGroupTablesImportsFlat();
    void moreMembersThanOneStatementCarries();
    void importedComputerConnectsWithGroupsAccount();
};

void TestImportStore::duplicates()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    DbQuery q(conn);
    ComputerRecord r;
    r.cname = QStringLiteral("stored");
    r.ipaddress = QStringLiteral("Srv.Example");
    r.account = QStringLiteral("Admin");
    ComputerRecord::InsertCompute(q, r);

    const QVector<ImportEntry> entries{
        entry("same, other case", "srv.example", 3389, "ADMIN"),     // stored
        entry("other port", "srv.example", 3390, "admin"),           // new
        entry("other account", "srv.example", 3389, "ops"),          // new
        entry("no account", "srv.example"),                          // new
        entry("repeat in the import", "SRV.example", 3390, "Admin"), // as "other port"
        entry("v6", "[2001:db8::1]", 3389, "a"),                     // new
        entry("v6 again", "[2001:DB8::1]", 3389, "A"),               // as "v6"
    };
    QCOMPARE(ComputerImporter::MarkDuplicates(entries, ComputerImporter::StoredKeys(conn)),
             (QVector<bool>{true, false, false, false, true, false, true}));
}

void TestImportStore::storesRowsAndFilesAsTheEditor()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    ScreenPixelWidth = 1920;
    ScreenPixelHeight = 1080;

    ImportEntry window = entry("window", "10.0.0.1", 3390, "CORP\\admin", "pa'ss");
    window.screen = ImportEntry::Screen::Window;
    window.width = 1280;
    window.height = 800;
    window.mapDrives = true;
    window.note = QStringLiteral("Prod/Web\nsecond line");
    ImportEntry full = entry("full", "[2001:db8::5]", 3391, "ops");
    full.screen = ImportEntry::Screen::FullScreen;
    full.width = 1024; // the file's own size gives way to the local screen's, as in the editor
    full.height = 768;
    ImportEntry unsized = entry("window without size", "h3");
    unsized.screen = ImportEntry::Screen::Window;

    const ComputerImporter::Result result = ComputerImporter::Store(conn, {window, full, unsized}, {});
    QVERIFY(!result.cancelled);
    QCOMPARE(result.ids.size(), 3);
    QCOMPARE(result.withoutPassword, 2);

    const ComputerRecord a = stored(conn, result.ids.at(0));
    QCOMPARE(a.cname, QStringLiteral("window"));
    QCOMPARE(a.ipaddress, QStringLiteral("10.0.0.1"));
    QCOMPARE(a.ipport, 3390);
    QCOMPARE(a.account, QStringLiteral("CORP\\admin"));
    QCOMPARE(a.loginpwd, QStringLiteral("pa'ss"));
    QCOMPARE(a.fullscreen, 1);
    QCOMPARE(a.screenwidth, 1280);
    QCOMPARE(a.screenheight, 800);
    QCOMPARE(a.driver, 1);
    QCOMPARE(a.memo, QStringLiteral("Prod/Web\nsecond line"));
    const ComputerRecord b = stored(conn, result.ids.at(1));
    QCOMPARE(b.fullscreen, 2);
    QCOMPARE(b.screenwidth, 1920);
    QCOMPARE(b.screenheight, 1080);
    QCOMPARE(b.driver, 0);
    QCOMPARE(stored(conn, result.ids.at(2)).fullscreen, 2);

    // Every stored computer has its connection file, built from the template.
    QCOMPARE(connectionFiles(env).size(), 3);
    const QByteArray fileA = TestSupport::readFile(AppPaths::ConnectionFilePath(result.ids.at(0)));
    QVERIFY(fileA.contains("full address:s:10.0.0.1:3390"));
    QVERIFY(fileA.contains("drivestoredirect:s:*"));
    QVERIFY(!fileA.contains("pa'ss")); // protected, not in clear text
    QVERIFY(!fileA.contains("password 51:b:\r\n"));
    QVERIFY(TestSupport::readFile(AppPaths::ConnectionFilePath(result.ids.at(1)))
                .contains("full address:s:[2001:db8::5]:3391"));
}

void TestImportStore::onlyChosenEntries()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    const ComputerImporter::Result result = ComputerImporter::Store(
        conn, {entry("a", "h1"), entry("b", "h2"), entry("c", "h3")}, {false, true, false});
    QCOMPARE(result.ids.size(), 1);
    QCOMPARE(stored(conn, result.ids.first()).cname, QStringLiteral("b"));
    QCOMPARE(rowCount(conn), 1);

    // Nothing chosen: nothing begun, nothing stored.
    QVERIFY(ComputerImporter::Store(conn, {entry("a", "h1")}, {false}).ids.isEmpty());
    QCOMPARE(rowCount(conn), 1);
}

void TestImportStore::cancelStoresNothing_data()
{
    QTest::addColumn<int>("cancelAt"); // the progress call that answers false
    QTest::newRow("before the first") << 0;
    QTest::newRow("halfway") << 2;
    QTest::newRow("after the last, before the commit") << 4;
}

void TestImportStore::cancelStoresNothing()
{
    QFETCH(int, cancelAt);
    TestEnvironment env;
    DbConnection conn;
    createWithGroups(env, conn);
    DbQuery q(conn);
    ComputerRecord kept;
    kept.cname = QStringLiteral("kept");
    kept.ipaddress = QStringLiteral("h0");
    ComputerRecord::InsertCompute(q, kept);

    QVector<ImportEntry> entries;
    for (int i = 1; i <= 4; ++i)
        entries << entry(QStringLiteral("n%1").arg(i), QStringLiteral("h%1").arg(i), 3389, "u", "pw",
                         {QStringLiteral("site"), QStringLiteral("room %1").arg(i % 2)});
    QList<QPair<int, int>> calls;
    const ComputerImporter::Result result =
        ComputerImporter::Store(conn, entries, {}, [&](int done, int total) {
            calls.append({done, total});
            return done < cancelAt;
        });
    QVERIFY(result.cancelled);
    QVERIFY(result.ids.isEmpty());
    QCOMPARE(calls.last(), qMakePair(cancelAt, 4));
    QCOMPARE(rowCount(conn), 1);
    QCOMPARE(groupCount(conn), 0); // made before the first record, undone with the rest
    QVERIFY(connectionFiles(env).isEmpty());

    // The transaction is over: the connection stores again at once.
    const ComputerImporter::Result again = ComputerImporter::Store(conn, entries, {});
    QCOMPARE(again.ids.size(), 4);
    QCOMPARE(rowCount(conn), 5);
    QCOMPARE(groupCount(conn), 3);
    QCOMPARE(connectionFiles(env).size(), 4);
}

void TestImportStore::failureStoresNothing()
{
    TestEnvironment env;
    DbConnection conn;
    createWithGroups(env, conn);
    // The third insert fails inside the engine, after two rows, their groups and a group account
    // were made.
    conn.ExecSQL(QStringLiteral("create trigger refuse before insert on compute when new.cname='bad' "
                                "begin select raise(abort, 'refused by test'); end"));
    ImportBatch batch;
    batch.entries = {entry("a", "h1", 3389, {}, {}, {"x"}), entry("b", "h2", 3389, {}, {}, {"x", "y"}),
                     entry("bad", "h3"), entry("d", "h4")};
    batch.groupAccounts = {{{"x"}, "shared", "pw", false}};
    QString message;
    try {
        ComputerImporter::Store(conn, batch, {});
    } catch (const AppError& e) {
        message = e.message();
    }
    QCOMPARE(message, QStringLiteral("refused by test"));
    QCOMPARE(rowCount(conn), 0);
    QCOMPARE(groupCount(conn), 0);
    QVERIFY(connectionFiles(env).isEmpty());
}

void TestImportStore::failedBuildStoresNothing()
{
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    // A line break in the account cannot go into a connection file (the readers refuse such an
    // entry; here it reaches the store to make the second build fail).
    const QVector<ImportEntry> entries{entry("a", "h1"), entry("b", "h2", 3389, "x\ny"), entry("c", "h3")};
    QString message;
    try {
        ComputerImporter::Store(conn, entries, {});
    } catch (const AppError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QStringLiteral("“b”")), qPrintable(message));
    QCOMPARE(rowCount(conn), 0);
    QVERIFY(connectionFiles(env).isEmpty());
}

void TestImportStore::rdcmanGroupsAndGroupAccount()
{
    TestEnvironment env;
    DbConnection conn;
    createWithGroups(env, conn);
    const ImportBatch batch =
        RdgReader::Read(ImportFixtures::path(QStringLiteral("rdg/nested-accounts.rdg")));
    const ComputerImporter::Result result = ComputerImporter::Store(conn, batch, {});
    QCOMPARE(result.ids.size(), 5);
    // wh-01's group has a protected password that did not open; top-1 has none at all.
    QCOMPARE(result.withoutPassword, 2);

    // The same nested groups, the accounts on the groups that kept them.
    QCOMPARE(groupsWithAccounts(conn), (QStringList{
                                           "上海 | SH\\dbadmin | sh-pw",
                                           "上海/仓储／物流 | SH\\wh | ",
                                           "上海/财务部 |  | ",
                                       }));
    // Servers that took their group's credentials keep none of their own and follow the group's;
    // one with its own keeps them. The note is the comment alone.
    QCOMPARE(computersInGroups(conn), (QStringList{
                                          "fin-db1 |  |  | 上海/财务部",
                                          "fin-db2 | own | own-pw | 上海/财务部",
                                          "wh-01 |  |  | 上海/仓储／物流",
                                          "sh-gw |  |  | 上海",
                                          "top-1 |  |  | ",
                                      }));
    QCOMPARE(stored(conn, result.ids.at(0)).memo, QStringLiteral("主库"));
    // The connection files were built with the group's account.
    QVERIFY(TestSupport::readFile(AppPaths::ConnectionFilePath(result.ids.at(0)))
                .contains("username:s:SH\\dbadmin"));
    QVERIFY(TestSupport::readFile(AppPaths::ConnectionFilePath(result.ids.at(1))).contains("username:s:own"));

    // Imported again, every server is a duplicate: one that follows its group counts with the
    // group's account.
    QCOMPARE(ComputerImporter::MarkDuplicates(batch.entries, ComputerImporter::StoredKeys(conn)),
             QVector<bool>(5, true));
}

void TestImportStore::mergesIntoGroupsAlreadyThere()
{
    TestEnvironment env;
    DbConnection conn;
    createWithGroups(env, conn);
    DbQuery q(conn);
    const int shanghai = ComputerGroup::Create(q, QStringLiteral("上海"), 0);
    ComputerGroup::WriteAccount(q, shanghai, QStringLiteral("mine"), QStringLiteral("mine-pw"));
    const int finance = ComputerGroup::Create(q, QStringLiteral("财务部"), shanghai);
    ComputerGroup::Create(q, QStringLiteral("web"), 0);
    ComputerRecord r;
    r.cname = QStringLiteral("already");
    r.ipaddress = QStringLiteral("h0");
    ComputerGroup::SetMembership(q, ComputerRecord::InsertCompute(q, r), finance);

    ImportBatch batch;
    batch.entries = {
        // The file's 上海 has another account: the group keeps the one it has, and the computer
        // its own.
        entry("fin", "h1", 3389, "SH\\dbadmin", "sh-pw", {"上海", "财务部"}),
        entry("new", "h2", 3389, "team", "team-pw", {"上海", "新组"}),
        // Names match exactly: "Web" is not the "web" already there.
        entry("web", "h3", 3389, {}, {}, {"Web"}),
        entry("web too", "h4", 3389, {}, {}, {"Web"}),
    };
    batch.groupAccounts = {{{"上海"}, "SH\\dbadmin", "sh-pw", false},
                           {{"上海", "新组"}, "team", "team-pw", false}};
    QCOMPARE(ComputerImporter::Store(conn, batch, {}).ids.size(), 4);

    QCOMPARE(groupsWithAccounts(conn), (QStringList{
                                           "Web |  | ",
                                           "web |  | ",
                                           "上海 | mine | mine-pw",
                                           "上海/新组 | team | team-pw",
                                           "上海/财务部 |  | ",
                                       }));
    QCOMPARE(computersInGroups(conn), (QStringList{
                                          "already |  |  | 上海/财务部",
                                          "fin | SH\\dbadmin | sh-pw | 上海/财务部",
                                          "new |  |  | 上海/新组",
                                          "web |  |  | Web",
                                          "web too |  |  | Web",
                                      }));
}

void TestImportStore::withoutGroupTablesImportsFlat()
{
    // A file that could not take the group tables still takes the computers.
    TestEnvironment env;
    DbConnection conn;
    env.createDatabase(conn);
    ImportBatch batch;
    batch.entries = {entry("a", "h1", 3389, "u", "pw", {"g"})};
    batch.groupAccounts = {{{"g"}, "u", "pw", false}};
    const ComputerImporter::Result result = ComputerImporter::Store(conn, batch, {});
    QCOMPARE(result.ids.size(), 1);
    QCOMPARE(stored(conn, result.ids.first()).account, QStringLiteral("u"));
    QCOMPARE(stored(conn, result.ids.first()).loginpwd, QStringLiteral("pw"));
}

void TestImportStore::moreMembersThanOneStatementCarries()
{
    // Memberships are written a few hundred a statement: every computer lands in its group.
    TestEnvironment env;
    DbConnection conn;
    createWithGroups(env, conn);
    QVector<ImportEntry> entries;
    const int count = DbQuery::MaxListParams * 2 + 3;
    for (int i = 0; i < count; ++i)
        entries << entry(QStringLiteral("n%1").arg(i), QStringLiteral("h%1").arg(i), 3389, {}, {},
                         {i % 3 == 0 ? QStringLiteral("a") : QStringLiteral("b")});
    const QVector<int> ids = ComputerImporter::Store(conn, entries, {}).ids;
    QCOMPARE(ids.size(), count);
    DbQuery q(conn);
    const QHash<int, int> membership = ComputerGroup::ReadMembership(q);
    QCOMPARE(membership.size(), count);
    const int a = membership.value(ids.at(0));
    const int b = membership.value(ids.at(1));
    QVERIFY(a != 0 && b != 0 && a != b);
    for (int i = 0; i < count; ++i)
        QCOMPARE(membership.value(ids.at(i)), i % 3 == 0 ? a : b);
}

void TestImportStore::importedComputerConnectsWithGroupsAccount()
{
#ifdef Q_OS_WIN
    QSKIP("the FreeRDP launcher is Linux's; tests/win covers mstsc");
#else
    TestEnvironment env;
    const QString bin = env.root() + QStringLiteral("bin/");
    const QString out = env.root() + QStringLiteral("out/");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(out));
    const QString client = bin + QStringLiteral("fake-client");
    QVERIFY(QFile::copy(QFINDTESTDATA("data/fake-rdp-client.sh"), client));
    QVERIFY(QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("ZELVANE_RDP_CLIENT", client.toUtf8());
    qputenv("ZELVANE_FAKE_CLIENT_OUT", out.toUtf8());
    const auto restore = qScopeGuard([] {
        qunsetenv("ZELVANE_RDP_CLIENT");
        qunsetenv("ZELVANE_FAKE_CLIENT_OUT");
    });

    DbConnection conn;
    createWithGroups(env, conn);
    const ImportBatch batch =
        RdgReader::Read(ImportFixtures::path(QStringLiteral("rdg/nested-accounts.rdg")));
    const int finDb1 = ComputerImporter::Store(conn, batch, {}).ids.first();

    // fin-db1 sits in 上海/财务部 with no account of its own; 上海 has the account.
    DbQuery q(conn);
    QCOMPARE(ClientLauncher::ConnectCompute(nullptr, q, finDb1, 0, 0), ClientLauncher::Outcome::Started);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out + QStringLiteral("argv")), 10000);
    const QByteArray argv = TestSupport::readFile(out + QStringLiteral("argv"));
    // The account goes in the connection file, the password on the client's standard input.
    QVERIFY(argv.split('\0').contains("/from-stdin:force"));
    QVERIFY(!argv.contains("sh-pw"));
    QVERIFY(
        TestSupport::readFile(AppPaths::ConnectionFilePath(finDb1)).contains("username:s:SH\\dbadmin\r\n"));
    QCOMPARE(TestSupport::readFile(out + QStringLiteral("stdin")), QByteArray("sh-pw\n"));
#endif
}

QTEST_GUILESS_MAIN(TestImportStore)
#include "TestImportStore.moc"
