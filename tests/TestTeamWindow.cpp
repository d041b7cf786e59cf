// Team lists in the main window against a real PostgreSQL server on 127.0.0.1: joining through
// 工具 → 团队列表…, the list's group with its computers after the local groups, another member's
// add arriving by itself, the offline mark, commands that would write refused on team rows, and a
// team computer connected through the stand-in client with a password kept only on this machine.
#include "TeamWindowTest.h"

#include "core/AppError.h"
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
#include "ui/EditCompute_Unit.h"
#include "ui/Main_Unit.h"
#include "ui/TeamListDialog.h"
#include "ui/TeamListsDialog.h"
#include "ui/TeamRows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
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

// A dialog a save should have closed: closed anyway, so that the test fails instead of waiting.
void closeIfOpen(QDialog* dialog)
{
    if (dialog->isVisible()) {
        qWarning("the dialog stayed open");
        dialog->reject();
    }
}

} // namespace

class TestTeamWindow : public QObject, private TeamWindowTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void joinShowsTheTeamAndFollowsIt();
    void editingWritesToTheTeam();
    void readerSeesItReadOnly();
    void connectKeepsThePasswordHereAndWorksOffline();
    void connectThroughMstsc();

private:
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

    QString m_clientLog;
};

void TestTeamWindow::initTestCase()
{
    if (!PgTestServer::Available())
        QSKIP(qPrintable(PgTestServer::UnavailableReason()));
    startServer();
}

