// Groups: the tree and its order, deleting and moving groups, computers moved and removed many at
// once, and the account a group shares, down to the connection file and the client's input.
#include "TestSupport.h"

#include "connection/ClientLauncher.h"
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "platform/Platform.h"
#include "store/ComputerGroup.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"
#include "store/DbTransaction.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

namespace
{

// The protected password of a connection file, opened again for this user ("" when there is none).
QString passwordInFile(const QByteArray& file)
{
    // Only the first "password 51:b:" line counts. Its hex is decoded and unprotected, and the
    // plain bytes are read as UTF-16 code units, two bytes per character. A failed unprotect gives
    // a marker text, so a later comparison with a real password fails.
    for (const QByteArray& raw : file.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("password 51:b:"))
            continue;
        const QByteArray block = QByteArray::fromHex(line.mid(int(qstrlen("password 51:b:"))));
        if (block.isEmpty())
            return QString();
        std::u16string desc;
        const auto plain =
            platform::unprotectData(std::vector<std::uint8_t>(block.begin(), block.end()), &desc);
        return plain ? QString(reinterpret_cast<const QChar*>(plain->data()), int(plain->size() / 2))
                     : QStringLiteral("<not decryptable>");
    }
    return QString();
}

// Matches only a line that starts with "username:s:" at its first byte. Trimming it removes a "\r"
// left over from CRLF files.
QByteArray usernameLine(const QByteArray& file)
{
    for (const QByteArray& raw : file.split('\n')) {
        if (raw.startsWith("username:s:"))
            return raw.trimmed();
    }
    return QByteArray();
}

} // namespace

class TestComputerGroup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void treeIsInListOrderWithPaths();
    void foreignRowsReadAsATree();
    void namesAreChecked_data();
    void namesAreChecked();
    void deleteMovesContentToParent();
    void moveRefusesLoops_data();
    void moveRefusesLoops();
    void computersMoveManyAtOnce();
    void removingComputersRemovesMembership();
    void sharedAccount_data();
    void sharedAccount();
    void connectionFilesFollowTheSharedAccount();
    void findOrCreatePathMergesByName();
    void fileWithoutGroupTables();
    void clientGetsTheGroupsAccount();

private:
    // Inserts a computer with a fixed address and the given own account and password, and returns
    // the id that InsertCompute assigns.
    int computer(const QString& name, const QString& account = QString(),
                 const QString& password = QString());
    // Builds the path from a fresh read of all groups, so it reflects renames and moves done
    // since.
    QString groupPath(int groupId);
    bool connectionFile(int id) const { return QFile::exists(AppPaths::ConnectionFilePath(id)); }

    // Recreated for each test by init, so every test starts with a new environment and data
    // module.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<TDM> m_dm;
};

// Terminated() being false is taken to mean the data module opened its database in the fresh
// environment.
void TestComputerGroup::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_boxes = std::make_unique<MessageRecorder>();
    m_dm = std::make_unique<TDM>(nullptr);
    QVERIFY(!m_dm->Terminated());
}

// Tears down in the reverse order of init, so the data module is gone before its environment is.
void TestComputerGroup::cleanup()
{
    m_dm.reset();
    m_boxes.reset();
    m_env.reset();
}

int TestComputerGroup::computer(const QString& name, const QString& account, const QString& password)
{
    ComputerRecord r;
    r.cname = name;
    r.ipaddress = QStringLiteral("10.0.0.9");
    r.account = account;
    r.loginpwd = password;
    DbQuery q(m_dm->PubConn);
    return ComputerRecord::InsertCompute(q, r);
}

QString TestComputerGroup::groupPath(int groupId)
{
    return ComputerGroup::PathOfGroup(m_dm->ReadGroups(), groupId);
}

