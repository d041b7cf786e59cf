// The standard error box that every handler's escaped error reaches.
#include "TestSupport.h"

#include "app/AppStartup.h"
#include "core/AppError.h"
#include "ui/ErrorGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <stdexcept>

class TestErrorGuard : public QObject
{
    Q_OBJECT
private slots:
    void standardText_data();
    void standardText();
    void guardShowsAndContinues();
    void standardButtonsSpeakChinese();
};

// Each row pairs a raw message with the expected shown text: "Disk full." and "Failed!" stay as
// they are, while "path a/" and the Chinese message gain a period at the end, and an empty message
// stays empty.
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
    // Run returns true when the callable finishes normally and false when it throws. A clean run
    // must record no box request.
    QVERIFY(ErrorGuard::Run([] {}));
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(!ErrorGuard::Run([] { throw AppError(QStringLiteral("database is locked")); }));
    // An exception that is not an AppError is still caught and shown. Its text "bad" becomes
    // "bad." like any other message.
    QVERIFY(!ErrorGuard::Run([] { throw std::runtime_error("bad"); }));
    QCOMPARE(boxes.requests.size(), 2);
    QCOMPARE(boxes.requests[0].text, QStringLiteral("database is locked."));
    // Every escaped error uses the same caption, an error icon and a single Ok button, checked
    // here on the first request.
    QCOMPARE(boxes.requests[0].caption, QStringLiteral("Zelvane"));
    QCOMPARE(boxes.requests[0].icon, MessageBox::Icon::Error);
    QCOMPARE(boxes.requests[0].buttons, MessageBox::Buttons::Ok);
    QCOMPARE(boxes.requests[1].text, QStringLiteral("bad."));
}

void TestErrorGuard::standardButtonsSpeakChinese()
{
    // The Qt translation is loaded before the box is built, so the standard buttons take their
    // translated texts.
    AppStartup::LoadQtTranslation(*qApp);
    QMessageBox box(QMessageBox::Question, QStringLiteral("移除"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    const QList<QPair<QMessageBox::StandardButton, QString>> expected{
        {QMessageBox::Ok, QStringLiteral("确定")},
        {QMessageBox::Yes, QStringLiteral("是")},
        {QMessageBox::No, QStringLiteral("否")},
        {QMessageBox::Cancel, QStringLiteral("取消")}};
    // startsWith lets any text after the expected word still pass. On failure, the actual button
    // text is printed.
    for (const auto& [button, text] : expected)
        QVERIFY2(box.button(button)->text().startsWith(text), qPrintable(box.button(button)->text()));
}

QTEST_MAIN(TestErrorGuard)
#include "TestErrorGuard.moc"
