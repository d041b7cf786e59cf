// Team lists against a real PostgreSQL server on 127.0.0.1: two members on one list see each
// other's changes, conflicting edits keep the first, removals come back from the recycle bin, a
// server restart leaves the local copy in place, a reader changes nothing, and no password reaches
// the server.
#include "PgTestServer.h"
#include "TestSupport.h"

#include "core/AppError.h"
#include "datamodule/DM_Unit.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "team/TeamCache.h"
#include "team/TeamConnection.h"
#include "team/TeamList.h"
#include "team/TeamListWatch.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <memory>

namespace
{
// One member's machine: a local encrypted store of its own and the joined list.
struct Member {
    std::unique_ptr<DbConnection> local;
    std::unique_ptr<TeamList> list;
    TeamListEntry entry;
};

TeamComputer newComputer(const QString& name, const QString& address)
{
    TeamComputer c;
    c.cname = name;
    c.ipaddress = address;
    c.ipport = 3390;
    c.account = QStringLiteral("ops\\admin");
    c.fullscreen = 1;
    c.screenwidth = 1280;
    c.screenheight = 800;
    c.driver = 1;
    c.memo = QStringLiteral("机房 B 第 3 排");
    return c;
}

int liveRows(PgTestServer& server, const QString& database)
{
    TeamConnection c;
    c.Connect(server.AdminSettings(database));
    return int(c.Exec("select count(*) from zelvane.compute where deleted_at is null").Integer(0, 0));
}
} // namespace

class TestTeamList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void changesReachTheOtherMember();
    void changesReadSinceTheLastReadMissNothing();
    void conflictingEditsKeepTheFirst();
    void groupsMoveAndRemoveWithoutLoops();
    void removedRowsComeBackFromTheRecycleBin();
    void serverRestartKeepsTheCopy();
    void offlineStartConnectsInTheBackground();
    void readerChangesNothing();
    void dumpHoldsNoPassword();
    void dataModuleJoinsAndLeaves();

private:
    Member member(const QString& user, const QString& password, const QString& localName);

    std::unique_ptr<PgTestServer> m_server;
    QTemporaryDir m_localDir;
    QString m_database;
    int m_databases = 0;
    QHash<QString, QString> m_passwords; // login -> its made-up password
};

void TestTeamList::initTestCase()
{
    if (!PgTestServer::Available())
        QSKIP(qPrintable(PgTestServer::UnavailableReason()));
    m_server = std::make_unique<PgTestServer>();
    QString error;
    QVERIFY2(m_server->Start(&error), qPrintable(error));
    // The roles come with the script, which the first database runs.
    m_server->CreateDatabase(QStringLiteral("setup"), true);
    m_passwords.insert(QStringLiteral("alice"),
                       m_server->CreateLogin(QStringLiteral("alice"), QStringLiteral("zelvane_editor")));
    m_passwords.insert(QStringLiteral("bob"),
                       m_server->CreateLogin(QStringLiteral("bob"), QStringLiteral("zelvane_editor")));
    m_passwords.insert(QStringLiteral("rita"),
                       m_server->CreateLogin(QStringLiteral("rita"), QStringLiteral("zelvane_reader")));
}

void TestTeamList::init()
{
    if (!m_server)
        QSKIP("no PostgreSQL server");
    if (!m_server->Running()) {
        QString error;
        QVERIFY2(m_server->Start(&error), qPrintable(error));
    }
    m_database = QStringLiteral("team%1").arg(++m_databases);
    m_server->CreateDatabase(m_database, true);
}

void TestTeamList::cleanupTestCase()
{
    if (m_server)
        QVERIFY(m_server->Stop());
}

Member TestTeamList::member(const QString& user, const QString& password, const QString& localName)
{
    Member m;
    m.local = std::make_unique<DbConnection>();
    m.local->SetDatabase(
        m_localDir.filePath(m_database + QLatin1Char('-') + localName + QStringLiteral(".prop")));
    m.local->SetPassword(QStringLiteral("local key of ") + localName);
    m.local->Open();
    for (const QString& statement : TestSupport::schemaStatements() + TeamCache::TableStatements())
        m.local->ExecSQL(statement);
    m.entry.name = QStringLiteral("运维");
    m.entry.settings = m_server->Settings(user, password, m_database);
    DbQuery q(*m.local);
    m.entry.id = TeamCache::AddList(q, m.entry);
    m.list = std::make_unique<TeamList>(*m.local, m.entry);
    return m;
}