void TestComputerGroup::treeIsInListOrderWithPaths()
{
    const int beijing = m_dm->CreateGroup(QStringLiteral("北京"), 0);
    const int shanghai = m_dm->CreateGroup(QStringLiteral(" 上海 "), 0); // stored trimmed
    const int first = m_dm->CreateGroup(QStringLiteral("zz first"), 0);
    const int finance = m_dm->CreateGroup(QStringLiteral("财务部"), shanghai);
    // Two groups with the same name under the same parent are allowed and get distinct ids.
    const int twinA = m_dm->CreateGroup(QStringLiteral("运维"), shanghai);
    const int twinB = m_dm->CreateGroup(QStringLiteral("运维"), shanghai);
    // With displayorder set to -1, "zz first" comes ahead of the other groups even though its name
    // sorts last.
    m_dm->PubConn.ExecSQL(QStringLiteral("update computegroup set displayorder=-1 where id=%1").arg(first));

    QList<QPair<int, int>> order; // id, parent
    for (const ComputerGroup& g : m_dm->ReadGroups())
        order.append({g.id, g.parentid});
    // displayorder, then name, then id; each group once, with its parent.
    const QList<QPair<int, int>> expected{{first, 0},          {shanghai, 0},     {beijing, 0},
                                          {finance, shanghai}, {twinA, shanghai}, {twinB, shanghai}};
    QCOMPARE(order, expected);
    QCOMPARE(m_dm->ReadGroup(shanghai).gname, QStringLiteral("上海"));

    const int pc = computer(QStringLiteral("pc"));
    const int loose = computer(QStringLiteral("loose"));
    m_dm->MoveComputersToGroup({pc}, finance);
    QCOMPARE(m_dm->GroupPathOf(pc), QStringLiteral("上海/财务部"));
    // A computer in no group has an empty path.
    QCOMPARE(m_dm->GroupPathOf(loose), QString());
    QCOMPARE(groupPath(finance), QStringLiteral("上海/财务部"));
    // Only grouped computers appear in the membership map.
    QCOMPARE(m_dm->ReadGroupMembership(), (QHash<int, int>{{pc, finance}}));

    // The path is worked out again on each read, so a rename shows up in every member's path
    // without touching membership.
    m_dm->RenameGroup(shanghai, QStringLiteral("上海总部"));
    QCOMPARE(m_dm->GroupPathOf(pc), QStringLiteral("上海总部/财务部"));
}

void TestComputerGroup::foreignRowsReadAsATree()
{
    // Rows another program wrote: a parent that does not exist, a loop of parents, and a member of
    // a group that does not exist.
    m_dm->PubConn.ExecSQL(QStringLiteral("insert into computegroup(id,gname,parentid) values"
                                         "(1,'orphan',99),(2,'a',3),(3,'b',2),(4,'c',3)"));
    const int pc = computer(QStringLiteral("pc"));
    m_dm->PubConn.ExecSQL(QStringLiteral("insert into computemember values(%1,77)").arg(pc));

    const QVector<ComputerGroup> tree = m_dm->ReadGroups();
    // None of the four broken rows is dropped when the groups are read.
    QCOMPARE(tree.size(), 4);
    QHash<int, int> parents;
    for (const ComputerGroup& g : tree)
        parents.insert(g.id, g.parentid);
    // A missing parent is read as the top level, 0.
    QCOMPARE(parents.value(1), 0);
    // The loop is broken at one place: exactly one of a and b stands at the top, the other in it.
    QVERIFY((parents.value(2) == 0) != (parents.value(3) == 0));
    QCOMPARE(parents.value(4), 3);
    // Every group gets a path, including those in the broken loop, so building a path must end.
    for (const ComputerGroup& g : tree)
        QVERIFY(!groupPath(g.id).isEmpty());
    // Membership in group 77, which does not exist, is ignored by every reader.
    QVERIFY(m_dm->ReadGroupMembership().isEmpty());
    QCOMPARE(m_dm->GroupPathOf(pc), QString());
    QCOMPARE(m_dm->SharedAccountGroupName(pc), QString());
}

