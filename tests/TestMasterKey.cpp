// The master key: the derivation, the mark in the file's salt, and the key text SQLCipher reads.
#include "core/AppError.h"
#include "store/MasterKey.h"

#include <QTest>

class TestMasterKey : public QObject
{
    Q_OBJECT
private slots:
    void saltCarriesMarkAndFormat();
    void derivationDependsOnPasswordAndSaltOnly();
    void unknownSaltIsRefused();
};

void TestMasterKey::saltCarriesMarkAndFormat()
{
    const QByteArray a = MasterKey::NewSalt();
    const QByteArray b = MasterKey::NewSalt();
    QCOMPARE(a.size(), MasterKey::SaltBytes);
    QVERIFY(MasterKey::HasMark(a));
    QCOMPARE(a.left(8), b.left(8)); // the mark and the format number
    QVERIFY(a.mid(8) != b.mid(8));  // the random part
    // What SQLCipher writes at the start of a file under a passphrase: random, no mark.
    QVERIFY(!MasterKey::HasMark(QByteArray(16, '\0')));
    QVERIFY(!MasterKey::HasMark(QByteArray("SQLite format 3\0", 16)));
    QVERIFY(!MasterKey::HasMark(a.left(7)));
}

void TestMasterKey::derivationDependsOnPasswordAndSaltOnly()
{
    const QByteArray salt = MasterKey::NewSalt();
    MasterKey first;
    MasterKey again;
    MasterKey otherSalt;
    MasterKey otherPassword;
    MasterKey decomposed;
    first.Derive(QStringLiteral("主密码 é"), salt);
    again.Derive(QStringLiteral("主密码 é"), salt);
    otherSalt.Derive(QStringLiteral("主密码 é"), MasterKey::NewSalt());
    otherPassword.Derive(QStringLiteral("主密码 e"), salt);
    // The same text typed where the input method sends e and a combining accent.
    decomposed.Derive(QStringLiteral("主密码 e\u0301"), salt);
    QVERIFY(first.SameKey(again));
    QVERIFY(first.SameKey(decomposed));
    QVERIFY(!first.SameKey(otherSalt));
    QVERIFY(!first.SameKey(otherPassword));

    QByteArray text;
    first.WithKeyText([&](const char* t, int size) { text = QByteArray(t, size); });
    QCOMPARE(text.size(), 2 + 64 + 32 + 1);
    QVERIFY(text.startsWith("x'"));
    QVERIFY(text.endsWith("'"));
    QCOMPARE(text.mid(2 + 64, 32), salt.toHex());

    // A wiped key neither compares nor keys anything.
    first.Clear();
    QVERIFY(!first.IsSet());
    QVERIFY(!first.SameKey(again));
    QVERIFY_THROWS_EXCEPTION(AppError, first.WithKeyText([](const char*, int) {}));
}

void TestMasterKey::unknownSaltIsRefused()
{
    QByteArray newer = MasterKey::NewSalt();
    newer[7] = char(99); // a format number this build does not know
    MasterKey key;
    QVERIFY_THROWS_EXCEPTION(AppError, key.Derive(QStringLiteral("x"), newer));
    QVERIFY_THROWS_EXCEPTION(AppError, key.Derive(QStringLiteral("x"), QByteArray(16, 'a')));
    QVERIFY(!key.IsSet());
}

QTEST_GUILESS_MAIN(TestMasterKey)
#include "TestMasterKey.moc"