void TestTeamList::changesReachTheOtherMember()
{
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    Member b = member(QStringLiteral("bob"), m_passwords.value(QStringLiteral("bob")), QStringLiteral("b"));
    QVERIFY2(a.list->Connect(), qPrintable(a.list->LastError()));
    QVERIFY2(b.list->Connect(), qPrintable(b.list->LastError()));
    QVERIFY(!a.list->ReadOnly());
    QVERIFY(a.list->ReadOnlyReason().isEmpty());

    TeamListWatch watch(*b.list);
    QSignalSpy changed(&watch, &TeamListWatch::Changed);
    QElapsedTimer clock;
    QList<qint64> delays;
    auto waitForB = [&](const std::function<bool()>& seen) {
        changed.clear();
        clock.start();
        // Generous: how soon is measured by the two-instance script and the benchmark, not here.
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0 && seen(), 10000);
        delays.append(clock.elapsed());
    };

    // An add in one is seen in the other, every field as written, stamped by the server.
    const TeamGroup group = a.list->AddGroup(QStringLiteral("数据库"), QString());
    TeamComputer pc = newComputer(QStringLiteral("db-01"), QStringLiteral("10.1.2.3"));
    pc.groupUuid = group.uuid;
    clock.start();
    const TeamComputer added = a.list->AddComputer(pc);
    QCOMPARE(added.version, 1LL);
    QCOMPARE(added.changedBy, QStringLiteral("alice"));
    QVERIFY(!added.changedAt.isEmpty());
    waitForB([&] { return b.list->FindComputer(added.uuid) != nullptr; });
    const TeamComputer* seen = b.list->FindComputer(added.uuid);
    QCOMPARE(*seen, added);
    QCOMPARE(seen->groupUuid, group.uuid);
    QCOMPARE(seen->memo, QStringLiteral("机房 B 第 3 排"));
    QVERIFY(b.list->FindGroup(group.uuid));

    // An edit.
    TeamComputer edited = added;
    edited.cname = QStringLiteral("db-01 (主)");
    edited.ipaddress = QStringLiteral("10.1.2.4");
    TeamComputer stored;
    QCOMPARE(a.list->UpdateComputer(edited, &stored), TeamList::Outcome::Saved);
    QCOMPARE(stored.version, 2LL);
    waitForB([&] {
        const TeamComputer* c = b.list->FindComputer(added.uuid);
        return c && c->ipaddress == QLatin1String("10.1.2.4");
    });
    QCOMPARE(b.list->FindComputer(added.uuid)->cname, QStringLiteral("db-01 (主)"));

    // A removal.
    a.list->RemoveComputers({added.uuid});
    QVERIFY(!a.list->FindComputer(added.uuid));
    waitForB([&] { return b.list->FindComputer(added.uuid) == nullptr; });
    qInfo("change seen by the other member after (ms): add %lld, edit %lld, removal %lld", delays.value(0),
          delays.value(1), delays.value(2));

    // The other member's copy in its own local store holds what it saw.
    DbQuery q(*b.local);
    QVector<TeamGroup> groups;
    QVector<TeamComputer> computers;
    TeamCache::ReadCopy(q, b.entry.id, &groups, &computers);
    QCOMPARE(groups, b.list->Groups());
    QVERIFY(computers.isEmpty());
}