void TestComputerGroup::namesAreChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral(" \t ");
    QTest::newRow("path separator") << QStringLiteral("上海/财务部");
    QTest::newRow("65 characters") << QString(65, QLatin1Char('x'));
}

void TestComputerGroup::namesAreChecked()
{
    QFETCH(QString, name);
    // 64 copies of one non-ASCII character are accepted, although they take 192 bytes in UTF-8.
    // The limit counts characters, and 65 is refused.
    const int kept = m_dm->CreateGroup(QString(64, QChar(0x7EC4)), 0); // 64 characters fit
    // Create and rename check names the same way and both throw AppError.
    QVERIFY_THROWS_EXCEPTION(AppError, m_dm->CreateGroup(name, 0));
    QVERIFY_THROWS_EXCEPTION(AppError, m_dm->RenameGroup(kept, name));
    // The failed create left no group behind, and the failed rename left the name as it was.
    QCOMPARE(m_dm->ReadGroups().size(), 1);
    QCOMPARE(m_dm->ReadGroup(kept).gname, QString(64, QChar(0x7EC4)));
    // Nor is anything made inside a group that does not exist.
    QVERIFY_THROWS_EXCEPTION(AppError, m_dm->CreateGroup(QStringLiteral("x"), kept + 1));
}

void TestComputerGroup::deleteMovesContentToParent()
{
    const int top = m_dm->CreateGroup(QStringLiteral("top"), 0);
    const int mid = m_dm->CreateGroup(QStringLiteral("mid"), top);
    const int low = m_dm->CreateGroup(QStringLiteral("low"), mid);
    const int a = computer(QStringLiteral("a"));
    const int b = computer(QStringLiteral("b"));
    const int c = computer(QStringLiteral("c"));
    m_dm->MoveComputersToGroup({a, b}, mid);
    m_dm->MoveComputersToGroup({c}, low);

    m_dm->DeleteGroup(mid);
    // Deleting mid sends its computers a and b up to top and reparents low under top. Computer c
    // stays in low.
    QCOMPARE(m_dm->ReadGroupMembership(), (QHash<int, int>{{a, top}, {b, top}, {c, low}}));
    QCOMPARE(m_dm->ReadGroup(low).parentid, top);
    QCOMPARE(m_dm->ReadGroups().size(), 2);

    // At the top level, the content goes to the top level; no computer is ever removed.
    m_dm->DeleteGroup(top);
    // Deleting a top-level group takes a and b out of every group; they are not moved into another
    // group.
    QCOMPARE(m_dm->ReadGroupMembership(), (QHash<int, int>{{c, low}}));
    QCOMPARE(m_dm->ReadGroup(low).parentid, 0);
    DbQuery q(m_dm->PubConn);
    q.SetSQL(QStringLiteral("select count(*) from compute"));
    q.Open();
    // All three computers still exist, and only c's membership row remains.
    QCOMPARE(q.FieldAsInteger(0), 3);
    q.SetSQL(QStringLiteral("select count(*) from computemember"));
    q.Open();
    QCOMPARE(q.FieldAsInteger(0), 1);
}

void TestComputerGroup::moveRefusesLoops_data()
{
    // Groups: 1 top > 2 mid > 3 low, and 4 other at the top. -1: a group that does not exist.
    QTest::addColumn<int>("group");
    // Rows use indexes: 0 is the top level, 1 to 4 are the groups, and -1 maps to id 1000, which
    // is never created.
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("moved");
    QTest::newRow("into itself") << 2 << 2 << false;
    QTest::newRow("into its child") << 1 << 2 << false;
    QTest::newRow("into its grandchild") << 1 << 3 << false;
    QTest::newRow("into a group that does not exist") << 2 << -1 << false;
    QTest::newRow("a group that does not exist") << -1 << 4 << false;
    QTest::newRow("to the top level") << 3 << 0 << true;
    // Moving other into low is allowed, because low is not inside other's own subtree.
    QTest::newRow("into a sibling's subtree") << 4 << 3 << true;
    QTest::newRow("up into its grandparent") << 3 << 1 << true;
}