void TestTeamWindow::init()
{
    if (!m_server)
        QSKIP("no PostgreSQL server");
    newDatabase(QStringLiteral("teamwin"));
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

void TestTeamWindow::cleanup()
{
    closeWindow();
    qunsetenv("ZELVANE_RDP_CLIENT");
    qunsetenv("ZELVANE_UI_CLIENT_LOG");
}

void TestTeamWindow::cleanupTestCase()
{
    stopServer();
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
    addComputer(*bob.list, QStringLiteral("db-01"), QStringLiteral("10.1.2.3"), databases.uuid);
    addComputer(*bob.list, QStringLiteral("web-01"), QStringLiteral("10.1.2.9"));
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
    // The same list joined again with the same login would show every computer twice.
    bool refused = false;
    try {
        join(QStringLiteral("又一次"));
    } catch (const AppError& e) {
        refused = e.message().contains(QStringLiteral("运维"));
    }
    QVERIFY(refused);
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
    addComputer(*bob.list, QStringLiteral("app-01"), QStringLiteral("10.1.2.10"));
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

void TestTeamWindow::editingWritesToTheTeam()
{
    OtherMember bob = otherMember();
    const TeamGroup gateways = bob.list->AddGroup(QStringLiteral("网关"), QString());
    TeamComputer gw =
        addComputer(*bob.list, QStringLiteral("gw-01"), QStringLiteral("10.9.0.1"), gateways.uuid);
    m_dm->CreateGroup(QStringLiteral("本地"), 0);
    ComputerRecord r;
    r.cname = QStringLiteral("local-pc");
    r.ipaddress = QStringLiteral("10.0.0.1");
    const int localId = ComputerRecord::InsertCompute(m_dm->qryTemp1, r);
    join(QStringLiteral("运维"));
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(topRow(QStringLiteral("团队：")).data().toString(),
                              QStringLiteral("团队：运维"), 5000);
    auto team = [this] { return topRow(QStringLiteral("团队：")); };
    auto gwRow = [&](const QString& name) {
        return childRow(childRow(team(), QStringLiteral("网关")), name);
    };
    auto bobsRow = [&](const QString& uuid) {
        bob.list->Refresh();
        const TeamComputer* c = bob.list->FindComputer(uuid);
        return c ? *c : TeamComputer();
    };

    // 修改: the row goes to the server; the password typed stays here.
    list()->setCurrentIndex(gwRow(QStringLiteral("gw-01")));
    {
        DialogDriver<TfrmEditCompute> edit([&](TfrmEditCompute* d) {
            child<QLineEdit>(d, "edtCName")->setText(QStringLiteral("gw-01a"));
            child<QCheckBox>(d, "cbNotSaveAccount")->setChecked(false);
            child<QLineEdit>(d, "edtAccount")->setText(QStringLiteral("ops"));
            child<QLineEdit>(d, "edtLoginPWD")->setText(QStringLiteral("kept-here-7"));
            child<QPushButton>(d, "btnSave")->click();
            closeIfOpen(d);
        });
        child<QPushButton>(m_window.get(), "btnEdit")->click();
        QVERIFY(edit.asked);
    }
    QCOMPARE(bobsRow(gw.uuid).cname, QStringLiteral("gw-01a"));
    QCOMPARE(bobsRow(gw.uuid).account, QStringLiteral("ops"));
    QCOMPARE(m_dm->TeamPassword(gw.uuid), QStringLiteral("kept-here-7"));
    QVERIFY(!m_server->Dump(m_database).contains("kept-here-7"));
    QVERIFY(gwRow(QStringLiteral("gw-01a")).isValid());

    // Two edits of one row: the later one, made from the older version, is refused; the dialog
    // shows the newer row and a second save from it goes through.
    list()->setCurrentIndex(gwRow(QStringLiteral("gw-01a")));
    QString shownAfterConflict;
    {
        DialogDriver<TfrmEditCompute> edit([&](TfrmEditCompute* d) {
            TeamComputer bobs = bobsRow(gw.uuid);
            bobs.memo = QStringLiteral("bob's note");
            TeamComputer stored;
            QCOMPARE(bob.list->UpdateComputer(bobs, &stored), TeamList::Outcome::Saved);
            child<QLineEdit>(d, "edtCName")->setText(QStringLiteral("gw-alice"));
            child<QPushButton>(d, "btnSave")->click();
            QVERIFY(d->isVisible());
            shownAfterConflict = child<QLineEdit>(d, "edtCName")->text() + QLatin1Char('|') +
                                 d->findChild<QPlainTextEdit*>(QStringLiteral("mmMemo"))->toPlainText();
            child<QLineEdit>(d, "edtCName")->setText(QStringLiteral("gw-alice"));
            child<QPushButton>(d, "btnSave")->click();
            closeIfOpen(d);
        });
        child<QPushButton>(m_window.get(), "btnEdit")->click();
        QVERIFY(edit.asked);
    }
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->lastText(), TeamList::ConflictMessage());
    QCOMPARE(shownAfterConflict, QStringLiteral("gw-01a|bob's note"));
    QCOMPARE(bobsRow(gw.uuid).cname, QStringLiteral("gw-alice"));
    QCOMPARE(bobsRow(gw.uuid).memo, QStringLiteral("bob's note")); // the first edit kept

    // 新建 with a team group selected adds into it; 新建分组 with the team selected adds at its top.
    list()->setCurrentIndex(childRow(team(), QStringLiteral("网关")));
    {
        DialogDriver<TfrmEditCompute> add([&](TfrmEditCompute* d) {
            child<QLineEdit>(d, "edtCName")->setText(QStringLiteral("gw-02"));
            child<QLineEdit>(d, "edtIPAddress")->setText(QStringLiteral("10.9.0.2"));
            child<QPushButton>(d, "btnSave")->click();
            closeIfOpen(d);
        });
        child<QPushButton>(m_window.get(), "btnNew")->click();
        QVERIFY(add.asked);
    }
    QVERIFY(gwRow(QStringLiteral("gw-02")).isValid());
    list()->setCurrentIndex(team());
    {
        DialogDriver<QInputDialog> name([](QInputDialog* d) {
            d->setTextValue(QStringLiteral("备用"));
            d->accept();
        });
        m_window->findChild<QAction*>(QStringLiteral("actNewGroup"))->trigger();
        QVERIFY(name.asked);
    }
    bob.list->Refresh();
    QCOMPARE(bob.list->Computers().size(), 2);
    QCOMPARE(bob.list->Groups().size(), 2);
    QVERIFY(childRow(team(), QStringLiteral("备用")).isValid());

    // Moves stay inside one list: within it they reach the server; between the local list and
    // the team's nothing moves.
    auto* tree = m_window->findChild<ComputerTreeModel*>();
    auto* model = m_window->findChild<ComputerListModel*>();
    const int gw02 = TfrmMain::RowId(gwRow(QStringLiteral("gw-02")));
    const int spare = ComputerTreeModel::GroupId(childRow(team(), QStringLiteral("备用")));
    const int localGroup = ComputerTreeModel::GroupId(topRow(QStringLiteral("本地")));
    const QModelIndex localRow = tree->IndexOfListRow(model->RowOf(localId));
    QVERIFY(tree->canDropMimeData(tree->mimeData({gwRow(QStringLiteral("gw-02"))}), Qt::MoveAction, -1, -1,
                                  tree->IndexOfGroup(spare)));
    QVERIFY(!tree->canDropMimeData(tree->mimeData({localRow}), Qt::MoveAction, -1, -1,
                                   tree->IndexOfGroup(spare)));
    QVERIFY(!tree->canDropMimeData(tree->mimeData({gwRow(QStringLiteral("gw-02"))}), Qt::MoveAction, -1, -1,
                                   tree->IndexOfGroup(localGroup)));
    QVERIFY(!tree->canDropMimeData(tree->mimeData({team()}), Qt::MoveAction, -1, -1,
                                   tree->IndexOfGroup(localGroup)));
    m_boxes->requests.clear();
    emit tree->MoveRequested({gw02}, {}, spare);
    emit tree->MoveRequested({localId}, {}, spare);
    QTRY_COMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->lastText(), TeamRows::CrossListMessage());
    QCOMPARE(m_dm->ReadGroupMembership().value(localId, 0), 0);
    bob.list->Refresh();
    QString spareUuid;
    for (const TeamGroup& g : bob.list->Groups()) {
        if (g.gname == QStringLiteral("备用"))
            spareUuid = g.uuid;
    }
    QVERIFY(!spareUuid.isEmpty());
    QTRY_VERIFY(childRow(childRow(team(), QStringLiteral("备用")), QStringLiteral("gw-02")).isValid());
    for (const TeamComputer& c : bob.list->Computers()) {
        if (c.cname == QStringLiteral("gw-02"))
            QCOMPARE(c.groupUuid, spareUuid);
    }

    // 移除: a local and a team computer are never removed under one question.
    list()->setCurrentIndex(gwRow(QStringLiteral("gw-alice")));
    list()->selectionModel()->select(localRow, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_boxes->requests.clear();
    child<QPushButton>(m_window.get(), "btnRemove")->click();
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.last().icon, MessageBox::Icon::Information);
    QVERIFY(!bobsRow(gw.uuid).uuid.isEmpty());
    // Alone it goes, into the team's recycle bin.
    list()->setCurrentIndex(gwRow(QStringLiteral("gw-alice")));
    m_boxes->requests.clear();
    child<QPushButton>(m_window.get(), "btnRemove")->click();
    QCOMPARE(m_boxes->requests.size(), 1);
    QVERIFY(m_boxes->lastText().contains(QStringLiteral("团队回收站")));
    QVERIFY(!gwRow(QStringLiteral("gw-alice")).isValid());
    QVERIFY(bobsRow(gw.uuid).uuid.isEmpty());
    QCOMPARE(bob.list->RemovedComputers().size(), 1);

    // The group's commands: renamed, then removed (its computers move up).
    bob.list->Refresh();
    const QModelIndex spareRow = childRow(team(), QStringLiteral("备用"));
    list()->expand(team());
    emit list()->customContextMenuRequested(list()->visualRect(spareRow).center());
    auto* menu = m_window->findChild<QMenu*>(QStringLiteral("pmRow"));
    menu->close();
    // A rename made while another member renamed the group is refused; the next one goes through.
    m_boxes->requests.clear();
    {
        DialogDriver<QInputDialog> name([&](QInputDialog* d) {
            for (const TeamGroup& g : bob.list->Groups()) {
                if (g.uuid == spareUuid) {
                    TeamGroup renamed = g;
                    renamed.gname = QStringLiteral("备份");
                    TeamGroup stored;
                    bob.list->UpdateGroup(renamed, &stored);
                }
            }
            d->setTextValue(QStringLiteral("备用机"));
            d->accept();
        });
        menu->findChild<QAction*>(QStringLiteral("actRenameGroup"))->trigger();
        QVERIFY(name.asked);
    }
    QCOMPARE(m_boxes->lastText(), QStringLiteral("该分组已被他人修改，已显示最新内容。"));
    QTRY_VERIFY(childRow(team(), QStringLiteral("备份")).isValid());
    emit list()->customContextMenuRequested(
        list()->visualRect(childRow(team(), QStringLiteral("备份"))).center());
    menu->close();
    {
        DialogDriver<QInputDialog> name([](QInputDialog* d) {
            d->setTextValue(QStringLiteral("备用机"));
            d->accept();
        });
        menu->findChild<QAction*>(QStringLiteral("actRenameGroup"))->trigger();
        QVERIFY(name.asked);
    }
    QVERIFY(childRow(team(), QStringLiteral("备用机")).isValid());
    emit list()->customContextMenuRequested(
        list()->visualRect(childRow(team(), QStringLiteral("备用机"))).center());
    menu->close();
    m_boxes->requests.clear();
    menu->findChild<QAction*>(QStringLiteral("actDeleteGroup"))->trigger();
    QCOMPARE(m_boxes->requests.size(), 1);
    QVERIFY(!childRow(team(), QStringLiteral("备用机")).isValid());
    QVERIFY(childRow(team(), QStringLiteral("gw-02")).isValid());
    bob.list->Refresh();
    QCOMPARE(bob.list->Groups().size(), 1);
    QCOMPARE(bob.list->RemovedGroups().size(), 1);
}

