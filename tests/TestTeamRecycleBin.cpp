// 工具 → 团队回收站… against a real PostgreSQL server on 127.0.0.1: rows another member removed,
// listed with who removed them and brought back into the window's list and the other member's;
// a reader login and an unreachable server leave 恢复 disabled and say why.
#include "TeamWindowTest.h"

#include "datamodule/DM_Unit.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "team/TeamCache.h"
#include "team/TeamList.h"
#include "ui/Main_Unit.h"
#include "ui/TeamRecycleBinDialog.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace
{
// Looks the widget up by object name anywhere under parent and stops the whole test run with
// qFatal when it is missing, so callers use the pointer without a null check.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// What the dialog showed, taken while it was open.
struct Shown {
    QStringList rows; // 名称|地址|移除者 of each row
    // Column 3, the removal time, kept apart from rows because its value changes from run to run
    // and is only checked against a pattern.
    QStringList times;
    QString state;
    bool restoreEnabled = false;
    QString restoreTip;
    // Taken from isHidden rather than isVisible, so it reports the label's own hidden flag
    // regardless of whether the dialog itself is on screen.
    bool stateVisible = false;
};

// Reads only top-level items of lvRemoved, plus the state label and the 恢复 button, at the moment
// of the call; the lambdas call it before and after each click to compare.
Shown shown(TeamRecycleBinDialog* d)
{
    Shown s;
    auto* tree = child<QTreeWidget>(d, "lvRemoved");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        s.rows << QStringList{item->text(0), item->text(1), item->text(2)}.join(QLatin1Char('|'));
        s.times << item->text(3);
    }
    auto* label = child<QLabel>(d, "lblRecycleState");
    s.state = label->text();
    s.stateVisible = !label->isHidden();
    auto* restore = child<QPushButton>(d, "btnRestore");
    s.restoreEnabled = restore->isEnabled();
    s.restoreTip = restore->toolTip();
    return s;
}

// Selects the rows whose 名称 is among names.
void select(TeamRecycleBinDialog* d, const QStringList& names)
{
    // Clearing first keeps a selection from an earlier step from carrying into the next restore;
    // names must equal column 0 exactly, so a group needs its "[分组] " prefix.
    auto* tree = child<QTreeWidget>(d, "lvRemoved");
    tree->clearSelection();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (names.contains(tree->topLevelItem(i)->text(0)))
            tree->topLevelItem(i)->setSelected(true);
    }
}
} // namespace

// TeamWindowTest supplies the server, database, window, data module and message-box recorder used
// below (m_server, m_dm, m_window, m_boxes).
class TestTeamRecycleBin : public QObject, private TeamWindowTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void restoresWhatAnotherMemberRemoved();
    void readerCannotRestore();
    void offlineSaysWhy();

private:
    // Adds a team list named 运维 that reaches the current test database as user; the returned id is
    // what TeamListOf takes.
    int join(const QString& user, const QString& password);
    // Runs 工具 → 团队回收站… with drive while it is open; false when it did not open.
    bool openRecycleBin(const std::function<void(TeamRecycleBinDialog*)>& drive);
    // The window's top row for the team; its text is "团队：运维" once connected and "团队：运维（离线）" when
    // the server is gone.
    QModelIndex team() const { return topRow(QStringLiteral("团队：")); }

    // Made once per run with the zelvane_reader role, so carol can read the bin but the server
    // refuses her restore.
    QString m_carolPassword;
};

void TestTeamRecycleBin::initTestCase()
{
    if (!PgTestServer::Available())
        QSKIP(qPrintable(PgTestServer::UnavailableReason()));
    startServer();
    m_carolPassword = m_server->CreateLogin(QStringLiteral("carol"), QStringLiteral("zelvane_reader"));
}

void TestTeamRecycleBin::init()
{
    // When initTestCase skipped, m_server stays empty and every test skips here too.
    if (!m_server)
        QSKIP("no PostgreSQL server");
    // A fresh database per test, so rows removed in one test never show in another's bin.
    newDatabase(QStringLiteral("recycle"));
    createWindow();
}

void TestTeamRecycleBin::cleanup()
{
    closeWindow();
}

void TestTeamRecycleBin::cleanupTestCase()
{
    stopServer();
}

int TestTeamRecycleBin::join(const QString& user, const QString& password)
{
    TeamListEntry entry;
    entry.name = QStringLiteral("运维");
    entry.settings = m_server->Settings(user, password, m_database);
    return m_dm->JoinTeamList(entry);
}