void TestComputerGroup::moveRefusesLoops()
{
    QFETCH(int, group);
    QFETCH(int, target);
    QFETCH(bool, moved);
    const int top = m_dm->CreateGroup(QStringLiteral("top"), 0);
    const int mid = m_dm->CreateGroup(QStringLiteral("mid"), top);
    const int low = m_dm->CreateGroup(QStringLiteral("low"), mid);
    const int other = m_dm->CreateGroup(QStringLiteral("other"), 0);
    const QVector<int> ids{0, top, mid, low, other};
    // A negative index stands for id 1000, which none of the four groups has.
    const auto id = [&](int n) { return n < 0 ? 1000 : ids.at(n); };
    const QVector<ComputerGroup> before = m_dm->ReadGroups();

    // MoveGroup reports a refused move by returning false instead of throwing.
    QCOMPARE(m_dm->MoveGroup(id(group), id(target)), moved);
    if (moved) {
        QCOMPARE(m_dm->ReadGroup(id(group)).parentid, id(target));
    } else {
        // After a refused move, every parent must match the earlier snapshot. Both lists are
        // compared in list order.
        const QVector<ComputerGroup> after = m_dm->ReadGroups();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i).parentid, before.at(i).parentid);
    }
}

void TestComputerGroup::computersMoveManyAtOnce()
{
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    const int h = m_dm->CreateGroup(QStringLiteral("h"), g);
    QVector<int> ids;
    {
        DbTransaction transaction(m_dm->PubConn);
        for (int i = 0; i < 1200; ++i) // more than one statement's worth of parameters
            ids.append(computer(QStringLiteral("pc%1").arg(i)));
        transaction.Commit();
    }

    // The unknown id 999999 is skipped, so exactly the 1200 real computers become members of g.
    m_dm->MoveComputersToGroup(ids + QVector<int>{999999}, g); // an id that is not there is passed over
    QHash<int, int> members = m_dm->ReadGroupMembership();
    QCOMPARE(members.size(), ids.size());
    QCOMPARE(members.value(ids.last()), g);

    // Only the first ten move into h: index 9 is now in h and index 10 stays in g.
    m_dm->MoveComputersToGroup(ids.mid(0, 10), h);
    members = m_dm->ReadGroupMembership();
    QCOMPARE(members.value(ids.at(9)), h);
    QCOMPARE(members.value(ids.at(10)), g);

    // Moving to 0 takes those computers out of every group. Only indexes 0 to 4 keep a membership,
    // in h.
    m_dm->MoveComputersToGroup(ids.mid(5), 0);
    members = m_dm->ReadGroupMembership();
    QCOMPARE(members.size(), 5);

    // Into a group that does not exist: refused as a whole.
    QVERIFY_THROWS_EXCEPTION(AppError, m_dm->MoveComputersToGroup(ids, 1000));
    // The refused move changed no membership at all; it was not applied part way.
    QCOMPARE(m_dm->ReadGroupMembership(), members);
}

