// The six store operations on a real encrypted database.
#include "TestSupport.h"

#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QTest>

// Each slot runs against a database made fresh for it, because QtTest calls init before every test
// function and cleanup after it, so ids and row counts start from an empty table each time.
class TestComputerRecord : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void emptyTableGivesEmptyList();
    void insertReadListUpdateDelete();
    void idsAreNeverReused();
    void quotesAreStoredExactly();
    void nullAccountAndMemoListAsEmpty();

private:
    ComputerRecord sample(const QString& name) const;
    // Both pointers are owned here: created in init and deleted in cleanup.
    TestEnvironment* m_env = nullptr;
    DbConnection* m_conn = nullptr;
};

void TestComputerRecord::init()
{
    // The environment is made before the connection because createDatabase sets up that connection
    // inside it.
    m_env = new TestEnvironment;
    m_conn = new DbConnection;
    m_env->createDatabase(*m_conn);
}

void TestComputerRecord::cleanup()
{
    // The connection is deleted before the environment it was created in, the reverse of the order
    // in init.
    delete m_conn;
    delete m_env;
}

// Every field gets a value other than zero or empty, so a read-back can tell a stored value from a
// default one; only the name differs between calls.
ComputerRecord TestComputerRecord::sample(const QString& name) const
{
    ComputerRecord r;
    r.cname = name;
    r.ipaddress = QStringLiteral("192.168.1.20");
    r.ipport = 3389;
    r.account = QStringLiteral("Administrator");
    r.loginpwd = QStringLiteral("secret");
    r.fullscreen = 1;
    r.screenwidth = 1440;
    r.screenheight = 900;
    r.driver = 1;
    r.memo = QStringLiteral("note");
    return r;
}

void TestComputerRecord::emptyTableGivesEmptyList()
{
    DbQuery q(*m_conn);
    // On an empty table the list query yields no row, and MaxComputeId reports 0 rather than
    // failing.
    ComputerRecord::ListCompute(q);
    QVERIFY(q.Eof());
    QCOMPARE(ComputerRecord::MaxComputeId(q), 0);
}

void TestComputerRecord::insertReadListUpdateDelete()
{
    DbQuery q(*m_conn);
    const int first = ComputerRecord::InsertCompute(q, sample(QStringLiteral("one")));
    const int second = ComputerRecord::InsertCompute(q, sample(QStringLiteral("two")));
    // On a fresh table ids start at 1 and go up by one per insert.
    QCOMPARE(first, 1);
    QCOMPARE(second, 2);
    QCOMPARE(ComputerRecord::MaxComputeId(q), 2);

    // The list returns columns in this order: 0 id, 1 cname, 2 ipaddress, 3 ipport, 4 account, 5
    // memo. FieldAsInteger returns a 64-bit value, hence the 1LL and 3389LL.
    ComputerRecord::ListCompute(q);
    QCOMPARE(q.RecordCount(), 2);
    QCOMPARE(q.FieldAsInteger(0), 1LL);
    QCOMPARE(q.FieldAsString(1), QStringLiteral("one"));
    QCOMPARE(q.FieldAsString(2), QStringLiteral("192.168.1.20"));
    QCOMPARE(q.FieldAsInteger(3), 3389LL);
    QCOMPARE(q.FieldAsString(4), QStringLiteral("Administrator"));
    QCOMPARE(q.FieldAsString(5), QStringLiteral("note"));

    // ReadCompute selects the one row with that id, and FromCurrentRow fills the fields the list
    // leaves out, such as fullscreen, screen size, driver and createtime.
    ComputerRecord::ReadCompute(q, second);
    QCOMPARE(q.RecordCount(), 1);
    const ComputerRecord before = ComputerRecord::FromCurrentRow(q);
    QCOMPARE(before.fullscreen, 1);
    QCOMPARE(before.screenwidth, 1440);
    QCOMPARE(before.driver, 1);
    QVERIFY(!before.createtime.isEmpty());

    ComputerRecord changed = sample(QStringLiteral("renamed"));
    changed.fullscreen = 2;
    // 70000 lies outside the TCP port range, yet it is stored and read back unchanged, so neither
    // the update nor the read limits ports.
    changed.ipport = 70000;
    ComputerRecord::UpdateCompute(q, second, changed);
    ComputerRecord::ReadCompute(q, second);
    const ComputerRecord after = ComputerRecord::FromCurrentRow(q);
    QCOMPARE(after.id, second);
    QCOMPARE(after.cname, QStringLiteral("renamed"));
    QCOMPARE(after.ipport, 70000);
    QCOMPARE(after.fullscreen, 2);
    // The update keeps the id and the original createtime, and displayorder reads back as 0.
    QCOMPARE(after.displayorder, 0);
    QCOMPARE(after.createtime, before.createtime);

    ComputerRecord::DeleteCompute(q, first);
    // Reading a deleted id gives zero rows rather than an error, and the list then holds only the
    // remaining row.
    ComputerRecord::ReadCompute(q, first);
    QCOMPARE(q.RecordCount(), 0);
    ComputerRecord::ListCompute(q);
    QCOMPARE(q.RecordCount(), 1);
}

