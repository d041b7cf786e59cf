// A list under a master password, through the data module on real files: setting, locking,
// unlocking, changing and removing it; what the file shows without the password; a copy opened
// elsewhere; the work file of a change that did not finish.
#include "TestSupport.h"

#include "core/AppError.h"
#include "core/AppEvents.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "store/DbRekey.h"
#include "store/MasterKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace
{
// Counts the list loads and unlock requests posted to it.
class PostedEvents : public QObject
{
public:
    int loads = 0;
    int unlocks = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == WM_LOADLIST)
            ++loads;
        else if (e->type() == WM_UNLOCK)
            ++unlocks;
        else
            return QObject::event(e);
        return true;
    }
};

const QString kPassword = QStringLiteral("马上-Maple 2026!");

// Whether the database password (the setting) opens the file.
bool openWithSetting(const QString& path)
{
    DbConnection conn;
    conn.SetDatabase(path);
    conn.SetPassword(DbConnection::DefaultPassword());
    try {
        conn.OpenExisting();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

QString storedPassword(TDM& dm, int id)
{
    DbQuery q(dm.PubConn);
    q.SetSQL(QStringLiteral("select loginpwd from compute where id=:Id"));
    q.SetParam(QStringLiteral("Id"), id);
    q.Open();
    return q.FieldAsString(0);
}

int addComputer(TDM& dm, const QString& name)
{
    ComputerRecord r;
    r.cname = name;
    r.ipaddress = QStringLiteral("10.20.30.40");
    r.account = QStringLiteral("ADMINISTRATOR-ACCOUNT");
    r.loginpwd = QStringLiteral("Secret-Pass-0815");
    return ComputerRecord::InsertCompute(dm.qryTemp1, r);
}

} // namespace

class TestDbRekey : public QObject
{
    Q_OBJECT
private slots:
    void setLockUnlockChangeRemove();
    void copyOpensElsewhereWithThePassword();
    void leftoverWorkFileIsRemoved();
    void damagedFileStillFailsToOpen();
};

void TestDbRekey::setLockUnlockChangeRemove()
{
    TestEnvironment env;
    int id = 0;
    {
        PostedEvents window;
        TDM dm(&window);
        QVERIFY(!dm.Terminated());
        QVERIFY(!dm.MasterPasswordSet());
        id = addComputer(dm, QStringLiteral("DOMAIN-CONTROLLER-7"));
        dm.SetMasterPassword(kPassword);
        QVERIFY(dm.MasterPasswordSet());
        QVERIFY(!dm.Locked());
        // Still open and usable under the new key.
        QCOMPARE(storedPassword(dm, id), QStringLiteral("Secret-Pass-0815"));
        addComputer(dm, QStringLiteral("second"));
        QVERIFY(dm.CheckMasterPassword(kPassword));
        QVERIFY(!dm.CheckMasterPassword(QStringLiteral("wrong")));

        dm.Lock();
        QVERIFY(dm.Locked());
        QVERIFY(!dm.PubConn.IsOpen());
        QVERIFY(!dm.Unlock(QStringLiteral("wrong")));
        QVERIFY(dm.Locked());
        QCoreApplication::sendPostedEvents(&window);
        const int loads = window.loads;
        QVERIFY(dm.Unlock(kPassword));
        QVERIFY(!dm.Locked());
        QCoreApplication::sendPostedEvents(&window);
        QCOMPARE(window.loads, loads + 1);
        QCOMPARE(storedPassword(dm, id), QStringLiteral("Secret-Pass-0815"));
    }

    // Without the password: the setting's key fails and nothing stored shows in the bytes.
    const QByteArray bytes = TestSupport::readFile(env.databasePath());
    QVERIFY(MasterKey::HasMark(bytes.left(16)));
    QVERIFY(!openWithSetting(env.databasePath()));
    for (const char* stored :
         {"DOMAIN-CONTROLLER-7", "ADMINISTRATOR-ACCOUNT", "Secret-Pass-0815", "10.20.30.40"})
        QVERIFY2(!bytes.contains(stored), stored);
    QVERIFY(!QFile::exists(DbRekey::WorkPath(env.databasePath())));

    {
        // A new start waits for the password and asks the window for it.
        PostedEvents window;
        TDM dm(&window);
        QVERIFY(!dm.Terminated());
        QVERIFY(dm.Locked());
        QVERIFY(dm.MasterPasswordSet());
        QCoreApplication::sendPostedEvents(&window);
        QCOMPARE(window.unlocks, 1);
        QCOMPARE(window.loads, 0);
        QVERIFY(dm.Unlock(kPassword));

        const QString next = QStringLiteral("新的主密码");
        dm.SetMasterPassword(next); // a change: the window checked the current one
        dm.Lock();
        QVERIFY(!dm.Unlock(kPassword));
        QVERIFY(dm.Unlock(next));
        QCOMPARE(storedPassword(dm, id), QStringLiteral("Secret-Pass-0815"));

        dm.RemoveMasterPassword();
        QVERIFY(!dm.MasterPasswordSet());
        dm.Lock(); // nothing to lock without a master password
        QVERIFY(dm.PubConn.IsOpen());
    }
    QVERIFY(!MasterKey::HasMark(TestSupport::readFile(env.databasePath()).left(16)));
    QVERIFY(openWithSetting(env.databasePath()));
    PostedEvents window;
    TDM dm(&window);
    QVERIFY(!dm.Locked());
    QCOMPARE(storedPassword(dm, id), QStringLiteral("Secret-Pass-0815"));
    // The sequence of ids goes on where it was: the copy kept sqlite_sequence.
    QCOMPARE(addComputer(dm, QStringLiteral("third")), id + 2);
}

void TestDbRekey::copyOpensElsewhereWithThePassword()
{
    QByteArray file;
    {
        TestEnvironment env;
        TDM dm(nullptr);
        addComputer(dm, QStringLiteral("carried"));
        dm.SetMasterPassword(kPassword);
        dm.PubConn.Close();
        file = TestSupport::readFile(env.databasePath());
    }
    TestEnvironment other;
    QFile copy(other.databasePath());
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(file);
    copy.close();
    TDM dm(nullptr);
    QVERIFY(dm.Locked());
    QVERIFY(dm.Unlock(kPassword));
    DbQuery q(dm.PubConn);
    q.SetSQL(QStringLiteral("select cname from compute"));
    q.Open();
    QCOMPARE(q.FieldAsString(0), QStringLiteral("carried"));
}

void TestDbRekey::leftoverWorkFileIsRemoved()
{
    TestEnvironment env;
    {
        TDM dm(nullptr);
        addComputer(dm, QStringLiteral("kept"));
    }
    const QString work = DbRekey::WorkPath(env.databasePath());
    for (const QString& name : {work, work + QStringLiteral("-journal")}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("half written");
    }
    TDM dm(nullptr);
    QVERIFY(!dm.Terminated());
    QVERIFY(!QFile::exists(work));
    QVERIFY(!QFile::exists(work + QStringLiteral("-journal")));
    // And a change that fails half-way (here: the work file's folder entry is a folder) keeps the
    // file as it was, open under the old key.
    QVERIFY(QDir().mkpath(work + QStringLiteral("/blocked")));
    QVERIFY_THROWS_EXCEPTION(AppError, dm.SetMasterPassword(kPassword));
    QVERIFY(!dm.MasterPasswordSet());
    QVERIFY(dm.PubConn.IsOpen());
    QVERIFY(openWithSetting(env.databasePath()));
}

void TestDbRekey::damagedFileStillFailsToOpen()
{
    // Random bytes, the unmarked start of a file: today's error, no password asked.
    TestEnvironment env;
    QFile f(env.databasePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    f.write(noise);
    f.close();
    TDM dm(nullptr);
    QVERIFY(dm.Terminated());
    QVERIFY(!dm.Locked());
    QCOMPARE(dm.OpenFailure(), QStringLiteral("file is encrypted or is not a database"));
}

QTEST_GUILESS_MAIN(TestDbRekey)
#include "TestDbRekey.moc"