bool TestTeamRecycleBin::openRecycleBin(const std::function<void(TeamRecycleBinDialog*)>& drive)
{
    // The driver runs this while the modal dialog is open; reject() closes it so trigger()
    // returns, and asked stays false if the dialog never appeared.
    DialogDriver<TeamRecycleBinDialog> driver([&](TeamRecycleBinDialog* d) {
        drive(d);
        d->reject();
    });
    m_window->findChild<QAction*>(QStringLiteral("actTeamRecycleBin"))->trigger();
    return driver.asked;
}

void TestTeamRecycleBin::restoresWhatAnotherMemberRemoved()
{
    // Nothing joined yet: the dialog opens and says so.
    Shown none;
    QVERIFY(openRecycleBin([&](TeamRecycleBinDialog* d) {
        QCOMPARE(d->objectName(), QStringLiteral("dlgTeamRecycleBin"));
        none = shown(d);
    }));
    // With no team list joined there are no rows and no button to enable, only this sentence.
    QCOMPARE(none.state, QStringLiteral("尚未加入团队列表。"));
    QVERIFY(none.rows.isEmpty());
    QVERIFY(!none.restoreEnabled);

    // Alice adds the rows, bob removes them: the bin names who removed, not who added.
    const int teamId = join(QStringLiteral("alice"), m_alicePassword);
    TeamList* alice = m_dm->TeamListOf(teamId);
    QVERIFY(alice->Online());
    const TeamGroup databases = alice->AddGroup(QStringLiteral("数据库"), QString());
    const TeamGroup old = alice->AddGroup(QStringLiteral("旧机房"), QString());
    TeamComputer db;
    db.cname = QStringLiteral("db-01");
    db.ipaddress = QStringLiteral("10.1.2.3");
    db.ipport = 3390;
    db.groupUuid = databases.uuid;
    // Reassigned so db carries the uuid the list gave it, which the removal and later lookups use.
    db = alice->AddComputer(db);
    addComputer(*alice, QStringLiteral("web-01"), QStringLiteral("10.1.2.9"), databases.uuid);
    // A second member, bob, on his own connection to the same database, so the removals come from
    // someone other than the window's login.
    OtherMember bob = otherMember();
    bob.list->RemoveComputers({db.uuid});
    bob.list->RemoveGroup(old.uuid);
    // Rebuilt after joining so the window opens with the 运维 team and reads its rows; the waits
    // allow 5000 ms for that.
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(team().data().toString(), QStringLiteral("团队：运维"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(names(childRow(team(), QStringLiteral("数据库"))),
                              QStringList{QStringLiteral("web-01")}, 5000);

    // Groups first, then computers; who removed them and when; 恢复 waits for a selection.
    Shown before;
    Shown after;
    Shown emptied;
    QStringList windowAfterRestore;
    QVERIFY(openRecycleBin([&](TeamRecycleBinDialog* d) {
        QCOMPARE(child<QComboBox>(d, "cbTeamList")->currentText(), QStringLiteral("运维"));
        before = shown(d);
        select(d, {QStringLiteral("db-01")});
        QVERIFY(child<QPushButton>(d, "btnRestore")->isEnabled());
        child<QPushButton>(d, "btnRestore")->click();
        // Restoring removes the row from the bin but leaves the dialog open for more.
        QVERIFY(d->isVisible());
        after = shown(d);
        // The window shows it again while the dialog is still open.
        windowAfterRestore = names(childRow(team(), QStringLiteral("数据库")));
        select(d, {QStringLiteral("[分组] 旧机房")});
        child<QPushButton>(d, "btnRestore")->click();
        emptied = shown(d);
    }));
    QCOMPARE(before.rows,
             (QStringList{QStringLiteral("[分组] 旧机房||bob"), QStringLiteral("db-01|10.1.2.3:3390|bob")}));
    for (const QString& at : std::as_const(before.times))
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")).match(at).hasMatch(),
            qPrintable(at));
    QVERIFY(!before.restoreEnabled);
    QVERIFY(before.restoreTip.isEmpty());
    QVERIFY(!before.stateVisible);
    QCOMPARE(after.rows, QStringList{QStringLiteral("[分组] 旧机房||bob")});
    QCOMPARE(windowAfterRestore, (QStringList{QStringLiteral("db-01"), QStringLiteral("web-01")}));
    QVERIFY(emptied.rows.isEmpty());
    QCOMPARE(emptied.state, QStringLiteral("回收站是空的。"));
    QVERIFY(emptied.stateVisible);
    // A successful restore raises no message box.
    QVERIFY(m_boxes->requests.isEmpty());

    // In the window under its team group, the restored group beside it; the other member sees
    // both live again.
    QVERIFY(childRow(team(), QStringLiteral("旧机房")).isValid());
    // Bob's list holds what it last read, so it must refresh to see alice's restores.
    QVERIFY(bob.list->Refresh());
    QVERIFY(bob.list->FindComputer(db.uuid));
    // The restored computer returns to the group it was removed from, not to the top level.
    QCOMPARE(bob.list->FindComputer(db.uuid)->groupUuid, databases.uuid);
    QVERIFY(bob.list->FindGroup(old.uuid));
    QVERIFY(bob.list->RemovedComputers().isEmpty());
}

void TestTeamRecycleBin::readerCannotRestore()
{
    OtherMember bob = otherMember();
    TeamComputer pc = addComputer(*bob.list, QStringLiteral("old-01"), QStringLiteral("10.0.0.7"));
    bob.list->RemoveComputers({pc.uuid});
    const int teamId = join(QStringLiteral("carol"), m_carolPassword);
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(team().data().toString(), QStringLiteral("团队：运维"), 5000);
    // Reused below as the disabled button's tooltip, so the dialog must show the list's own
    // wording.
    const QString reason = m_dm->TeamListOf(teamId)->ReadOnlyReason();
    QVERIFY(reason.contains(QStringLiteral("carol")));

    Shown s;
    bool stayedOpen = false;
    QVERIFY(openRecycleBin([&](TeamRecycleBinDialog* d) {
        select(d, {QStringLiteral("old-01")});
        s = shown(d);
        // Driven past the disabled button, the server's refusal is shown and the dialog stays.
        d->RestoreExecute();
        stayedOpen = d->isVisible();
    }));
    QCOMPARE(s.rows, QStringList{QStringLiteral("old-01|10.0.0.7|bob")});
    QVERIFY(!s.restoreEnabled);
    QCOMPARE(s.restoreTip, reason);
    QVERIFY(stayedOpen);
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().icon, MessageBox::Icon::Error);
    QVERIFY(m_boxes->lastText().contains(QStringLiteral("carol")));
    QVERIFY(bob.list->Refresh());
    // The refused restore left the computer removed on the server.
    QVERIFY(!bob.list->FindComputer(pc.uuid));
}