void TestComputerRecord::idsAreNeverReused()
{
    DbQuery q(*m_conn);
    ComputerRecord::InsertCompute(q, sample(QStringLiteral("a")));
    const int highest = ComputerRecord::InsertCompute(q, sample(QStringLiteral("b")));
    // The deleted row is the highest, so the next id tells whether the store takes the maximum of
    // the rows left; it must not, and the new id stays above the deleted one.
    ComputerRecord::DeleteCompute(q, highest);
    const int next = ComputerRecord::InsertCompute(q, sample(QStringLiteral("c")));
    QVERIFY(next > highest);
    QCOMPARE(ComputerRecord::MaxComputeId(q), next);
}

void TestComputerRecord::quotesAreStoredExactly()
{
    DbQuery q(*m_conn);
    // Single and double quotes, a backslash, SQL-like text and CRLF must survive both insert and
    // update byte for byte.
    ComputerRecord r = sample(QStringLiteral("it's \"mine\""));
    r.ipaddress = QStringLiteral("host' or '1'='1");
    r.account = QStringLiteral("dom\\o'neil");
    r.loginpwd = QStringLiteral("p'w\"d'); drop table compute; --");
    r.memo = QStringLiteral("line 1\r\nline 2");
    const int id = ComputerRecord::InsertCompute(q, r);
    ComputerRecord::ReadCompute(q, id);
    ComputerRecord stored = ComputerRecord::FromCurrentRow(q);
    QCOMPARE(stored.cname, r.cname);
    QCOMPARE(stored.ipaddress, r.ipaddress);
    QCOMPARE(stored.account, r.account);
    QCOMPARE(stored.loginpwd, r.loginpwd);
    QCOMPARE(stored.memo, r.memo);

    ComputerRecord::UpdateCompute(q, id, r);
    ComputerRecord::ReadCompute(q, id);
    stored = ComputerRecord::FromCurrentRow(q);
    QCOMPARE(stored.loginpwd, r.loginpwd);
    // Exactly one row remains, so none of the text above ran as SQL.
    ComputerRecord::ListCompute(q);
    QCOMPARE(q.RecordCount(), 1);
}

void TestComputerRecord::nullAccountAndMemoListAsEmpty()
{
    // The raw insert bypasses InsertCompute, so account and memo stay NULL; the list keeps them
    // NULL (FieldIsNull), while FieldAsString turns them into an empty QString.
    m_conn->ExecSQL(QStringLiteral("insert into compute(cname,ipaddress) values('bare','h')"));
    DbQuery q(*m_conn);
    ComputerRecord::ListCompute(q);
    QVERIFY(q.FieldIsNull(4));
    QVERIFY(q.FieldIsNull(5));
    QCOMPARE(q.FieldAsString(4), QString());
    QCOMPARE(q.FieldAsString(5), QString());
}

QTEST_GUILESS_MAIN(TestComputerRecord)
#include "TestComputerRecord.moc"
