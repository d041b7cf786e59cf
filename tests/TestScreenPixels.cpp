// Window positions between the screen's own pixels (as stored) and Qt's device-independent pixels.
#include "ui/ScreenPixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

class TestScreenPixels : public QObject
{
    Q_OBJECT
private slots:
    void convert_data();
    void convert();
    void runningScreen();
};

void TestScreenPixels::convert_data()
{
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QPoint>("logical");
    QTest::addColumn<QPoint>("native");
    QTest::newRow("100 %") << QPoint(0, 0) << 1.0 << QPoint(718, 410) << QPoint(718, 410);
    QTest::newRow("200 %") << QPoint(0, 0) << 2.0 << QPoint(359, 205) << QPoint(718, 410);
    QTest::newRow("150 %") << QPoint(0, 0) << 1.5 << QPoint(400, 300) << QPoint(600, 450);
    QTest::newRow("125 %") << QPoint(0, 0) << 1.25 << QPoint(240, 160) << QPoint(300, 200);
    // Left of and above the screen: the placement rule's negative edges scale the same way.
    QTest::newRow("200 %, negative") << QPoint(0, 0) << 2.0 << QPoint(-485, -406) << QPoint(-970, -812);
    // A second monitor right of the first keeps its corner in both kinds of pixels.
    QTest::newRow("200 %, second monitor") << QPoint(1920, 0) << 2.0 << QPoint(2020, 50) << QPoint(2120, 100);
    QTest::newRow("no scale known") << QPoint(0, 0) << 0.0 << QPoint(10, 20) << QPoint(10, 20);
}

void TestScreenPixels::convert()
{
    QFETCH(QPoint, origin);
    QFETCH(qreal, ratio);
    QFETCH(QPoint, logical);
    QFETCH(QPoint, native);
    QCOMPARE(ScreenPixels::ToScreen(logical, origin, ratio), native);
    QCOMPARE(ScreenPixels::FromScreen(native, origin, ratio), logical);
}

void TestScreenPixels::runningScreen()
{
    // By the running screen's own scale, on it and off every screen alike.
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    const qreal ratio = screen->devicePixelRatio();
    const QPoint corner = screen->geometry().topLeft();
    for (const QPoint& p : {corner + QPoint(100, 50), QPoint(-300, -200)}) {
        const QPoint native = ScreenPixels::ToScreen(p, screen);
        QCOMPARE(native, ScreenPixels::ToScreen(p, corner, ratio));
        QCOMPARE(ScreenPixels::FromScreen(native, screen), p);
    }
    QCOMPARE(ScreenPixels::ToScreen(QPoint(5, 6), nullptr), ScreenPixels::ToScreen(QPoint(5, 6), screen));
}

QTEST_MAIN(TestScreenPixels)
#include "TestScreenPixels.moc"