void TestTeamList::changesReadSinceTheLastReadMissNothing()
{
    Member b = member(QStringLiteral("bob"), m_passwords.value(QStringLiteral("bob")), QStringLiteral("b"));
    QVERIFY(b.list->Connect());
    const TeamGroup group = b.list->AddGroup(QStringLiteral("组"), QString());
    TeamComputer inGroup = newComputer(QStringLiteral("in"), QStringLiteral("10.0.7.1"));
    inGroup.groupUuid = group.uuid;
    inGroup = b.list->AddComputer(inGroup);

    // A write whose transaction began before a read and commits after it is still read next time.
    TeamConnection late;
    late.Connect(m_server->AdminSettings(m_database));
    late.Exec("begin");
    late.Exec("insert into zelvane.compute (uuid, cname, ipaddress) values (gen_random_uuid(), 'late', "
              "'10.0.7.2')");
    TeamConnection quick;
    quick.Connect(m_server->AdminSettings(m_database));
    quick.Exec("insert into zelvane.compute (uuid, cname, ipaddress) values (gen_random_uuid(), 'quick', "
               "'10.0.7.3')");
    QVERIFY(b.list->Refresh());
    QCOMPARE(b.list->Computers().size(), 2);
    late.Exec("commit");
    QVERIFY(b.list->Refresh());
    QCOMPARE(b.list->Computers().size(), 3);

    // A group removed behind the program's back: its computer stands at the top, and goes back
    // into the group when the group comes back; the local copy follows each step.
    m_server->AdminExec(m_database, "update zelvane.computegroup set deleted_at = now()");
    QVERIFY(b.list->Refresh());
    QVERIFY(b.list->Groups().isEmpty());
    QCOMPARE(b.list->FindComputer(inGroup.uuid)->groupUuid, QString());
    m_server->AdminExec(m_database, "update zelvane.computegroup set deleted_at = null");
    QVERIFY(b.list->Refresh());
    QCOMPARE(b.list->FindComputer(inGroup.uuid)->groupUuid, group.uuid);

    TeamList copy(*b.local, b.entry);
    copy.LoadCopy();
    QCOMPARE(copy.Computers(), b.list->Computers());
    QCOMPARE(copy.Groups(), b.list->Groups());
    // And it is what a whole new read gives.
    TeamList fresh(*b.local, b.entry);
    QVERIFY(fresh.Connect());
    QCOMPARE(fresh.Computers(), b.list->Computers());
}

void TestTeamList::conflictingEditsKeepTheFirst()
{
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    Member b = member(QStringLiteral("bob"), m_passwords.value(QStringLiteral("bob")), QStringLiteral("b"));
    QVERIFY(a.list->Connect());
    const TeamComputer original =
        a.list->AddComputer(newComputer(QStringLiteral("web"), QStringLiteral("10.0.0.1")));
    QVERIFY(b.list->Connect());
    const TeamComputer bobsCopy = *b.list->FindComputer(original.uuid);

    TeamComputer first = original;
    first.memo = QStringLiteral("alice 的说明");
    TeamComputer now;
    QCOMPARE(a.list->UpdateComputer(first, &now), TeamList::Outcome::Saved);

    // Bob edits the version he read: refused, the newer row is handed back and shown.
    TeamComputer second = bobsCopy;
    second.memo = QStringLiteral("bob 的说明");
    second.ipport = 4000;
    TeamComputer newer;
    QCOMPARE(b.list->UpdateComputer(second, &newer), TeamList::Outcome::Conflict);
    QCOMPARE(TeamList::ConflictMessage(), QStringLiteral("该计算机已被他人修改，已显示最新内容。"));
    QCOMPARE(newer.memo, QStringLiteral("alice 的说明"));
    QCOMPARE(newer.version, 2LL);
    QCOMPARE(newer.changedBy, QStringLiteral("alice"));
    QCOMPARE(b.list->FindComputer(original.uuid)->memo, QStringLiteral("alice 的说明"));
    QVERIFY(a.list->Refresh());
    QCOMPARE(a.list->FindComputer(original.uuid)->ipport, 3390);

    // A move from the old version is refused as well, all of it.
    const TeamGroup group = b.list->AddGroup(QStringLiteral("前端"), QString());
    const TeamComputer other =
        b.list->AddComputer(newComputer(QStringLiteral("web-2"), QStringLiteral("10.0.0.2")));
    TeamComputer refusedBy;
    QCOMPARE(b.list->MoveComputers({other, bobsCopy}, group.uuid, &refusedBy), TeamList::Outcome::Conflict);
    QCOMPARE(refusedBy.uuid, original.uuid);
    QCOMPARE(b.list->FindComputer(other.uuid)->groupUuid, QString());

    // From the newer row the edit goes through.
    newer.memo = QStringLiteral("bob 在最新内容上改的");
    TeamComputer saved;
    QCOMPARE(b.list->UpdateComputer(newer, &saved), TeamList::Outcome::Saved);
    QCOMPARE(saved.version, 3LL);
    QCOMPARE(saved.changedBy, QStringLiteral("bob"));

    // An edit of a row another member removed writes nothing.
    a.list->RemoveComputers({original.uuid});
    TeamComputer gone;
    saved.memo = QStringLiteral("too late");
    QCOMPARE(b.list->UpdateComputer(saved, &gone), TeamList::Outcome::Missing);
    QVERIFY(!gone.deletedAt.isEmpty());
    QCOMPARE(gone.memo, QStringLiteral("bob 在最新内容上改的"));
}