void TestTeamWindow::readerSeesItReadOnly()
{
    OtherMember bob = otherMember();
    const TeamGroup group = bob.list->AddGroup(QStringLiteral("网关"), QString());
    TeamComputer gw = addComputer(*bob.list, QStringLiteral("gw-01"), QStringLiteral("10.9.0.1"), group.uuid);
    const QString readerPassword =
        m_server->CreateLogin(QStringLiteral("carol%1").arg(m_databases), QStringLiteral("zelvane_reader"));
    TeamListEntry entry;
    entry.name = QStringLiteral("运维");
    entry.settings =
        m_server->Settings(QStringLiteral("carol%1").arg(m_databases), readerPassword, m_database);
    m_dm->JoinTeamList(entry);
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(topRow(QStringLiteral("团队：")).data().toString(),
                              QStringLiteral("团队：运维"), 5000);
    const QModelIndex team = topRow(QStringLiteral("团队："));
    const QModelIndex teamGroup = childRow(team, QStringLiteral("网关"));
    list()->setCurrentIndex(childRow(teamGroup, QStringLiteral("gw-01")));

    // 修改 and 移除 are disabled and say why; the key that removes is refused with the reason.
    for (const char* button : {"btnEdit", "btnRemove"}) {
        auto* b = child<QPushButton>(m_window.get(), button);
        QVERIFY(!b->isEnabled());
        QVERIFY2(b->toolTip().contains(QStringLiteral("只有读取权限")), qPrintable(b->toolTip()));
    }
    m_window->findChild<QAction*>(QStringLiteral("actRemove"))->trigger();
    QVERIFY(m_boxes->lastText().contains(QStringLiteral("只有读取权限")));
    bob.list->Refresh();
    QCOMPARE(bob.list->Computers().size(), 1);
    // Connecting is still there.
    QVERIFY(child<QPushButton>(m_window.get(), "btnConnect")->isEnabled());

    // The right-click commands that write are disabled with the reason; this member's own login
    // for the group is kept here and stays.
    emit list()->customContextMenuRequested(list()->visualRect(list()->currentIndex()).center());
    auto* menu = m_window->findChild<QMenu*>(QStringLiteral("pmRow"));
    QVERIFY(menu->toolTipsVisible());
    for (const char* name : {"actRowEdit", "actRowRemove", "actMoveToGroup"}) {
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(action && !action->isEnabled(), name);
        QVERIFY(action->toolTip().contains(QStringLiteral("只有读取权限")));
    }
    menu->close();
    // A reader keeps a password of their own for it all the same (on this machine only).
    {
        DialogDriver<CredentialsDialog> own([](CredentialsDialog* d) {
            child<QLineEdit>(d, "edtLoginPWD")->setText(QStringLiteral("readers-own-5"));
            d->accept();
        });
        QAction* action = menu->findChild<QAction*>(QStringLiteral("actTeamOwnLogin"));
        QVERIFY(action && action->isEnabled());
        action->trigger();
        QVERIFY(own.asked);
    }
    QCOMPARE(m_dm->TeamPassword(gw.uuid), QStringLiteral("readers-own-5"));
    list()->setCurrentIndex(teamGroup);
    emit list()->customContextMenuRequested(list()->visualRect(teamGroup).center());
    for (const char* name :
         {"actTeamNewComputer", "actTeamNewGroup", "actRenameGroup", "actGroupAccount", "actDeleteGroup"}) {
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
        QVERIFY2(action && !action->isEnabled(), name);
    }
    QVERIFY(menu->findChild<QAction*>(QStringLiteral("actTeamOwnLogin"))->isEnabled());
    menu->close();
    // A local computer selected: editable as ever.
    ComputerRecord r;
    r.cname = QStringLiteral("local-pc");
    r.ipaddress = QStringLiteral("10.0.0.1");
    ComputerRecord::InsertCompute(m_dm->qryTemp1, r);
    m_window->LoadComputeList();
    QTRY_VERIFY(!m_window->ListLoading());
    list()->setCurrentIndex(topRow(QStringLiteral("local-pc")));
    QVERIFY(child<QPushButton>(m_window.get(), "btnEdit")->isEnabled());
    QVERIFY(child<QPushButton>(m_window.get(), "btnEdit")->toolTip().isEmpty());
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
    TeamComputer second = pc;
    second.uuid.clear();
    second.cname = QStringLiteral("srv-02");
    second = bob.list->AddComputer(second);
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

    // This member's own login for the group serves its computers without one of their own.
    const QModelIndex groupRow = childRow(topRow(QStringLiteral("团队：")), QStringLiteral("运维组"));
    emit list()->customContextMenuRequested(list()->visualRect(groupRow).center());
    menu->close();
    {
        DialogDriver<CredentialsDialog> own([](CredentialsDialog* d) {
            child<QLineEdit>(d, "edtAccount")->setText(QStringLiteral("me\\ops"));
            child<QLineEdit>(d, "edtLoginPWD")->setText(QStringLiteral("group-pass-9"));
            d->accept();
        });
        menu->findChild<QAction*>(QStringLiteral("actTeamOwnLogin"))->trigger();
        QVERIFY(own.asked);
    }
    QCOMPARE(m_dm->TeamPassword(group.uuid), QStringLiteral("group-pass-9"));
    list()->setCurrentIndex(childRow(groupRow, QStringLiteral("srv-02")));
    {
        DialogDriver<CredentialsDialog> notAsked([](CredentialsDialog* d) { d->reject(); });
        child<QPushButton>(m_window.get(), "btnConnect")->click();
        QTRY_COMPARE(clientRuns().size(), 4);
        QVERIFY(!notAsked.asked);
    }
    // The account goes in the connection file, the password on the client's standard input.
    QVERIFY(QString::fromUtf8(TestSupport::readFile(AppPaths::TeamConnectionFilePath(second.uuid)))
                .contains(QStringLiteral("username:s:me\\ops")));
    QVERIFY(!clientRuns().last().contains(QStringLiteral("group-pass-9")));
    QVERIFY(!m_server->Dump(m_database).contains("group-pass-9"));

    // Or a local group's login chosen for the team group: the local group keeps its password.
    const int localGroup = m_dm->CreateGroup(QStringLiteral("我的账号"), 0);
    m_dm->SetGroupAccount(localGroup, QStringLiteral("local\\acct"), QStringLiteral("local-pass-8"));
    m_dm->ForgetTeamPassword(group.uuid);
    // The file its computer connected with goes with the group's login.
    QVERIFY(!QFile::exists(AppPaths::TeamConnectionFilePath(second.uuid)));
    emit list()->customContextMenuRequested(list()->visualRect(groupRow).center());
    menu->close();
    {
        DialogDriver<QInputDialog> choose([](QInputDialog* d) {
            d->setTextValue(d->comboBoxItems().value(1));
            d->accept();
        });
        menu->findChild<QAction*>(QStringLiteral("actTeamLocalGroupLogin"))->trigger();
        QVERIFY(choose.asked);
    }
    QCOMPARE(m_dm->TeamGroupLocalLogin(group.uuid), localGroup);
    list()->setCurrentIndex(childRow(groupRow, QStringLiteral("srv-02")));
    {
        DialogDriver<CredentialsDialog> notAsked([](CredentialsDialog* d) { d->reject(); });
        child<QPushButton>(m_window.get(), "btnConnect")->click();
        QTRY_COMPARE(clientRuns().size(), 5);
        QVERIFY(!notAsked.asked);
    }
    QVERIFY(QString::fromUtf8(TestSupport::readFile(AppPaths::TeamConnectionFilePath(second.uuid)))
                .contains(QStringLiteral("username:s:local\\acct")));

    // The server stops: the team is marked offline, and its computers still connect.
    QVERIFY(m_server->Stop());
    QTRY_COMPARE_WITH_TIMEOUT(topRow(QStringLiteral("团队：")).data().toString(),
                              QStringLiteral("团队：运维（离线）"), 15000);
    select();
    child<QPushButton>(m_window.get(), "btnConnect")->click();
    QTRY_COMPARE(clientRuns().size(), 6);
    // Offline, its rows cannot be changed, and the commands say why.
    QVERIFY(!child<QPushButton>(m_window.get(), "btnEdit")->isEnabled());
    QVERIFY(child<QPushButton>(m_window.get(), "btnEdit")->toolTip().contains(QStringLiteral("离线")));
}