void TestComputerGroup::removingComputersRemovesMembership()
{
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    QVector<int> ids;
    for (int i = 0; i < 6; ++i)
        ids.append(computer(QStringLiteral("pc%1").arg(i)));
    m_dm->MoveComputersToGroup(ids, g);
    // A connection file is written for each computer, so the test can later see which files are
    // removed.
    for (int id : ids)
        QVERIFY(m_dm->BuildRDPFile(id));

    // One at a time, as the window removes the selected row.
    DbQuery q(m_dm->PubConn);
    // Deleting one computer on its own also removes its membership row.
    ComputerRecord::DeleteCompute(q, ids.at(0));
    QVERIFY(!m_dm->ReadGroupMembership().contains(ids.at(0)));

    // Several at once: the ids that were there come back, and their files are gone.
    const QVector<int> removed = m_dm->RemoveComputers({ids.at(3), ids.at(1), ids.at(0), 999999});
    // Returns only the ids that existed, ids.at(1) then ids.at(3), not in the order they were
    // passed. ids.at(0) was already deleted and 999999 never existed.
    QCOMPARE(removed, (QVector<int>{ids.at(1), ids.at(3)}));
    QCOMPARE(m_dm->ReadGroupMembership(), (QHash<int, int>{{ids.at(2), g}, {ids.at(4), g}, {ids.at(5), g}}));
    // The files of the removed computers are gone, while those of the remaining computers stay.
    QVERIFY(!connectionFile(ids.at(1)) && !connectionFile(ids.at(3)));
    QVERIFY(connectionFile(ids.at(2)) && connectionFile(ids.at(4)));
    q.SetSQL(QStringLiteral("select count(*) from compute"));
    q.Open();
    // Six computers minus the three deleted ones, at indexes 0, 1 and 3.
    QCOMPARE(q.FieldAsInteger(0), 3);
    QCOMPARE(m_dm->RemoveComputers({}), QVector<int>());
}

void TestComputerGroup::sharedAccount_data()
{
    // The computer sits in "low", inside "mid", inside "top". Each group's account is given, or
    // blank; the expected account, password and group name follow.
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("topAccount");
    QTest::addColumn<QString>("midAccount");
    QTest::addColumn<QString>("lowAccount");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("group");
    QTest::newRow("from the grandparent") << ""
                                          << "topadmin"
                                          << ""
                                          << ""
                                          << "topadmin"
                                          << "pw-topadmin"
                                          << "top";
    QTest::newRow("nearest wins") << ""
                                  << "topadmin"
                                  << "midadmin"
                                  << ""
                                  << "midadmin"
                                  << "pw-midadmin"
                                  << "mid";
    QTest::newRow("its own group") << ""
                                   << "topadmin"
                                   << "midadmin"
                                   << "lowadmin"
                                   << "lowadmin"
                                   << "pw-lowadmin"
                                   << "low";
    // An own account of only a space counts as none, so the nearest group account, midadmin,
    // applies.
    QTest::newRow("a blank own account is blank") << " "
                                                  << ""
                                                  << "midadmin"
                                                  << ""
                                                  << "midadmin"
                                                  << "pw-midadmin"
                                                  << "mid";
    // A non-blank own account wins over every group. The own password is used, and no group name
    // is reported.
    QTest::newRow("its own account wins") << "me"
                                          << "topadmin"
                                          << "midadmin"
                                          << "lowadmin"
                                          << "me"
                                          << "my-pw"
                                          << "";
    // No account anywhere: the username line is empty, while the own password is still written.
    QTest::newRow("no group has one") << ""
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "my-pw"
                                      << "";
}

void TestComputerGroup::sharedAccount()
{
    QFETCH(QString, own);
    QFETCH(QString, topAccount);
    QFETCH(QString, midAccount);
    QFETCH(QString, lowAccount);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, group);

    const int top = m_dm->CreateGroup(QStringLiteral("top"), 0);
    const int mid = m_dm->CreateGroup(QStringLiteral("mid"), top);
    const int low = m_dm->CreateGroup(QStringLiteral("low"), mid);
    const QList<QPair<int, QString>> accounts{{top, topAccount}, {mid, midAccount}, {low, lowAccount}};
    // Every group gets a password of "pw-" plus its account name, even when the account is blank,
    // so these rows show that a group with a blank account is skipped.
    for (const auto& [id, name] : accounts)
        m_dm->SetGroupAccount(id, name, QStringLiteral("pw-") + name);
    const int pc = computer(QStringLiteral("pc"), own, QStringLiteral("my-pw"));
    m_dm->MoveComputersToGroup({pc}, low);

    QCOMPARE(m_dm->SharedAccountGroupName(pc), group);
    QVERIFY(m_dm->BuildRDPFile(pc));
    const QByteArray file = TestSupport::readFile(AppPaths::ConnectionFilePath(pc));
    // When no account is expected, the username line falls back to the computer's own account.
    QCOMPARE(usernameLine(file), QByteArray("username:s:") + (account.isEmpty() ? own : account).toUtf8());
    QCOMPARE(passwordInFile(file), password);
}