void TestTeamList::groupsMoveAndRemoveWithoutLoops()
{
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    QVERIFY(a.list->Connect());
    const TeamGroup top = a.list->AddGroup(QStringLiteral(" 上海 "), QString());
    QCOMPARE(top.gname, QStringLiteral("上海"));
    const TeamGroup inner = a.list->AddGroup(QStringLiteral("财务部"), top.uuid);
    TeamComputer pc = newComputer(QStringLiteral("fin"), QStringLiteral("10.9.9.9"));
    pc.groupUuid = inner.uuid;
    pc = a.list->AddComputer(pc);

    for (const QString& bad : {QStringLiteral("  "), QStringLiteral("a/b"), QString(65, QLatin1Char('x'))})
        QVERIFY_THROWS_EXCEPTION(AppError, a.list->AddGroup(bad, QString()));

    // A group cannot go under itself or anything inside it.
    TeamGroup loop = *a.list->FindGroup(top.uuid);
    TeamGroup current;
    for (const QString& parent : {top.uuid, inner.uuid}) {
        loop.parentUuid = parent;
        QVERIFY_THROWS_EXCEPTION(AppError, a.list->UpdateGroup(loop, &current));
    }
    QCOMPARE(a.list->FindGroup(top.uuid)->parentUuid, QString());

    // Removing the inner group moves its computer up to its parent.
    a.list->RemoveGroup(inner.uuid);
    QVERIFY(!a.list->FindGroup(inner.uuid));
    QCOMPARE(a.list->FindComputer(pc.uuid)->groupUuid, top.uuid);
    QCOMPARE(a.list->RemovedGroups().size(), 1);
    a.list->RestoreGroups({inner.uuid});
    QCOMPARE(a.list->FindGroup(inner.uuid)->parentUuid, top.uuid);

    // The chain up from a group; it ends even on a loop another program wrote.
    QCOMPARE(a.list->GroupChain(inner.uuid), (QStringList{inner.uuid, top.uuid}));
    QVERIFY(a.list->GroupChain(QString()).isEmpty());
    m_server->AdminExec(m_database, QStringLiteral("update zelvane.computegroup set parent_uuid = '%1' "
                                                   "where uuid = '%2'")
                                        .arg(inner.uuid, top.uuid)
                                        .toUtf8());
    QVERIFY(a.list->Refresh());
    QCOMPARE(a.list->FindGroup(top.uuid)->parentUuid, inner.uuid);
    QCOMPARE(a.list->GroupChain(inner.uuid).size(), a.list->Groups().size() + 1);
}

void TestTeamList::removedRowsComeBackFromTheRecycleBin()
{
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    Member b = member(QStringLiteral("bob"), m_passwords.value(QStringLiteral("bob")), QStringLiteral("b"));
    QVERIFY(a.list->Connect());
    const TeamComputer kept =
        a.list->AddComputer(newComputer(QStringLiteral("keep"), QStringLiteral("10.0.1.1")));
    const TeamComputer old =
        a.list->AddComputer(newComputer(QStringLiteral("old"), QStringLiteral("10.0.1.2")));
    a.list->RemoveComputers({kept.uuid, old.uuid});
    QVERIFY(a.list->Computers().isEmpty());
    // An editor cannot date a removal back to have it purged early...
    TeamConnection editor;
    editor.Connect(
        m_server->Settings(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), m_database));
    editor.Exec("update zelvane.compute set deleted_at = now() - interval '31 days'");
    QCOMPARE(editor.Exec("select count(*) from zelvane.compute where deleted_at > now() - interval '1 hour'")
                 .Integer(0, 0),
             2LL);
    // ...but time passes: one of them was removed 31 days ago (the server's own stamping set aside).
    m_server->AdminExec(m_database,
                        QByteArray("set session_replication_role = replica; update zelvane.compute "
                                   "set deleted_at = now() - interval '31 days' where cname = 'old'"));

    QVERIFY(b.list->Connect()); // an editor's connect purges what is past its time
    const QVector<TeamComputer> bin = b.list->RemovedComputers();
    QCOMPARE(bin.size(), 1);
    QCOMPARE(bin.first().uuid, kept.uuid);
    QVERIFY(!bin.first().deletedAt.isEmpty());
    TeamConnection admin;
    admin.Connect(m_server->AdminSettings(m_database));
    QCOMPARE(admin.Exec("select count(*) from zelvane.compute").Integer(0, 0), 1LL);

    b.list->RestoreComputers({kept.uuid, old.uuid});
    QCOMPARE(b.list->Computers().size(), 1);
    const TeamComputer back = b.list->Computers().first();
    QCOMPARE(back.uuid, kept.uuid);
    QCOMPARE(back.ipaddress, kept.ipaddress);
    QCOMPARE(back.memo, kept.memo);
    QCOMPARE(back.changedBy, QStringLiteral("bob"));
    QVERIFY(back.version > kept.version);
    QVERIFY(b.list->RemovedComputers().isEmpty());
    QVERIFY(a.list->Refresh());
    QVERIFY(a.list->FindComputer(kept.uuid));
}

