// The CSV export: the bytes written, that no password is ever among them, and the round trip
// (export, then import into an empty database, gives the same computers in the same groups).
#include "ImportFixtures.h"
#include "TestSupport.h"

#include "core/AppError.h"
#include "exchange/ComputerImporter.h"
#include "exchange/CsvExporter.h"
#include "exchange/CsvReader.h"
#include "exchange/CsvText.h"
#include "store/ComputerGroup.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
ComputerRecord record(const QString& name, const QString& address, int port, const QString& account,
                      const QString& password, const QString& memo)
{
    ComputerRecord r;
    r.cname = name;
    r.ipaddress = address;
    r.ipport = port;
    r.account = account;
    r.loginpwd = password;
    r.memo = memo;
    return r;
}

// The computers as the list holds them, in list order: name, address, port, account, note and
// password, one line each.
QStringList listed(DbConnection& conn)
{
    QStringList rows;
    DbQuery q(conn);
    q.SetSQL(QStringLiteral("select cname,ipaddress,ipport,account,memo,loginpwd from compute order by id"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        QStringList fields;
        for (int c = 0; c < 6; ++c)
            fields << q.FieldAsString(c);
        rows << fields.join(QStringLiteral(" | "));
    }
    return rows;
}

// A database as the program opens it, with the group tables.
void createWithGroups(const TestEnvironment& env, DbConnection& conn)
{
    env.createDatabase(conn);
    for (const QString& statement : ComputerGroup::TableStatements())
        conn.ExecSQL(statement);
}

// Each computer's name and group path, in list order.
QStringList membership(DbConnection& conn)
{
    DbQuery q(conn);
    const QHash<int, QString> paths = CsvExporter::GroupPaths(ComputerGroup::ReadTree(q));
    const QHash<int, int> members = ComputerGroup::ReadMembership(q);
    QStringList rows;
    q.SetSQL(QStringLiteral("select id,cname from compute order by id"));
    q.Open();
    for (; !q.Eof(); q.Next())
        rows << q.FieldAsString(1) + QStringLiteral(" | ") +
                    paths.value(members.value(int(q.FieldAsInteger(0))));
    return rows;
}

// A list that exercises the quoting: commas, quotes, line breaks, blanks at the ends of a note,
// Chinese, IPv6 and other ports, empty fields, text a spreadsheet would take for a formula. Names
// and accounts are trimmed, as the editor stores them.
QList<ComputerRecord> awkwardList()
{
    return {
        record("Web, front", "10.0.0.1", 3390, "CORP\\admin", "pw-1", "two\nlines"),
        record("Say \"hi\"", "10.0.0.2", 3389, "", "pw \"2\"", "has \"quotes\", commas"),
        record("数据库", "[2001:db8::9]", 3391, "dba", "", ""),
        record("name with  blanks", "host.example", 65535, "u", "secret,with,commas", " lead and trail "),
        record("=formula", "h5", 1, "@x", "pw-five", "-1"),
    };
}
} // namespace

class TestExportCsv : public QObject
{
    Q_OBJECT
private slots:
    void bytesWritten();
    void neverAPassword();
    void roundTripIntoEmptyDatabase();
    void writeFailureNamesTheFile();
};

void TestExportCsv::bytesWritten()
{
    const QByteArray csv = CsvExporter::ToCsv(
        {record("a,b", "h", 3390, "u", "pw", "x\"y\nz"), record("plain", "[::1]", 3389, "", "", "")},
        {QStringLiteral("上海/财务部")});
    QCOMPARE(csv, QByteArray("\xEF\xBB\xBF"
                             "名称,地址,端口,账号,备注,分组\r\n"
                             "\"a,b\",h,3390,u,\"x\"\"y\nz\",上海/财务部\r\n"
                             "plain,[::1],3389,,,\r\n"));
    // An empty list still has its header, so it imports (as nothing).
    QCOMPARE(CsvExporter::ToCsv({}), QByteArray("\xEF\xBB\xBF名称,地址,端口,账号,备注,分组\r\n"));
}