void TestTeamRecycleBin::offlineSaysWhy()
{
    // Only a server the test started itself can be stopped and started again here.
    if (m_server->External())
        QSKIP("the server of this run was started outside the test and stays up");
    OtherMember bob = otherMember();
    TeamComputer pc = addComputer(*bob.list, QStringLiteral("old-02"), QStringLiteral("10.0.0.8"));
    bob.list->RemoveComputers({pc.uuid});
    bob.list->Disconnect();
    const int teamId = join(QStringLiteral("alice"), m_alicePassword);
    createWindow();
    QTRY_COMPARE_WITH_TIMEOUT(team().data().toString(), QStringLiteral("团队：运维"), 5000);

    QVERIFY(m_server->Stop());
    // Up to 15000 ms for the list to notice the server is gone and the row to gain （离线）.
    QTRY_COMPARE_WITH_TIMEOUT(team().data().toString(), QStringLiteral("团队：运维（离线）"), 15000);
    const QString reason = m_dm->TeamListOf(teamId)->ReadOnlyReason();
    QVERIFY(!reason.isEmpty());

    Shown s;
    Shown back;
    bool usable = false;
    QVERIFY(openRecycleBin([&](TeamRecycleBinDialog* d) {
        s = shown(d);
        // Offline, only 恢复 is disabled; the team choice and 关闭 stay usable.
        usable =
            child<QComboBox>(d, "cbTeamList")->isEnabled() && child<QPushButton>(d, "btnClose")->isEnabled();
        // The server comes back while the dialog is open: the list reconnects and the dialog reads
        // its removed rows by itself.
        QString error;
        QVERIFY2(m_server->Start(&error), qPrintable(error));
        // Up to 20000 ms for the reconnect and the dialog's own re-read; no button is pressed.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(d).rows.isEmpty(), 20000);
        back = shown(d);
    }));
    QVERIFY(s.rows.isEmpty());
    QCOMPARE(s.state, reason);
    QVERIFY(s.stateVisible);
    QVERIFY(!s.restoreEnabled);
    QCOMPARE(s.restoreTip, reason);
    QVERIFY(usable);
    QVERIFY(m_boxes->requests.isEmpty());
    QVERIFY2(back.rows.join(QLatin1Char('|')).contains(QStringLiteral("old-02")),
             qPrintable(back.rows.join('|')));
    // Once rows are back, the state label hides again.
    QVERIFY(!back.stateVisible);
}

QTEST_MAIN(TestTeamRecycleBin)
#include "TestTeamRecycleBin.moc"
