// Where the main window opens, and that closing it stores its position.
#include "TestSupport.h"

#include "datamodule/DM_Unit.h"
#include "ui/Main_Unit.h"
#include "ui/ScreenPixels.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

// Checks where the main window opens from the stored position and that closing it writes the
// position back. The position goes through the settings of a data module, and each case opens its
// own private folder.
class TestMainPlacement : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void storedPointIsApplied_data();
    void storedPointIsApplied();
    void closeStoresPosition();
    void invalidStoredValueLeavesWindow();
};

// A window of 500 x 420 is centred only when nothing is stored or when it would lie wholly off the
// left or top edge. At -500 it keeps one pixel column in reach, and -501 does not. Large positive
// points are never centred by this rule.
void TestMainPlacement::rule_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("centre");
    QTest::newRow("nothing stored") << QPoint(0, 0) << true;
    QTest::newRow("left 0, top 100") << QPoint(0, 100) << false;
    QTest::newRow("left exactly minus width") << QPoint(-500, 10) << false;
    QTest::newRow("left beyond minus width") << QPoint(-501, 10) << true;
    QTest::newRow("top exactly minus height") << QPoint(10, -420) << false;
    QTest::newRow("top beyond minus height") << QPoint(10, -421) << true;
    QTest::newRow("right of the desktop") << QPoint(9000, 9000) << false;
}

void TestMainPlacement::rule()
{
    QFETCH(QPoint, stored);
    QFETCH(bool, centre);
    QCOMPARE(TfrmMain::ShouldCentre(stored, 500, 420), centre);
}

void TestMainPlacement::storedPointIsApplied_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("centred");
    QTest::newRow("applied") << QPoint(0, 100) << false;
    QTest::newRow("far right applied") << QPoint(3000, 2000) << false;
    QTest::newRow("zero centres") << QPoint(0, 0) << true;
    QTest::newRow("far left centres") << QPoint(-5000, 10) << true;
#ifdef Q_OS_WIN
    // Within the frame's width beyond the client area's: the outer window counts.
    QTest::newRow("left within the frame applied") << QPoint(-486, 10) << false;
    // The main window is 484 x 379 inside its frame. A left of -486 or a top of -381 lies beyond
    // the inner size but within the outer one, so it is still applied.
    QTest::newRow("top within the frame applied") << QPoint(10, -381) << false;
#endif
}

void TestMainPlacement::storedPointIsApplied()
{
    QFETCH(QPoint, stored);
    QFETCH(bool, centred);
    TestEnvironment env;
    MessageRecorder boxes;
    {
        TDM seed(nullptr);
        if (stored != QPoint(0, 0))
            seed.SaveFormPoint(stored);
    }
    TfrmMain window;
    TDM dm(&window);
    // The window is moved to a point that no row expects. If the stored point were not applied,
    // the position would stay here and the comparison would fail.
    window.move(1, 1);
    // The placement happens when the posted load event is handled, not in the constructor, so it
    // has to be delivered before anything is checked.
    QCoreApplication::sendPostedEvents(&window); // WM_LOADLIST
    if (centred) {
        const QPoint centre = window.screen()->availableGeometry().center();
        // A tolerance of one pixel allows for halving an odd size when centring.
        QVERIFY(qAbs(window.frameGeometry().center().x() - centre.x()) <= 1);
        QVERIFY(qAbs(window.frameGeometry().center().y() - centre.y()) <= 1);
    } else {
        // Stored in the screen's own pixels: the same as Qt's at 100 %.
        QCOMPARE(window.pos(), ScreenPixels::FromScreen(stored, window.screen()));
    }
    // Applying or ignoring a valid point raises no message box.
    QVERIFY(boxes.requests.isEmpty());
}

void TestMainPlacement::closeStoresPosition()
{
    TestEnvironment env;
    MessageRecorder boxes;
    {
        // The window lives only in this block. Closing it must write the position before it and
        // its data module are destroyed, and a new module then reads it back.
        TfrmMain window;
        TDM dm(&window);
        QCoreApplication::sendPostedEvents(&window);
        window.show();
        window.move(33, 44);
        window.close();
    }
    TDM dm(nullptr);
    // The stored value is in the screen's own pixels, so the Qt point is converted the same way
    // before the comparison.
    QCOMPARE(dm.LastFormPoint(), ScreenPixels::ToScreen(QPoint(33, 44), QGuiApplication::primaryScreen()));
}

void TestMainPlacement::invalidStoredValueLeavesWindow()
{
    TestEnvironment env;
    MessageRecorder boxes;
    {
        TDM seed(nullptr);
        // A text that is not a number is stored under the left key. The window must stay where it
        // was moved and report the value once.
        seed.PubConn.ExecSQL(QStringLiteral("insert into settings values('formleft','left')"));
    }
    TfrmMain window;
    TDM dm(&window);
    window.move(12, 34);
    QCoreApplication::sendPostedEvents(&window);
    QCOMPARE(window.pos(), QPoint(12, 34));
    QCOMPARE(boxes.requests.size(), 1);
    QCOMPARE(boxes.lastText(), QStringLiteral("'left' is not a valid integer value."));
    QCOMPARE(boxes.requests.first().caption, QStringLiteral("Zelvane"));
}

QTEST_MAIN(TestMainPlacement)
#include "TestMainPlacement.moc"
