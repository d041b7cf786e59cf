// Which find texts are addresses to connect to at once.
#include "core/QuickAddress.h"

#include <QTest>

class TestQuickAddress : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestQuickAddress::parse_data()
{
    // Each row gives the text, whether Parse accepts it, and the address and port expected when it
    // does.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("IPv4 with port") << "127.0.0.1:13389" << true << "127.0.0.1" << 13389;
    // Surrounding blanks are trimmed, and with no port written the rows expect 3389.
    QTest::newRow("IPv4") << " 10.1.2.3 " << true << "10.1.2.3" << 3389;
    QTest::newRow("host with a dot") << "db01.corp.example:3390" << true << "db01.corp.example" << 3390;
    QTest::newRow("IPv6 bare") << "fe80::1" << true << "fe80::1" << 3389;
    QTest::newRow("IPv6 in brackets with port") << "[::1]:3390" << true << "::1" << 3390;
    // A single word with no dot and no port is refused, while srv01:3390 below is accepted because
    // of its port.
    QTest::newRow("one word is a name") << "cwb" << false << "" << 0;
    QTest::newRow("one word with a port is a host") << "srv01:3390" << true << "srv01" << 3390;
    QTest::newRow("port out of range") << "10.0.0.1:70000" << false << "" << 0;
    QTest::newRow("port not a number") << "10.0.0.1:abc" << false << "" << 0;
    // Three numbers are not enough for an IPv4 address, and a part above 255 is refused in the
    // next row.
    QTest::newRow("not quite IPv4") << "10.0.0" << false << "" << 0;
    QTest::newRow("IPv4 out of range") << "10.0.0.300" << false << "" << 0;
    QTest::newRow("Chinese") << "财务.部" << false << "" << 0;
    QTest::newRow("two words") << "10.0.0.1 x" << false << "" << 0;
    QTest::newRow("switch-like") << "-x.y" << false << "" << 0;
    // Brackets are accepted only around an IPv6 address.
    QTest::newRow("brackets without IPv6") << "[db.example]:1" << false << "" << 0;
}

void TestQuickAddress::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QString address;
    int port = 0;
    QCOMPARE(QuickAddress::Parse(text, &address, &port), ok);
    // On failure the outputs are not compared, so Parse may leave them as they were.
    if (ok) {
        QTEST(address, "address");
        QTEST(port, "port");
    }
}

QTEST_GUILESS_MAIN(TestQuickAddress)
#include "TestQuickAddress.moc"