void TestComputerGroup::connectionFilesFollowTheSharedAccount()
{
    // top > sub; in top: blank (uses a group's account) and own (its own); in sub: deep; outside:
    // loose. Each change removes the files of exactly the computers whose account may change.
    const int top = m_dm->CreateGroup(QStringLiteral("top"), 0);
    const int sub = m_dm->CreateGroup(QStringLiteral("sub"), top);
    const int other = m_dm->CreateGroup(QStringLiteral("other"), 0);
    const int blank = computer(QStringLiteral("blank"));
    const int own = computer(QStringLiteral("own"), QStringLiteral("me"), QStringLiteral("pw"));
    const int deep = computer(QStringLiteral("deep"));
    const int loose = computer(QStringLiteral("loose"));
    m_dm->MoveComputersToGroup({blank, own}, top);
    m_dm->MoveComputersToGroup({deep}, sub);
    const QVector<int> all{blank, own, deep, loose};
    const auto buildAll = [&] {
        for (int id : all)
            QVERIFY(m_dm->BuildRDPFile(id));
    };
    const auto present = [&] {
        QVector<int> ids;
        for (int id : all) {
            if (connectionFile(id))
                ids.append(id);
        }
        return ids;
    };

    buildAll();
    m_dm->SetGroupAccount(top, QStringLiteral("admin"), QStringLiteral("x"));
    // Giving top an account drops the files of blank and of deep, which inherits from top through
    // sub. Own, with its own account, and loose, outside any group, keep theirs.
    QCOMPARE(present(), (QVector<int>{own, loose}));
    buildAll();
    m_dm->SetGroupAccount(top, QString(), QString()); // cleared
    QCOMPARE(present(), (QVector<int>{own, loose}));
    // Clearing the account also clears the group's stored password.
    QCOMPARE(m_dm->ReadGroup(top).loginpwd, QString());

    buildAll();
    // Own keeps its file when moved, because its own account decides its username whatever group
    // it is in.
    m_dm->MoveComputersToGroup({loose, own}, sub); // in: loose's file goes, own keeps its account
    QCOMPARE(present(), (QVector<int>{blank, own, deep}));
    buildAll();
    // Moving deep out to the top level drops its file.
    m_dm->MoveComputersToGroup({deep}, 0); // out
    QCOMPARE(present(), (QVector<int>{blank, own, loose}));

    buildAll();
    // Moving sub under other drops the file of loose, now in sub. Own keeps its file for its own
    // account, and deep, already outside sub, keeps its file.
    QVERIFY(m_dm->MoveGroup(sub, other));
    QCOMPARE(present(), (QVector<int>{blank, own, deep}));
    buildAll();
    QVERIFY(!m_dm->MoveGroup(top, top)); // refused: nothing changes
    QCOMPARE(present(), all);
    m_dm->RenameGroup(top, QStringLiteral("renamed")); // the account stays the same
    QCOMPARE(present(), all);
    // Deleting top moves its member, blank, to the top level and drops blank's file.
    m_dm->DeleteGroup(top);
    QCOMPARE(present(), (QVector<int>{own, deep, loose}));

    // A changed account reaches the file built next.
    m_dm->SetGroupAccount(other, QStringLiteral("rotated"), QStringLiteral("new-pw"));
    QVERIFY(!connectionFile(loose));
    QVERIFY(m_dm->BuildRDPFile(loose));
    const QByteArray file = TestSupport::readFile(AppPaths::ConnectionFilePath(loose));
    QCOMPARE(usernameLine(file), QByteArray("username:s:rotated"));
    QCOMPARE(passwordInFile(file), QStringLiteral("new-pw"));

    // An account that would break the file's lines is refused.
    QVERIFY_THROWS_EXCEPTION(AppError, m_dm->SetGroupAccount(other, QStringLiteral("a\n/p:x"), QString()));
    // The refused account leaves the stored one untouched.
    QCOMPARE(m_dm->ReadGroup(other).account, QStringLiteral("rotated"));
}