void TestExportCsv::neverAPassword()
{
    const QList<ComputerRecord> rows = awkwardList();
    const QByteArray csv = CsvExporter::ToCsv(rows);
    // Read back as CSV: a header and one record of six fields per computer, none a password.
    QVector<CsvText::Record> records;
    int line = 0;
    QString problem;
    QVERIFY(CsvText::Parse(QString::fromUtf8(csv.mid(3)), &records, &line, &problem));
    QCOMPARE(records.size(), rows.size() + 1);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(records.at(i + 1).fields.size(), 6);
        QCOMPARE(records.at(i + 1).fields.at(0), rows.at(i).cname);
        if (!rows.at(i).loginpwd.isEmpty()) {
            QVERIFY(!csv.contains(rows.at(i).loginpwd.toUtf8()));
            QVERIFY(!records.at(i + 1).fields.contains(rows.at(i).loginpwd));
        }
    }
}

void TestExportCsv::roundTripIntoEmptyDatabase()
{
    QTemporaryDir exportDir;
    const QString file = exportDir.filePath(QStringLiteral("list.csv"));
    QStringList before;
    QStringList groupsBefore;
    {
        TestEnvironment env;
        DbConnection conn;
        createWithGroups(env, conn);
        DbQuery q(conn);
        QVector<int> ids;
        for (const ComputerRecord& r : awkwardList())
            ids << ComputerRecord::InsertCompute(q, r);
        // Nested groups, a name the CSV has to quote, a group account (never exported), and
        // computers left in no group.
        const int shanghai = ComputerGroup::Create(q, QStringLiteral("上海"), 0);
        ComputerGroup::WriteAccount(q, shanghai, QStringLiteral("sh"), QStringLiteral("sh-pw"));
        const int finance = ComputerGroup::Create(q, QStringLiteral("财务部"), shanghai);
        const int quoted = ComputerGroup::Create(q, QStringLiteral("Web, \"front\""), 0);
        ComputerGroup::SetMembership(q, ids.at(0), finance);
        ComputerGroup::SetMembership(q, ids.at(1), shanghai);
        ComputerGroup::SetMembership(q, ids.at(3), quoted);
        before = listed(conn);
        groupsBefore = membership(conn);

        QList<ComputerRecord> rows;
        QStringList groups;
        const QHash<int, QString> paths = CsvExporter::GroupPaths(ComputerGroup::ReadTree(q));
        const QHash<int, int> members = ComputerGroup::ReadMembership(q);
        ComputerRecord::ListCompute(q);
        for (; !q.Eof(); q.Next()) {
            ComputerRecord r;
            r.id = int(q.FieldAsInteger(QStringLiteral("id")));
            r.cname = q.FieldAsString(QStringLiteral("cname"));
            r.ipaddress = q.FieldAsString(QStringLiteral("ipaddress"));
            r.ipport = int(q.FieldAsInteger(QStringLiteral("ipport")));
            r.account = q.FieldAsString(QStringLiteral("account"));
            r.memo = q.FieldAsString(QStringLiteral("memo"));
            rows << r;
            groups << paths.value(members.value(r.id));
        }
        CsvExporter::Write(file, rows, groups);
    }
    QVERIFY(!TestSupport::readFile(file).contains("sh-pw"));
    TestEnvironment env;
    DbConnection conn;
    createWithGroups(env, conn);
    const ImportBatch batch = CsvReader::Read(file);
    QCOMPARE(ComputerImporter::MarkDuplicates(batch.entries, ComputerImporter::StoredKeys(conn)),
             QVector<bool>(5, false));
    QCOMPARE(ComputerImporter::Store(conn, batch, {}).ids.size(), 5);

    // The same computers, without their passwords, in the same groups.
    QStringList expected;
    for (QString row : before)
        expected << row.left(row.lastIndexOf(QStringLiteral(" | "))) + QStringLiteral(" | ");
    QCOMPARE(listed(conn), expected);
    QCOMPARE(membership(conn), groupsBefore);
    QCOMPARE(groupsBefore, (QStringList{"Web, front | 上海/财务部", "Say \"hi\" | 上海", "数据库 | ",
                                        "name with  blanks | Web, \"front\"", "=formula | "}));
}

void TestExportCsv::writeFailureNamesTheFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("missing-folder/list.csv"));
    QString message;
    try {
        CsvExporter::Write(file, awkwardList());
    } catch (const AppError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QDir::toNativeSeparators(file)), qPrintable(message));
    QVERIFY(!QFile::exists(file));
}

QTEST_GUILESS_MAIN(TestExportCsv)
#include "TestExportCsv.moc"
