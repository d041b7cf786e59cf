// The idle time: it runs out without input, input starts it again, and 0 means never.
#include "ui/IdleWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class TestIdleWatch : public QObject
{
    Q_OBJECT
private slots:
    void inputPostponesIdle();
    void zeroIsNever();
};

void TestIdleWatch::inputPostponesIdle()
{
    QWidget widget;
    widget.show();
    IdleWatch watch;
    QSignalSpy idle(&watch, &IdleWatch::idle);
    watch.Start(300);
    QElapsedTimer clock;
    clock.start();
    // Keys every 100 ms for 600 ms keep it from running out.
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(100);
        QTest::keyClick(&widget, Qt::Key_A);
    }
    QCOMPARE(idle.count(), 0);
    QTRY_COMPARE(idle.count(), 1);
    QVERIFY(clock.elapsed() >= 900);
    QVERIFY(!watch.Active()); // once per idle time, until started again
}

void TestIdleWatch::zeroIsNever()
{
    IdleWatch watch;
    QSignalSpy idle(&watch, &IdleWatch::idle);
    watch.Start(0);
    QVERIFY(!watch.Active());
    QTest::qWait(50);
    QCOMPARE(idle.count(), 0);
}

QTEST_MAIN(TestIdleWatch)
#include "TestIdleWatch.moc"