void TestTeamList::serverRestartKeepsTheCopy()
{
    if (m_server->External())
        QSKIP("the server of this run was started outside the test and stays up");
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    QVERIFY(a.list->Connect());
    for (int i = 0; i < 5; ++i)
        a.list->AddComputer(newComputer(QStringLiteral("pc-%1").arg(i), QStringLiteral("10.0.2.%1").arg(i)));
    a.list->AddGroup(QStringLiteral("机房"), QString());
    const QVector<TeamComputer> before = a.list->Computers();
    const QVector<TeamGroup> groupsBefore = a.list->Groups();

    TeamListWatch watch(*a.list, nullptr, 30000, 200);
    QSignalSpy changed(&watch, &TeamListWatch::Changed);
    QVERIFY(m_server->Stop());

    // The session notices the lost server and serves what it had, read-only.
    QTRY_VERIFY_WITH_TIMEOUT(!a.list->Online(), 5000);
    QVERIFY(changed.count() > 0);
    QVERIFY(a.list->ReadOnly());
    QVERIFY(a.list->ReadOnlyReason().contains(QStringLiteral("离线")));
    QCOMPARE(a.list->Computers(), before);
    QVERIFY_THROWS_EXCEPTION(AppError,
                             a.list->AddComputer(newComputer(QStringLiteral("x"), QStringLiteral("x"))));

    // A start while the server is down shows the local copy.
    TeamList restart(*a.local, a.entry);
    QVERIFY(!restart.Connect(2));
    QVERIFY(!restart.LastError().isEmpty());
    QCOMPARE(restart.Computers(), before);
    QCOMPARE(restart.Groups(), groupsBefore);

    // Back again: the watch reconnects by itself, and nothing is lost.
    QString error;
    QVERIFY2(m_server->Start(&error), qPrintable(error));
    changed.clear();
    QTRY_VERIFY_WITH_TIMEOUT(a.list->Online(), 10000);
    QVERIFY(changed.count() > 0);
    QCOMPARE(a.list->Computers(), before);
    const TeamComputer after =
        a.list->AddComputer(newComputer(QStringLiteral("pc-5"), QStringLiteral("10.0.2.5")));
    QCOMPARE(a.list->Computers().size(), 6);
    QVERIFY(a.list->FindComputer(after.uuid));
    QCOMPARE(liveRows(*m_server, m_database), 6);
    QVERIFY(restart.Connect());
    QCOMPARE(restart.Computers(), a.list->Computers());
}