void TestComputerGroup::findOrCreatePathMergesByName()
{
    const int shanghai = m_dm->CreateGroup(QStringLiteral("上海"), 0);
    // Parts of the path are trimmed, so 上海 matches the existing group and only 财务部 is created
    // under it.
    const int finance = m_dm->FindOrCreateGroupPath(QStringLiteral(" 上海 / 财务部 "));
    QCOMPARE(m_dm->ReadGroup(finance).parentid, shanghai);
    // Empty parts from doubled or trailing slashes are skipped, and the same group is found again.
    QCOMPARE(m_dm->FindOrCreateGroupPath(QStringLiteral("上海//财务部/")), finance);
    // A path of only separators and blanks means the top level, 0.
    QCOMPARE(m_dm->FindOrCreateGroupPath(QStringLiteral("/ ")), 0);
    // The same name elsewhere in the tree is another group.
    const int other = m_dm->FindOrCreateGroupPath(QStringLiteral("北京/财务部"));
    QVERIFY(other != finance);
    QCOMPARE(groupPath(other), QStringLiteral("北京/财务部"));
    // The four groups are 上海, its 财务部, 北京 and its own 财务部.
    QCOMPARE(m_dm->ReadGroups().size(), 4);

    // As an import uses them, inside its own transaction: kept by the commit, gone with a rollback.
    const int pc = computer(QStringLiteral("pc"));
    // The first pass rolls back when the transaction goes out of scope without a commit. The
    // second pass is committed, so only one 研发 group remains, for five groups in all.
    for (const bool commit : {false, true}) {
        DbTransaction transaction(m_dm->PubConn);
        DbQuery q(m_dm->PubConn);
        const int made = ComputerGroup::FindOrCreatePath(q, {QStringLiteral("上海"), QStringLiteral("研发")});
        ComputerGroup::WriteAccount(q, made, QStringLiteral("dev"), QStringLiteral("pw"));
        ComputerGroup::SetMembership(q, pc, made);
        if (commit)
            transaction.Commit();
    }
    QCOMPARE(m_dm->ReadGroups().size(), 5);
    QCOMPARE(m_dm->GroupPathOf(pc), QStringLiteral("上海/研发"));
    QCOMPARE(m_dm->SharedAccountGroupName(pc), QStringLiteral("研发"));
}

void TestComputerGroup::fileWithoutGroupTables()
{
    // A file another build wrote after dropping the tables (or that could not take them): the
    // list reads as one without groups, and computers connect and go as before.
    m_dm->PubConn.ExecSQL(QStringLiteral("drop table computemember"));
    m_dm->PubConn.ExecSQL(QStringLiteral("drop table computegroup"));
    const int pc = computer(QStringLiteral("pc"));
    QVERIFY(m_dm->ReadGroups().isEmpty());
    QVERIFY(m_dm->ReadGroupMembership().isEmpty());
    QCOMPARE(m_dm->SharedAccountGroupName(pc), QString());
    QCOMPARE(m_dm->GroupPathOf(pc), QString());
    QVERIFY(m_dm->BuildRDPFile(pc));
    DbQuery q(m_dm->PubConn);
    ComputerRecord::DeleteCompute(q, pc);
    QCOMPARE(m_dm->RemoveComputers({computer(QStringLiteral("b"))}).size(), 1);
}

