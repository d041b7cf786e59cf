// The standard error box that every handler's escaped error reaches.
#include "TestSupport.h"

#include "core/AppError.h"
#include "ui/ErrorGuard.h"

#include <QTest>
#include <stdexcept>

class TestErrorGuard : public QObject
{
    Q_OBJECT
private slots:
    void standardText_data();
    void standardText();
    void guardShowsAndContinues();
};

void TestErrorGuard::standardText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "no such table: compute"
                            << "no such table: compute.";
    QTest::newRow("already a period") << "Disk full."
                                      << "Disk full.";
    QTest::newRow("exclamation is below '.'") << "Failed!"
                                              << "Failed!";
    QTest::newRow("slash is above '.'") << "path a/"
                                        << "path a/.";
    QTest::newRow("Chinese") << "生成远程配置文件失败"
                             << "生成远程配置文件失败.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestErrorGuard::standardText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorGuard::StandardErrorText(message), shown);
}

void TestErrorGuard::guardShowsAndContinues()
{
    MessageRecorder boxes;
    QVERIFY(ErrorGuard::Run([] {}));
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(!ErrorGuard::Run([] { throw AppError(QStringLiteral("database is locked")); }));
    QVERIFY(!ErrorGuard::Run([] { throw std::runtime_error("bad"); }));
    QCOMPARE(boxes.requests.size(), 2);
    QCOMPARE(boxes.requests[0].text, QStringLiteral("database is locked."));
    QCOMPARE(boxes.requests[0].caption, QStringLiteral("Zelvane"));
    QCOMPARE(boxes.requests[0].icon, MessageBox::Icon::Error);
    QCOMPARE(boxes.requests[0].buttons, MessageBox::Buttons::Ok);
    QCOMPARE(boxes.requests[1].text, QStringLiteral("bad."));
}

QTEST_MAIN(TestErrorGuard)
#include "TestErrorGuard.moc"