void TestTeamList::offlineStartConnectsInTheBackground()
{
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    QVERIFY(a.list->Connect());
    a.list->AddComputer(newComputer(QStringLiteral("pc"), QStringLiteral("10.0.6.1")));
    const QVector<TeamComputer> rows = a.list->Computers();

    // A new start shows the copy at once and connects while the event loop runs.
    TeamList start(*a.local, a.entry);
    start.LoadCopy();
    QCOMPARE(start.Computers(), rows);
    QVERIFY(!start.Online());
    TeamListWatch watch(start);
    QSignalSpy changed(&watch, &TeamListWatch::Changed);
    watch.ConnectNow();
    QVERIFY(start.Connecting());
    QTRY_VERIFY_WITH_TIMEOUT(start.Online(), 5000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(start.Computers(), rows);
    QVERIFY(!start.ReadOnly());

    // A server given by name is looked up in the background first, and reached by the addresses
    // found (localhost: from the hosts file, no traffic).
    TeamListEntry named = a.entry;
    named.settings.server = QStringLiteral("localhost");
    TeamList byName(*a.local, named);
    byName.LoadCopy();
    TeamListWatch watchByName(byName);
    watchByName.ConnectNow();
    QVERIFY(!byName.Connecting()); // looking the name up, no connection started yet
    QTRY_VERIFY_WITH_TIMEOUT(byName.Online(), 5000);
    QVERIFY(!byName.Entry().settings.addresses.isEmpty());
    QCOMPARE(byName.Computers(), rows);

    // A server that takes the connection and never answers is given up after the time allowed.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    TeamListEntry mute = a.entry;
    mute.settings.port = silent.serverPort();
    TeamList stuck(*a.local, mute);
    stuck.LoadCopy();
    TeamListWatch slow(stuck, nullptr, 30000, 60000, 300);
    slow.ConnectNow();
    QVERIFY(stuck.Connecting());
    QTRY_VERIFY_WITH_TIMEOUT(!stuck.Connecting(), 10000);
    QVERIFY(!stuck.Online());
    QVERIFY2(stuck.LastError().contains(QStringLiteral("超时")), qPrintable(stuck.LastError()));
    QCOMPARE(stuck.Computers(), rows);

    // A closed port: refused, offline, the copy kept.
    silent.close();
    slow.ConnectNow();
    QTRY_VERIFY_WITH_TIMEOUT(!stuck.Connecting(), 10000);
    QVERIFY(!stuck.Online());
    QVERIFY(!stuck.LastError().contains(QStringLiteral("超时")));
}

void TestTeamList::readerChangesNothing()
{
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    QVERIFY(a.list->Connect());
    const TeamGroup group = a.list->AddGroup(QStringLiteral("组"), QString());
    const TeamComputer pc =
        a.list->AddComputer(newComputer(QStringLiteral("pc"), QStringLiteral("10.0.3.1")));
    a.list->RemoveComputers(
        {a.list->AddComputer(newComputer(QStringLiteral("bin"), QStringLiteral("1.1.1.1"))).uuid});

    Member r = member(QStringLiteral("rita"), m_passwords.value(QStringLiteral("rita")), QStringLiteral("r"));
    QVERIFY2(r.list->Connect(), qPrintable(r.list->LastError()));
    QVERIFY(r.list->ReadOnly());
    QVERIFY(r.list->ReadOnlyReason().contains(QStringLiteral("只有读取权限")));
    QCOMPARE(r.list->Computers().size(), 1);

    // Each write is refused before it is sent.
    TeamComputer edited = *r.list->FindComputer(pc.uuid);
    edited.cname = QStringLiteral("changed");
    TeamComputer current;
    TeamGroup groupNow;
    QVERIFY_THROWS_EXCEPTION(AppError,
                             r.list->AddComputer(newComputer(QStringLiteral("n"), QStringLiteral("n"))));
    QVERIFY_THROWS_EXCEPTION(AppError, r.list->UpdateComputer(edited, &current));
    QVERIFY_THROWS_EXCEPTION(AppError, r.list->MoveComputers({edited}, group.uuid, &current));
    QVERIFY_THROWS_EXCEPTION(AppError, r.list->RemoveComputers({pc.uuid}));
    QVERIFY_THROWS_EXCEPTION(AppError, r.list->RestoreComputers({pc.uuid}));
    QVERIFY_THROWS_EXCEPTION(AppError, r.list->AddGroup(QStringLiteral("g"), QString()));
    QVERIFY_THROWS_EXCEPTION(AppError, r.list->RemoveGroup(group.uuid));
    QVERIFY_THROWS_EXCEPTION(AppError, r.list->PurgeExpired());

    // And the server refuses them too, whatever a client sends.
    TeamConnection raw;
    raw.Connect(
        m_server->Settings(QStringLiteral("rita"), m_passwords.value(QStringLiteral("rita")), m_database));
    const char* writes[] = {
        "update zelvane.compute set cname = 'x'",
        "delete from zelvane.compute",
        "insert into zelvane.compute (uuid, cname, ipaddress) values (gen_random_uuid(), 'x', 'x')",
        "update zelvane.computegroup set gname = 'x'",
        "select zelvane.purge_removed()",
        "drop table zelvane.compute",
        "truncate zelvane.compute",
    };
    for (const char* sql : writes) {
        QVERIFY_THROWS_EXCEPTION(AppError, raw.Exec(sql));
        QCOMPARE(raw.SqlState(), QStringLiteral("42501")); // insufficient privilege
    }
    QVERIFY(a.list->Refresh());
    QCOMPARE(a.list->FindComputer(pc.uuid)->cname, QStringLiteral("pc"));
    QCOMPARE(a.list->FindComputer(pc.uuid)->version, 1LL);
    QCOMPARE(a.list->Groups().size(), 1);

    // Editors may delete nothing directly either: only the purge of old removals.
    TeamConnection editor;
    editor.Connect(
        m_server->Settings(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), m_database));
    QVERIFY_THROWS_EXCEPTION(AppError, editor.Exec("delete from zelvane.compute"));
    QCOMPARE(liveRows(*m_server, m_database), 1);
}

