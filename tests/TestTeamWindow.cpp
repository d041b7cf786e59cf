// Team lists in the main window against a real PostgreSQL server on 127.0.0.1: joining through
// 工具 → 团队列表…, the list's group with its computers after the local groups, another member's
// add arriving by itself, the offline mark, commands that would write refused on team rows, and a
// team computer connected through the stand-in client with a password kept only on this machine.
#include "PgTestServer.h"
#include "TestSupport.h"

#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "team/TeamCache.h"
#include "team/TeamList.h"
#include "ui/ComputerListModel.h"
#include "ui/ComputerTreeModel.h"
#include "ui/CredentialsDialog.h"
#include "ui/Main_Unit.h"
#include "ui/TeamListDialog.h"
#include "ui/TeamListsDialog.h"
#include "ui/TeamRows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <memory>

namespace
{
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// Another member of the team: a local store of its own and the list on the same server.
struct OtherMember {
    std::unique_ptr<DbConnection> local;
    std::unique_ptr<TeamList> list;
};
} // namespace

class TestTeamWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void joinShowsTheTeamAndFollowsIt();
    void teamRowsAreOnlyConnected();
    void connectKeepsThePasswordHereAndWorksOffline();

private:
    void createWindow();
    OtherMember otherMember();
    QTreeView* list() const { return m_window->findChild<QTreeView*>(QStringLiteral("lvCompute")); }
    QStringList names(const QModelIndex& parent = QModelIndex()) const
    {
        QStringList out;
        for (int row = 0; row < list()->model()->rowCount(parent); ++row)
            out << list()->model()->index(row, 0, parent).data().toString();
        return out;
    }
    // The top-level row whose name starts with prefix.
    QModelIndex topRow(const QString& prefix) const
    {
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            const QModelIndex index = list()->model()->index(row, 0);
            if (index.data().toString().startsWith(prefix))
                return index;
        }
        return QModelIndex();
    }
    QModelIndex childRow(const QModelIndex& parent, const QString& name) const
    {
        for (int row = 0; row < list()->model()->rowCount(parent); ++row) {
            const QModelIndex index = list()->model()->index(row, 0, parent);
            if (index.data().toString() == name)
                return index;
        }
        return QModelIndex();
    }
    QStringList clientRuns() const
    {
        return QString::fromUtf8(TestSupport::readFile(m_clientLog))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    TeamConnectionSettings alice() const
    {
        return m_server->Settings(QStringLiteral("alice"), m_alicePassword, m_database);
    }
    // Joins the list as alice without the window (for the tests that start with it joined).
    int join(const QString& name);

    std::unique_ptr<PgTestServer> m_server;
    QString m_alicePassword;
    QString m_bobPassword;
    QString m_database;
    int m_databases = 0;
    QTemporaryDir m_otherDir;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<TfrmMain> m_window;
    std::unique_ptr<TDM> m_dm;
    QString m_clientLog;
};

void TestTeamWindow::initTestCase()
{
    if (!PgTestServer::Available())
        QSKIP(qPrintable(QStringLiteral("PostgreSQL server programs not found in %1: install postgresql "
                                        "(scripts/install-deps.sh) or set ZELVANE_PG_BIN")
                             .arg(PgTestServer::BinDir())));
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    m_server = std::make_unique<PgTestServer>();
    QString error;
    QVERIFY2(m_server->Start(&error), qPrintable(error));
    m_server->CreateDatabase(QStringLiteral("setup"), true);
    m_alicePassword = m_server->CreateLogin(QStringLiteral("alice"), QStringLiteral("zelvane_editor"));
    m_bobPassword = m_server->CreateLogin(QStringLiteral("bob"), QStringLiteral("zelvane_editor"));
}

