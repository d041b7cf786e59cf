// The connection file's password text: hexadecimal of the protected UTF-16LE password.
#include "connection/RdpCrypt.h"
#include "platform/Platform.h"

#include "TestSupport.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

class TestRdpCrypt : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env; // the per-user key lives in this test's own HOME

private slots:
    // One environment serves the whole class, so every slot uses the same home and key; it is
    // destroyed after the last slot.
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanupTestCase() { m_env.reset(); }

    void bytesToHex_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("hex");
        QTest::newRow("0x00") << QByteArray("\x00", 1) << 1 << "00";
        QTest::newRow("0x0A") << QByteArray("\x0A", 1) << 1 << "0A";
        QTest::newRow("0xFF") << QByteArray("\xFF", 1) << 1 << "FF";
        QTest::newRow("in order, no separators") << QByteArray("\x00\x0A\xFF\x5C", 4) << 4 << "000AFF5C";
        // Only the first count bytes are read, even when the buffer holds more.
        QTest::newRow("only the first count bytes") << QByteArray("\x12\x34\x56", 3) << 2 << "1234";
        QTest::newRow("count 0") << QByteArray("\x12", 1) << 0 << "";
        // A negative count gives an empty string, the same as zero.
        QTest::newRow("count -1") << QByteArray("\x12", 1) << -1 << "";
    }
    void bytesToHex()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, count);
        QFETCH(QString, hex);
        QCOMPARE(QString::fromStdString(BytesToHex(bytes.constData(), count)), hex);
    }

    void bytesToHexEveryByte()
    {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(static_cast<char>(i));
        // Checked against Qt's own hex encoding, uppercased, for all 256 byte values in order.
        QCOMPARE(QByteArray::fromStdString(BytesToHex(all.constData(), all.size())), all.toHex().toUpper());
    }

    // Each protection decrypts, for this user, to the UTF-16LE code units with the description "psw",
    // and two protections of one password differ.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("utf16le"); // written out by hand
        // The length 14 keeps the embedded NULs; "\0001" is a NUL followed by the digit 1, since
        // an octal escape takes at most three digits.
        QTest::newRow("ascii") << "Secret1" << QByteArray("S\0e\0c\0r\0e\0t\0001\0", 14);
        // U+5BC6 U+7801 U+00DC
        QTest::newRow("non-ASCII") << QString::fromStdU16String(u"\u5BC6\u7801\u00DC")
                                   << QByteArray("\xC6\x5B\x01\x78\xDC\x00", 6);
        // U+1F600: the surrogate pair D83D DE00, two code units
        QTest::newRow("surrogate pair")
            << QString::fromStdU16String(u"x\U0001F600") << QByteArray("x\x00\x3D\xD8\x00\xDE", 6);
    }
    void roundTrip()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, utf16le);

        const std::u16string text = password.toStdU16String();
        // CryptRDPPassword returns uppercase hexadecimal with no separators, two digits per byte
        // of the protected block.
        const QString hex = QString::fromStdString(CryptRDPPassword(text));
        QVERIFY(!hex.isEmpty());
        QVERIFY2(QRegularExpression(QStringLiteral("^([0-9A-F]{2})+$")).match(hex).hasMatch(),
                 qPrintable(hex));

        // Back from hex to the block, which is then opened with the key held in this class's
        // environment.
        const QByteArray blob = QByteArray::fromHex(hex.toLatin1());
        std::u16string description;
        const auto plain =
            platform::unprotectData(std::vector<std::uint8_t>(blob.begin(), blob.end()), &description);
        QVERIFY(plain.has_value());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(plain->data()), static_cast<int>(plain->size())),
                 utf16le);
        QVERIFY(description == u"psw");

        // A second call on the same text must give different hex.
        QVERIFY(QString::fromStdString(CryptRDPPassword(text)) != hex);
    }
};

QTEST_GUILESS_MAIN(TestRdpCrypt)
#include "TestRdpCrypt.moc"
