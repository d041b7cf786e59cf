/*
 * Checks the POSIX data protection in platform: protectData seals bytes together with a
 * description under a per-user key file, and unprotectData returns both only for an unchanged
 * block sealed with the same key. Each slot first builds its own TestEnvironment, so the key is
 * created or read inside a fresh data folder under that environment's home. The slots cover round
 * trips, fresh output on every call, the key file's permissions and size, refusal of altered
 * blocks, isolation between environments, and a corrupt key file that is left as it was.
 */
#include "TestSupport.h"

#include "platform/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

class TestPosixCrypt : public QObject
{
    Q_OBJECT
private slots:
    void roundTripKeepsDataAndDescription_data();
    void roundTripKeepsDataAndDescription();
    void everyProtectionDiffers();
    void keyFileIsPrivate();
    void alteredBlocksAreRefused();
    void otherUsersKeyCannotOpen();
    void unusableKeyFileFailsWithoutReplacingIt();
};

using Bytes = std::vector<std::uint8_t>;

// Copies every byte into the std::vector form that the platform functions take; an empty array
// gives an empty vector.
static Bytes bytesOf(const QByteArray& a)
{
    return Bytes(a.begin(), a.end());
}

// home() is joined directly to the relative path, so this relies on home() ending in a separator.
static QString keyPath(const TestEnvironment& env)
{
    return env.home() + QStringLiteral("data/darav/protect.key");
}

void TestPosixCrypt::roundTripKeepsDataAndDescription_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("description");
    // UTF-16LE bytes with embedded NULs; the explicit size 12 keeps the NULs instead of stopping
    // at the first one.
    QTest::newRow("password") << QByteArray("s\0e\0c\0r\0e\0t\0", 12) << QStringLiteral("psw");
    QTest::newRow("empty data") << QByteArray() << QStringLiteral("psw");
    QTest::newRow("empty description") << QByteArray("\x00\x0A\xFF", 3) << QString();
    QTest::newRow("long data") << QByteArray(100000, '\x5A') << QStringLiteral("描述");
}

void TestPosixCrypt::roundTripKeepsDataAndDescription()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, description);
    TestEnvironment env;

    const auto block = platform::protectData(bytesOf(data), description.toStdU16String());
    QVERIFY(block.has_value());
    // Even empty data gives a block longer than its input, so a block always carries overhead
    // beyond the plain bytes.
    QVERIFY(block->size() > static_cast<std::size_t>(data.size()));
    // Only data of eight bytes or more is searched for, because a shorter pattern such as three
    // bytes could turn up in the block by chance.
    if (data.size() >= 8) // the data never shows in clear
        QVERIFY(!QByteArray(reinterpret_cast<const char*>(block->data()), int(block->size())).contains(data));

    // Pre-filled so that the comparison proves unprotectData wrote the description, including an
    // empty one.
    std::u16string readDescription = u"unset";
    const auto plain = platform::unprotectData(*block, &readDescription);
    QVERIFY(plain.has_value());
    QVERIFY(*plain == bytesOf(data));
    QCOMPARE(QString::fromStdU16String(readDescription), description);
    // A null description pointer is accepted and still yields the data.
    QVERIFY(platform::unprotectData(*block, nullptr).has_value());
}

void TestPosixCrypt::everyProtectionDiffers()
{
    TestEnvironment env;
    const Bytes data = bytesOf(QByteArray("p\0w\0", 4));
    const auto a = platform::protectData(data, u"psw");
    const auto b = platform::protectData(data, u"psw");
    QVERIFY(a && b);
    // Two protections of the same input differ, yet both open to the same data.
    QVERIFY(*a != *b);
    QVERIFY(platform::unprotectData(*a, nullptr) == data);
    QVERIFY(platform::unprotectData(*b, nullptr) == data);
}

void TestPosixCrypt::keyFileIsPrivate()
{
    TestEnvironment env;
    QVERIFY(platform::protectData(bytesOf("x"), u"psw"));
    struct stat st {
    };
    QCOMPARE(::stat(keyPath(env).toUtf8().constData(), &st), 0);
    // Only the permission bits are compared: the key is readable and writable by its owner only,
    // and its folder is owner-only.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat((env.home() + QStringLiteral("data/darav")).toUtf8().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    // The key file holds exactly 32 bytes; the last slot shows that a key of another length is
    // refused.
    QCOMPARE(QFileInfo(keyPath(env)).size(), 32);
    // No temporary key file is left behind.
    QCOMPARE(QDir(env.home() + QStringLiteral("data/darav")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestPosixCrypt::alteredBlocksAreRefused()
{
    TestEnvironment env;
    const auto block = platform::protectData(bytesOf("secret"), u"psw");
    QVERIFY(block);
    // Every single byte is covered: the magic, the nonce, the text and the tag.
    for (std::size_t i = 0; i < block->size(); ++i) {
        Bytes altered = *block;
        // Flips the lowest bit of one byte at a time; the index is the failure message, so a
        // failing position is named.
        altered[i] ^= 0x01;
        QVERIFY2(!platform::unprotectData(altered, nullptr), qPrintable(QString::number(i)));
    }
    // A block one byte short and an empty block must fail as well.
    Bytes shortened(block->begin(), block->end() - 1);
    QVERIFY(!platform::unprotectData(shortened, nullptr));
    QVERIFY(!platform::unprotectData(Bytes(), nullptr));
}

void TestPosixCrypt::otherUsersKeyCannotOpen()
{
    std::optional<Bytes> block;
    {
        TestEnvironment first;
        block = platform::protectData(bytesOf("secret"), u"psw");
        QVERIFY(block);
    }
    // The block sealed in the destroyed first environment is opened under the second environment's
    // own, newly made key.
    TestEnvironment second; // another data folder, another key
    QVERIFY(!platform::unprotectData(*block, nullptr));
}

void TestPosixCrypt::unusableKeyFileFailsWithoutReplacingIt()
{
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.home() + QStringLiteral("data/darav")));
    QFile key(keyPath(env));
    QVERIFY(key.open(QIODevice::WriteOnly));
    // Five bytes instead of the 32 that a key file holds.
    key.write("short");
    key.close();

    // protectData fails rather than replacing the short file, and the file's bytes are unchanged
    // afterwards.
    QVERIFY(!platform::protectData(bytesOf("x"), u"psw"));
    QCOMPARE(TestSupport::readFile(keyPath(env)), QByteArray("short"));
}

QTEST_GUILESS_MAIN(TestPosixCrypt)
#include "TestPosixCrypt.moc"