void TestTeamWindow::init()
{
    if (!m_server)
        QSKIP("no PostgreSQL server");
    if (!m_server->Running()) {
        QString error;
        QVERIFY2(m_server->Start(&error), qPrintable(error));
    }
    m_database = QStringLiteral("teamwin%1").arg(++m_databases);
    m_server->CreateDatabase(m_database, true);

    m_env = std::make_unique<TestEnvironment>();
    m_boxes = std::make_unique<MessageRecorder>();
    const QString bin = m_env->root() + QStringLiteral("bin/");
    QVERIFY(QDir().mkpath(bin));
    m_clientLog = m_env->root() + QStringLiteral("client.log");
    QFile client(bin + QStringLiteral("rdp-client"));
    QVERIFY(client.open(QIODevice::WriteOnly));
    client.write("#!/bin/sh\ncat > /dev/null\nprintf '%s\\n' \"$*\" >> \"$ZELVANE_UI_CLIENT_LOG\"\n");
    client.close();
    QVERIFY(client.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("ZELVANE_RDP_CLIENT", client.fileName().toUtf8());
    qputenv("ZELVANE_UI_CLIENT_LOG", m_clientLog.toUtf8());
    createWindow();
}

void TestTeamWindow::createWindow()
{
    m_dm.reset();
    m_window.reset();
    m_window = std::make_unique<TfrmMain>();
    m_dm = std::make_unique<TDM>(m_window.get());
    QVERIFY(m_dm->PubConn.IsOpen());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_VERIFY(!m_window->ListLoading());
}

void TestTeamWindow::cleanup()
{
    m_dm.reset();
    m_window.reset();
    qunsetenv("ZELVANE_RDP_CLIENT");
    qunsetenv("ZELVANE_UI_CLIENT_LOG");
    m_boxes.reset();
    m_env.reset();
}

void TestTeamWindow::cleanupTestCase()
{
    if (m_server)
        QVERIFY(m_server->Stop());
}

OtherMember TestTeamWindow::otherMember()
{
    OtherMember m;
    m.local = std::make_unique<DbConnection>();
    m.local->SetDatabase(m_otherDir.filePath(m_database + QStringLiteral("-bob.prop")));
    m.local->SetPassword(QStringLiteral("bob's local key"));
    m.local->Open();
    for (const QString& statement : TestSupport::schemaStatements() + TeamCache::TableStatements())
        m.local->ExecSQL(statement);
    TeamListEntry entry;
    entry.name = QStringLiteral("运维");
    entry.settings = m_server->Settings(QStringLiteral("bob"), m_bobPassword, m_database);
    DbQuery q(*m.local);
    entry.id = TeamCache::AddList(q, entry);
    m.list = std::make_unique<TeamList>(*m.local, entry);
    if (!m.list->Connect())
        qFatal("bob cannot connect: %s", qPrintable(m.list->LastError()));
    return m;
}

int TestTeamWindow::join(const QString& name)
{
    TeamListEntry entry;
    entry.name = name;
    entry.settings = alice();
    return m_dm->JoinTeamList(entry);
}

void TestTeamWindow::joinShowsTheTeamAndFollowsIt()
{
    OtherMember bob = otherMember();
    const TeamGroup databases = bob.list->AddGroup(QStringLiteral("数据库"), QString());
    TeamComputer db;
    db.cname = QStringLiteral("db-01");
    db.ipaddress = QStringLiteral("10.1.2.3");
    db.groupUuid = databases.uuid;
    bob.list->AddComputer(db);
    TeamComputer web;
    web.cname = QStringLiteral("web-01");
    web.ipaddress = QStringLiteral("10.1.2.9");
    bob.list->AddComputer(web);
    // A local group and computer: the team list stands after the local groups.
    m_dm->CreateGroup(QStringLiteral("本地"), 0);
    m_window->LoadComputeList();

    QString tested;
    bool stayedOpen = false;
    bool passwordShown = true;
    int port = 0;
    DialogDriver<TeamListsDialog> lists([&](TeamListsDialog* dialog) {
        DialogDriver<TeamListDialog> joining([&](TeamListDialog* d) {
            // A new list: port 5432, and TLS follows the server typed until chosen.
            port = child<QSpinBox>(d, "spnTeamPort")->value();
            auto* tls = child<QComboBox>(d, "cbTeamTls");
            child<QLineEdit>(d, "edtTeamServer")->setText(QStringLiteral("db.example.org"));
            const QString remote = tls->currentText();
            child<QLineEdit>(d, "edtTeamServer")->setText(QStringLiteral("127.0.0.1"));
            tested = remote + QLatin1Char('|') + tls->currentText();
            child<QLineEdit>(d, "edtTeamName")->setText(QStringLiteral("运维"));
            child<QSpinBox>(d, "spnTeamPort")->setValue(alice().port);
            child<QLineEdit>(d, "edtTeamDatabase")->setText(m_database);
            child<QLineEdit>(d, "edtTeamUser")->setText(QStringLiteral("alice"));
            auto* password = child<QLineEdit>(d, "edtTeamPassword");
            passwordShown = password->echoMode() != QLineEdit::Password;
            // A wrong password: the test and 确定 both say why, and the dialog stays.
            password->setText(QStringLiteral("not-her-password"));
            child<QPushButton>(d, "btnTeamTest")->click();
            tested += QLatin1Char('|') + child<QLabel>(d, "lblTeamTest")->text();
            child<QPushButton>(d, "btnTeamOk")->click();
            stayedOpen = d->isVisible();
            password->setText(m_alicePassword);
            child<QPushButton>(d, "btnTeamTest")->click();
            tested += QLatin1Char('|') + child<QLabel>(d, "lblTeamTest")->text();
            child<QPushButton>(d, "btnTeamOk")->click();
        });
        child<QPushButton>(dialog, "btnTeamJoin")->click();
        QVERIFY(joining.asked);
        dialog->reject();
    });
    m_window->findChild<QAction*>(QStringLiteral("actTeamLists"))->trigger();
    QVERIFY(lists.asked);
    QVERIFY(!passwordShown);
    QCOMPARE(port, 5432);
    QVERIFY(stayedOpen);
    const QStringList steps = tested.split(QLatin1Char('|'));
    QCOMPARE(steps.value(0), QStringLiteral("要求"));
    QCOMPARE(steps.value(1), QStringLiteral("不使用"));
    QVERIFY(!steps.value(2).isEmpty() && steps.value(2) != QStringLiteral("连接成功"));
    QVERIFY(!steps.value(2).contains(QStringLiteral("not-her-password")));
    QCOMPARE(steps.value(3), QStringLiteral("连接成功"));
    QCOMPARE(m_boxes->requests.size(), 1); // the refused 确定
    QVERIFY(!m_boxes->lastText().contains(QStringLiteral("not-her-password")));
    QCOMPARE(m_dm->TeamLists().size(), 1);

    // The team's group after the local one, holding its groups and computers.
    QCOMPARE(names(), (QStringList{QStringLiteral("本地"), QStringLiteral("团队：运维")}));
    QCOMPARE(m_dm->TeamLists().first().name, QStringLiteral("运维"));
    const QModelIndex team = topRow(QStringLiteral("团队："));
    QCOMPARE(names(team), (QStringList{QStringLiteral("数据库"), QStringLiteral("web-01")}));
    QCOMPARE(names(childRow(team, QStringLiteral("数据库"))), QStringList{QStringLiteral("db-01")});
    QVERIFY(TeamRows::IsTeamId(ComputerTreeModel::GroupId(team)));

    // Another member's add arrives by itself; the selected team computer stays selected.
    list()->setCurrentIndex(childRow(team, QStringLiteral("web-01")));
    TeamComputer app;
    app.cname = QStringLiteral("app-01");
    app.ipaddress = QStringLiteral("10.1.2.10");
    bob.list->AddComputer(app);
    QTRY_VERIFY_WITH_TIMEOUT(names(topRow(QStringLiteral("团队："))).contains(QStringLiteral("app-01")),
                             5000);
    QCOMPARE(list()->currentIndex().data().toString(), QStringLiteral("web-01"));

    // A find reaches team rows, by their group's name too.
    m_window->OpenFind(QStringLiteral("数据库"));
    QCOMPARE(m_window->findChild<ComputerListModel*>()->MatchCount(), 1);
    m_window->CloseFind();

    // 修改…: the kept password is not shown; left empty it stays, and a new name alone needs no
    // test of the server.
    QString shownPassword = QStringLiteral("?");
    DialogDriver<TeamListsDialog> editing([&](TeamListsDialog* dialog) {
        DialogDriver<TeamListDialog> edit([&](TeamListDialog* d) {
            shownPassword = child<QLineEdit>(d, "edtTeamPassword")->text();
            child<QLineEdit>(d, "edtTeamName")->setText(QStringLiteral("运维二组"));
            child<QPushButton>(d, "btnTeamOk")->click();
        });
        child<QListWidget>(dialog, "lstTeamLists")->setCurrentRow(0);
        child<QPushButton>(dialog, "btnTeamEdit")->click();
        QVERIFY(edit.asked);
        dialog->reject();
    });
    m_window->findChild<QAction*>(QStringLiteral("actTeamLists"))->trigger();
    QVERIFY(editing.asked);
    QCOMPARE(shownPassword, QString());
    QCOMPARE(m_dm->TeamLists().first().name, QStringLiteral("运维二组"));
    QCOMPARE(m_dm->TeamLists().first().settings.password, m_alicePassword);
    // Made anew, it shows its copy, then comes online again by itself.
    QTRY_COMPARE_WITH_TIMEOUT(topRow(QStringLiteral("团队：")).data().toString(),
                              QStringLiteral("团队：运维二组"), 5000);

    // Leaving asks first; the team's rows go, the server keeps them.
    DialogDriver<TeamListsDialog> leaving([&](TeamListsDialog* dialog) {
        child<QListWidget>(dialog, "lstTeamLists")->setCurrentRow(0);
        child<QPushButton>(dialog, "btnTeamLeave")->click();
        dialog->reject();
    });
    m_window->findChild<QAction*>(QStringLiteral("actTeamLists"))->trigger();
    QVERIFY(leaving.asked);
    QCOMPARE(m_boxes->requests.last().icon, MessageBox::Icon::Question);
    QVERIFY(m_dm->TeamLists().isEmpty());
    QCOMPARE(names(), QStringList{QStringLiteral("本地")});
    QVERIFY(bob.list->Refresh());
    QCOMPARE(bob.list->Computers().size(), 3);
}

void TestTeamWindow::teamRowsAreOnlyConnected()
{
    OtherMember bob = otherMember();
    const TeamGroup group = bob.list->AddGroup(QStringLiteral("网关"), QString());
    TeamComputer gw;
    gw.cname = QStringLiteral("gw-01");
    gw.ipaddress = QStringLiteral("10.9.0.1");
    gw.groupUuid = group.uuid;
    bob.list->AddComputer(gw);
    const int localGroup = m_dm->CreateGroup(QStringLiteral("本地"), 0);
    ComputerRecord r;
    r.cname = QStringLiteral("local-pc");
    r.ipaddress = QStringLiteral("10.0.0.1");
    const int localId = ComputerRecord::InsertCompute(m_dm->qryTemp1, r);
    join(QStringLiteral("运维"));
    createWindow();

    const QModelIndex team = topRow(QStringLiteral("团队："));
    QVERIFY(team.isValid());
    const QModelIndex teamGroup = childRow(team, QStringLiteral("网关"));
    const QModelIndex row = childRow(teamGroup, QStringLiteral("gw-01"));
    QVERIFY(row.isValid());
    const int teamId = TfrmMain::RowId(row);
    QVERIFY(TeamRows::IsTeamId(teamId));

    // 修改 and 移除 say so and touch nothing: no editor, the local row in place.
    list()->setCurrentIndex(row);
    for (const char* button : {"btnEdit", "btnRemove"}) {
        m_boxes->requests.clear();
        child<QPushButton>(m_window.get(), button)->click();
        QCOMPARE(m_boxes->requests.size(), 1);
        QCOMPARE(m_boxes->lastText(), TeamRows::ReadOnlyMessage());
    }
    // Several selected, one of them local: nothing is removed.
    list()->selectionModel()->select(m_window->findChild<ComputerTreeModel*>()->IndexOfListRow(
                                         m_window->findChild<ComputerListModel*>()->RowOf(localId)),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_boxes->requests.clear();
    child<QPushButton>(m_window.get(), "btnRemove")->click();
    QCOMPARE(m_boxes->lastText(), TeamRows::ReadOnlyMessage());
    DbQuery q(m_dm->PubConn);
    q.SetSQL(QStringLiteral("select count(*) from compute"));
    q.Open();
    QCOMPARE(q.FieldAsInteger(0), 1LL);
    q.Close();

    // A drop of a team row, or onto a team group, moves nothing.
    auto* tree = m_window->findChild<ComputerTreeModel*>();
    m_boxes->requests.clear();
    emit tree->MoveRequested({teamId}, {}, localGroup);
    emit tree->MoveRequested({localId}, {}, ComputerTreeModel::GroupId(teamGroup));
    QTRY_COMPARE(m_boxes->requests.size(), 2);
    QCOMPARE(m_dm->ReadGroupMembership().value(localId, 0), 0);
    QVERIFY(!tree->canDropMimeData(
        tree->mimeData({tree->IndexOfListRow(m_window->findChild<ComputerListModel*>()->RowOf(localId))}),
        Qt::MoveAction, -1, -1, tree->IndexOfGroup(ComputerTreeModel::GroupId(teamGroup))));

    // A team group's commands are shown disabled.
    list()->expand(team);
    emit list()->customContextMenuRequested(list()->visualRect(teamGroup).center());
    auto* menu = m_window->findChild<QMenu*>(QStringLiteral("pmRow"));
    QVERIFY(menu);
    QVERIFY(!menu->actions().isEmpty());
    for (QAction* action : menu->actions())
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    menu->close();
}

void TestTeamWindow::connectKeepsThePasswordHereAndWorksOffline()
{
#ifdef Q_OS_WIN
    QSKIP("FreeRDP's standard input, and a server the test stops: Linux");
#endif
    OtherMember bob = otherMember();
    TeamGroup group = bob.list->AddGroup(QStringLiteral("运维组"), QString());
    TeamGroup edited = group;
    edited.account = QStringLiteral("ops\\admin");
    TeamGroup stored;
    QCOMPARE(bob.list->UpdateGroup(edited, &stored), TeamList::Outcome::Saved);
    TeamComputer pc;
    pc.cname = QStringLiteral("srv-01");
    pc.ipaddress = QStringLiteral("10.0.5.1");
    pc.ipport = 3390;
    pc.groupUuid = group.uuid;
    pc = bob.list->AddComputer(pc);
    const int teamId = join(QStringLiteral("运维"));
    // A new start: the copy first (offline), then online by itself.
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(topRow(QStringLiteral("团队：")).data().toString(),
                              QStringLiteral("团队：运维"), 5000);

    auto select = [this] {
        const QModelIndex team = topRow(QStringLiteral("团队："));
        list()->setCurrentIndex(childRow(childRow(team, QStringLiteral("运维组")), QStringLiteral("srv-01")));
        QVERIFY(list()->currentIndex().isValid());
    };
    select();
    const QString typed = QStringLiteral("typed-pass-41");
    QString askedAccount;
    DialogDriver<CredentialsDialog> asking([&](CredentialsDialog* d) {
        askedAccount = child<QLineEdit>(d, "edtAccount")->text();
        child<QLineEdit>(d, "edtLoginPWD")->setText(typed);
        child<QCheckBox>(d, "chkRemember")->setChecked(true);
        d->accept();
    });
    child<QPushButton>(m_window.get(), "btnConnect")->click();
    QVERIFY(asking.asked);
    QCOMPARE(askedAccount, QStringLiteral("ops\\admin")); // the team group's account
    QTRY_COMPARE(clientRuns().size(), 1);
    const QString path = AppPaths::TeamConnectionFilePath(pc.uuid);
    QVERIFY(clientRuns().first().startsWith(path + QStringLiteral(" /v:10.0.5.1:3390")));
    QVERIFY(!QFileInfo(path).fileName().contains(pc.uuid));
    QCOMPARE(m_dm->TeamPassword(pc.uuid), typed);
    // Nor on the command line, nor on the team's server.
    QVERIFY(!clientRuns().first().contains(typed));
    QVERIFY(!m_server->Dump(m_database).contains(typed.toUtf8()));

    // Kept: the next connect asks nothing.
    {
        DialogDriver<CredentialsDialog> notAsked([](CredentialsDialog* d) { d->reject(); });
        child<QPushButton>(m_window.get(), "btnConnect")->click();
        QTRY_COMPARE(clientRuns().size(), 2);
        QVERIFY(!notAsked.asked);
    }

    // The right-click menu drops the kept password.
    emit list()->customContextMenuRequested(list()->visualRect(list()->currentIndex()).center());
    auto* menu = m_window->findChild<QMenu*>(QStringLiteral("pmRow"));
    auto* forget = menu->findChild<QAction*>(QStringLiteral("actForgetTeamPassword"));
    QVERIFY(forget);
    menu->close();
    QVERIFY(QFile::exists(path));
    forget->trigger();
    QVERIFY(!m_dm->HasTeamPassword(pc.uuid));
    QVERIFY(!QFile::exists(path)); // its file carried it too
    emit list()->customContextMenuRequested(list()->visualRect(list()->currentIndex()).center());
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("actForgetTeamPassword")));
    menu->close();

    // Asked again and not kept: for that connect only, in no file.
    bool askedAgain = false;
    DialogDriver<CredentialsDialog> once([&](CredentialsDialog* d) {
        askedAgain = true;
        child<QLineEdit>(d, "edtLoginPWD")->setText(QStringLiteral("just-this-once"));
        d->accept();
    });
    child<QPushButton>(m_window.get(), "btnConnect")->click();
    QTRY_COMPARE(clientRuns().size(), 3);
    QVERIFY(askedAgain);
    QVERIFY(!m_dm->HasTeamPassword(pc.uuid));
    QVERIFY(!QString::fromUtf8(TestSupport::readFile(path))
                 .contains(QRegularExpression(QStringLiteral("password 51:b:[0-9A-Fa-f]"))));
    QVERIFY(clientRuns().last().contains(QStringLiteral("/from-stdin:force")));
    m_dm->RememberTeamPassword(teamId, pc.uuid, QString(), typed);

    // The server stops: the team is marked offline, and its computers still connect.
    QVERIFY(m_server->Stop());
    QTRY_COMPARE_WITH_TIMEOUT(topRow(QStringLiteral("团队：")).data().toString(),
                              QStringLiteral("团队：运维（离线）"), 15000);
    select();
    child<QPushButton>(m_window.get(), "btnConnect")->click();
    QTRY_COMPARE(clientRuns().size(), 4);
}

QTEST_MAIN(TestTeamWindow)
#include "TestTeamWindow.moc"