void TestTeamList::dumpHoldsNoPassword()
{
    if (m_server->External())
        QSKIP("pg_dump runs beside a server of the test's own");
    Member a =
        member(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), QStringLiteral("a"));
    QVERIFY(a.list->Connect());
    TeamComputer pc = newComputer(QStringLiteral("vault"), QStringLiteral("10.0.4.1"));
    const TeamComputer stored = a.list->AddComputer(pc);
    const TeamGroup group = a.list->AddGroup(QStringLiteral("保险库"), QString());
    TeamGroup withAccount = group;
    withAccount.account = QStringLiteral("vault\\ops");
    TeamGroup now;
    QCOMPARE(a.list->UpdateGroup(withAccount, &now), TeamList::Outcome::Saved);

    // The member keeps passwords for the computer and the group locally, as the list keeps them.
    const QString secret = QStringLiteral("Zv-独特-%1").arg(PgTestServer::RandomPassword());
    const QString groupSecret = QStringLiteral("Grp-%1").arg(PgTestServer::RandomPassword());
    DbQuery q(*a.local);
    TeamCache::RememberPassword(q, a.entry.id, stored.uuid, QString(), secret);
    TeamCache::RememberPassword(q, a.entry.id, group.uuid, QStringLiteral("vault\\ops"), groupSecret);
    QCOMPARE(TeamCache::Password(q, stored.uuid), secret);

    // Edits after that carry no password either.
    TeamComputer edited = *a.list->FindComputer(stored.uuid);
    edited.memo = QStringLiteral("已改");
    TeamComputer after;
    QCOMPARE(a.list->UpdateComputer(edited, &after), TeamList::Outcome::Saved);

    const QByteArray dump = m_server->Dump(m_database);
    QVERIFY(dump.contains("vault"));
    for (const QByteArray& forbidden :
         {secret.toUtf8(), groupSecret.toUtf8(), m_passwords.value(QStringLiteral("alice")).toUtf8(),
          QByteArray("loginpwd"), QByteArray("password")})
        QVERIFY2(!dump.toLower().contains(forbidden.toLower()), forbidden.constData());
    // No column of the server's tables could hold one.
    TeamConnection admin;
    admin.Connect(m_server->AdminSettings(m_database));
    QCOMPARE(
        admin
            .Exec("select count(*) from information_schema.columns where table_schema = 'zelvane' "
                  "and (column_name like '%pw%' or column_name like '%pass%' or column_name like '%secret%')")
            .Integer(0, 0),
        0LL);
}