void TestTeamWindow::connectThroughMstsc()
{
#ifndef Q_OS_WIN
    QSKIP("mstsc.exe: Windows");
#else
    // The stand-in mstsc.exe in the test prefix's system32 (tests/win/qt-tests.sh) writes what it
    // was given, and the password it opens from the file as the real client does, into this folder.
    const QString out = m_env->root() + QStringLiteral("mstsc");
    QVERIFY(QDir().mkpath(out));
    qputenv("ZELVANE_FAKE_MSTSC_OUT", QDir::toNativeSeparators(out).toLocal8Bit());
    OtherMember bob = otherMember();
    TeamComputer pc;
    pc.cname = QStringLiteral("win-01");
    pc.ipaddress = QStringLiteral("10.0.7.1");
    pc.account = QStringLiteral("ops\\admin");
    pc.fullscreen = 2;
    pc = bob.list->AddComputer(pc);
    join(QStringLiteral("运维"));
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(topRow(QStringLiteral("团队：")).data().toString(),
                              QStringLiteral("团队：运维"), 10000);
    list()->setCurrentIndex(childRow(topRow(QStringLiteral("团队：")), QStringLiteral("win-01")));
    QVERIFY(list()->currentIndex().isValid());
    const QString typed = QStringLiteral("typed-on-win-3");
    DialogDriver<CredentialsDialog> asking([&](CredentialsDialog* d) {
        child<QLineEdit>(d, "edtLoginPWD")->setText(typed);
        child<QCheckBox>(d, "chkRemember")->setChecked(true);
        d->accept();
    });
    child<QPushButton>(m_window.get(), "btnConnect")->click();
    QVERIFY(asking.asked);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out + QStringLiteral("/done.txt")), 30000);
    // mstsc reads the password from the file alone, protected for this user; never from its
    // command line, and the team's server never had it.
    QCOMPARE(QString::fromUtf8(TestSupport::readFile(out + QStringLiteral("/password.txt"))), typed);
    const QString cmdline = QString::fromUtf8(TestSupport::readFile(out + QStringLiteral("/cmdline.txt")));
    QVERIFY2(cmdline.contains(QFileInfo(AppPaths::TeamConnectionFilePath(pc.uuid)).fileName()),
             qPrintable(cmdline));
    QVERIFY(!cmdline.contains(typed));
    QCOMPARE(m_dm->TeamPassword(pc.uuid), typed);
    qunsetenv("ZELVANE_FAKE_MSTSC_OUT");
#endif
}

QTEST_MAIN(TestTeamWindow)
#include "TestTeamWindow.moc"