void TestComputerGroup::clientGetsTheGroupsAccount()
{
#ifdef Q_OS_WIN
    QSKIP("the FreeRDP launcher is Linux's; tests/win/connect.sh covers mstsc");
#else
    // Makes a fake client from a script under the test root. The environment variables point the
    // launcher at it and tell it where to record what it received.
    const QString bin = m_env->root() + QStringLiteral("bin/");
    const QString out = m_env->root() + QStringLiteral("out/");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(out));
    const QString client = bin + QStringLiteral("fake-client");
    QVERIFY(QFile::copy(QFINDTESTDATA("data/fake-rdp-client.sh"), client));
    QVERIFY(QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("ZELVANE_RDP_CLIENT", client.toUtf8());
    qputenv("ZELVANE_FAKE_CLIENT_OUT", out.toUtf8());
    // Clears both variables when the test returns, including on an early return from a failed
    // check.
    const auto restore = qScopeGuard([] {
        qunsetenv("ZELVANE_RDP_CLIENT");
        qunsetenv("ZELVANE_FAKE_CLIENT_OUT");
    });

    // The account is on the parent; the computer, with no account of its own, is in the child.
    const int dept = m_dm->CreateGroup(QStringLiteral("上海"), 0);
    const int team = m_dm->CreateGroup(QStringLiteral("财务部"), dept);
    m_dm->SetGroupAccount(dept, QStringLiteral("shadmin"), QStringLiteral("gr0up pw"));
    const int pc = computer(QStringLiteral("pc"), QString(), QStringLiteral("own-pw"));
    m_dm->MoveComputersToGroup({pc}, team);
    // The computer is in 财务部, but the account comes from its parent, so the parent's name is
    // reported.
    QCOMPARE(m_dm->SharedAccountGroupName(pc), QStringLiteral("上海"));
    // A file written before the group had its account (by another program): written anew.
    QFile stale(AppPaths::ConnectionFilePath(pc));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // A file whose username is empty, which the launcher must write anew, as the checks on the
    // file further down show.
    stale.write("username:s:\r\n");
    stale.close();

    // Launches with no parent window and the data module's temporary query. The client runs in the
    // background, so the test waits for its output.
    QCOMPARE(ClientLauncher::ConnectCompute(nullptr, m_dm->qryTemp1, pc, 0, 0),
             ClientLauncher::Outcome::Started);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out + QStringLiteral("argv")), 10000);
    // The recorded arguments are separated by NUL bytes, and the first one must be the connection
    // file path.
    const QList<QByteArray> argv = TestSupport::readFile(out + QStringLiteral("argv")).split('\0');
    QCOMPARE(QString::fromUtf8(argv.value(0)), AppPaths::ConnectionFilePath(pc));
    QVERIFY(argv.contains("/from-stdin:force"));
    // The group password never appears on the command line. It arrives only on the client's input,
    // followed by a newline.
    QVERIFY(!TestSupport::readFile(out + QStringLiteral("argv")).contains("gr0up"));
    QCOMPARE(TestSupport::readFile(out + QStringLiteral("stdin")), QByteArray("gr0up pw\n"));
    const QByteArray file = TestSupport::readFile(AppPaths::ConnectionFilePath(pc));
    QCOMPARE(usernameLine(file), QByteArray("username:s:shadmin"));
    QCOMPARE(passwordInFile(file), QStringLiteral("gr0up pw"));

    // A group account without a password: the window asks, with the group's account filled in.
    m_dm->SetGroupAccount(dept, QStringLiteral("shadmin"), QString());
    QString saved;
    QCOMPARE(ClientLauncher::ConnectCompute(nullptr, m_dm->qryTemp1, pc, 0, 0, nullptr, &saved),
             ClientLauncher::Outcome::CredentialsNeeded);
    QCOMPARE(saved, QStringLiteral("shadmin"));
#endif
}

QTEST_GUILESS_MAIN(TestComputerGroup)
#include "TestComputerGroup.moc"