void TestTeamList::dataModuleJoinsAndLeaves()
{
    TestEnvironment env;
    MessageRecorder boxes;
    auto started = std::make_unique<TDM>(nullptr);
    TDM& first = *started;
    QVERIFY(!first.Terminated());

    TeamListEntry entry;
    entry.settings =
        m_server->Settings(QStringLiteral("alice"), m_passwords.value(QStringLiteral("alice")), m_database);

    // A wrong password keeps nothing and says why; the password is not in the reason.
    TeamListEntry wrong = entry;
    wrong.settings.password = QStringLiteral("not-her-password");
    QVERIFY(!TDM::TestTeamConnection(wrong.settings).isEmpty());
    QVERIFY_THROWS_EXCEPTION(AppError, first.JoinTeamList(wrong));
    QVERIFY(first.TeamLists().isEmpty());
    try {
        first.JoinTeamList(wrong);
    } catch (const AppError& e) {
        QVERIFY(!e.message().contains(wrong.settings.password));
    }

    QCOMPARE(TDM::TestTeamConnection(entry.settings), QString());
    const int id = first.JoinTeamList(entry);
    QCOMPARE(first.TeamLists().size(), 1);
    const TeamListEntry kept = first.TeamLists().first();
    QCOMPARE(kept.name, m_database); // no name given: the database's
    QCOMPARE(kept.settings.password, entry.settings.password);
    QCOMPARE(kept.settings.port, entry.settings.port);
    QVERIFY(kept.settings.tls == TeamConnectionSettings::Tls::Disable);

    TeamList* list = first.TeamListOf(id);
    QVERIFY(list && list->Online());
    QCOMPARE(first.TeamListOf(id), list);
    QVERIFY(!first.TeamListOf(id + 1));
    const TeamComputer pc = list->AddComputer(newComputer(QStringLiteral("pc"), QStringLiteral("10.0.5.1")));
    first.RememberTeamPassword(id, pc.uuid, QString(), QStringLiteral("kept locally"));
    QVERIFY(first.HasTeamPassword(pc.uuid));
    QCOMPARE(first.TeamPassword(pc.uuid), QStringLiteral("kept locally"));
    first.RememberTeamPassword(id, pc.uuid, QStringLiteral("acct"), QStringLiteral("changed"));
    QString account;
    QCOMPARE(first.TeamPassword(pc.uuid, &account), QStringLiteral("changed"));
    QCOMPARE(account, QStringLiteral("acct"));
    first.ForgetTeamPassword(pc.uuid);
    QVERIFY(!first.HasTeamPassword(pc.uuid));
    first.RememberTeamPassword(id, pc.uuid, QString(), QStringLiteral("kept again"));
    // One kept for a computer that has left the team since.
    const TeamComputer gone =
        list->AddComputer(newComputer(QStringLiteral("gone"), QStringLiteral("10.0.5.2")));
    first.RememberTeamPassword(id, gone.uuid, QString(), QStringLiteral("kept for a removed one"));
    list->RemoveComputers({gone.uuid});

    // The next start serves the copy before the server is asked.
    started.reset();
    started = std::make_unique<TDM>(nullptr);
    TDM& dm = *started;
    QCOMPARE(dm.TeamLists().size(), 1);
    TeamList* copy = dm.TeamListOf(id, false);
    QVERIFY(copy && !copy->Online());
    QCOMPARE(copy->Computers().size(), 1);
    QCOMPARE(copy->Computers().first().uuid, pc.uuid);
    QCOMPARE(dm.TeamPassword(pc.uuid), QStringLiteral("kept again"));

    // Followed, it comes online by itself and tells of another member's change.
    QSignalSpy changed(&dm, &TDM::TeamListChanged);
    QVERIFY(dm.FollowTeamList(id));
    QVERIFY(!dm.FollowTeamList(id + 1));
    QTRY_VERIFY_WITH_TIMEOUT(copy->Online(), 5000);
    QCOMPARE(dm.TeamListOf(id), copy);
    Member bob =
        member(QStringLiteral("bob"), m_passwords.value(QStringLiteral("bob")), QStringLiteral("bob"));
    QVERIFY(bob.list->Connect());
    changed.clear();
    const TeamComputer fromBob =
        bob.list->AddComputer(newComputer(QStringLiteral("bob's"), QStringLiteral("10.0.5.3")));
    QTRY_VERIFY_WITH_TIMEOUT(copy->FindComputer(fromBob.uuid), 10000);
    QVERIFY(changed.count() > 0);
    QCOMPARE(changed.first().first().toInt(), id);

    // A local group's login chosen for a team group is forgotten with the list too.
    dm.SetTeamGroupLocalLogin(id, QStringLiteral("00000000-0000-4000-8000-000000000001"), 7);
    QCOMPARE(dm.TeamGroupLocalLogin(QStringLiteral("00000000-0000-4000-8000-000000000001")), 7);

    // Leaving forgets the list, its copy and its passwords here; the server keeps the rows.
    dm.LeaveTeamList(id);
    QCOMPARE(dm.TeamGroupLocalLogin(QStringLiteral("00000000-0000-4000-8000-000000000001")), 0);
    QVERIFY(dm.TeamLists().isEmpty());
    QVERIFY(!dm.TeamListOf(id));
    QVERIFY(!dm.HasTeamPassword(pc.uuid));
    QVERIFY(!dm.HasTeamPassword(gone.uuid));
    DbQuery q(dm.PubConn);
    q.SetSQL(QStringLiteral("select (select count(*) from teamcompute)+(select count(*) from teamgroup)"));
    q.Open();
    QCOMPARE(q.FieldAsInteger(0), 0LL);
    q.Close();
    QCOMPARE(liveRows(*m_server, m_database), 2);
}

QTEST_MAIN(TestTeamList)
#include "TestTeamList.moc"
