/*
 * Tests how DisplayChoices measures the screen and turns display modes into connection choices:
 * scaling a size by the ratio of desktop to logical width, reading the primary screen, filtering
 * and merging a mode list, and falling back to common sizes when modes are lacking. Each choice
 * carries a caption and a tag, "w,h" for a size or "*" for the screen's own size, and the table
 * rows compare the tags in order. The globals ScreenPixelWidth and ScreenPixelHeight are written
 * by MeasureScreen, and the last test sets them itself before calling ListDisplayChoices.
 */
#include "TestSupport.h"

#include "connection/DisplayChoices.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using Modes = std::vector<platform::DisplayMode>;
// Registers the mode list with the meta-type system so QTest::addColumn and QFETCH can carry it as
// a column.
Q_DECLARE_METATYPE(Modes)

namespace
{

QStringList tagsOf(const QVector<DisplayChoice>& choices)
{
    QStringList tags;
    for (const DisplayChoice& c : choices)
        tags << c.Tag;
    return tags;
}

} // namespace

class TestDisplayChoices : public QObject
{
    Q_OBJECT
private slots:
    void measuring_data();
    void measuring();
    void measureScreenUsesPrimaryScreen();
    void choices_data();
    void choices();
    void captionsAndTags();
    void commonSizesStandInForMissingModes_data();
    void commonSizesStandInForMissingModes();
    void listWithoutDisplayServer();
};

void TestDisplayChoices::measuring_data()
{
    QTest::addColumn<int>("desktopHorzRes");
    QTest::addColumn<int>("horzRes");
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("unscaled") << 1920 << 1920 << 1920 << 1080 << 1920 << 1080;
    QTest::newRow("150 %") << 1920 << 1280 << 1280 << 720 << 1920 << 1080;
    QTest::newRow("float ratio truncates below 1366") << 1366 << 1093 << 1093 << 615 << 1365 << 768;
    QTest::newRow("125 %") << 2560 << 2048 << 2048 << 1152 << 2560 << 1440;
}

void TestDisplayChoices::measuring()
{
    QFETCH(int, desktopHorzRes);
    QFETCH(int, horzRes);
    QFETCH(int, cx);
    QFETCH(int, cy);
    // Both start at -1 so an output left unwritten fails the comparison.
    int w = -1;
    int h = -1;
    DisplayChoices::ScaleScreen(DisplayChoices::RatioOf(desktopHorzRes, horzRes), cx, cy, &w, &h);
    QTEST(w, "width");
    QTEST(h, "height");
}

void TestDisplayChoices::measureScreenUsesPrimaryScreen()
{
#ifdef Q_OS_WIN
    QSKIP("Windows measures with the system's own figures (tests/win)");
#endif
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    DisplayChoices::MeasureScreen();
    const qreal ratio = screen->devicePixelRatio();
    // The expected figures are the screen's logical geometry times its device pixel ratio,
    // truncated by int().
    QCOMPARE(ScreenPixelWidth, int(screen->geometry().width() * ratio));
    QCOMPARE(ScreenPixelHeight, int(screen->geometry().height() * ratio));
}

// The rows show the rules: a mode under 1024 wide is dropped whatever its height, a mode equal to
// the last kept one is skipped, a mode equal to the screen size becomes "*", and the rest keep the
// order given, larger than the screen or not.
void TestDisplayChoices::choices_data()
{
    QTest::addColumn<Modes>("modes");
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("repeat at two colour depths is one choice")
        << Modes{{800, 600}, {1024, 768}, {1024, 768}, {1280, 1024}, {1920, 1080}} << 1920 << 1080
        << QStringList{"1024,768", "1280,1024", "*"};
    QTest::newRow("screen size again after another kept size")
        << Modes{{1920, 1080}, {1280, 1024}, {1920, 1080}} << 1920 << 1080
        << QStringList{"*", "1280,1024", "*"};
    QTest::newRow("narrow modes between repeats do not count")
        << Modes{{1920, 1080}, {800, 600}, {640, 480}, {1920, 1080}} << 1920 << 1080 << QStringList{"*"};
    QTest::newRow("width bound only")
        << Modes{{1023, 768}, {1024, 600}, {1000, 1000}} << 1920 << 1080 << QStringList{"1024,600"};
    // The screen measured 1365 wide, so the 1366 mode is not the screen's size and stays a plain
    // size.
    QTest::newRow("measured 1365: a 1366 mode is a size")
        << Modes{{1024, 768}, {1366, 768}} << 1365 << 768 << QStringList{"1024,768", "1366,768"};
    QTest::newRow("order as enumerated") << Modes{{1920, 1080}, {1280, 720}, {1600, 900}} << 1600 << 900
                                         << QStringList{"1920,1080", "1280,720", "*"};
    QTest::newRow("all narrow") << Modes{{640, 480}, {800, 600}} << 800 << 600 << QStringList{};
    QTest::newRow("no modes") << Modes{} << 1920 << 1080 << QStringList{};
}

void TestDisplayChoices::choices()
{
    QFETCH(Modes, modes);
    QFETCH(int, screenWidth);
    QFETCH(int, screenHeight);
    QFETCH(QStringList, tags);
    QCOMPARE(tagsOf(DisplayChoices::ChoicesFromModes(modes, screenWidth, screenHeight)), tags);
}

void TestDisplayChoices::captionsAndTags()
{
    const QVector<DisplayChoice> c =
        DisplayChoices::ChoicesFromModes({{1440, 900}, {1920, 1080}}, 1920, 1080);
    QCOMPARE(c.size(), 2);
    QCOMPARE(c.at(0).Caption, QStringLiteral("以【1440x900】分辨率连接"));
    QCOMPARE(c.at(0).Tag, QStringLiteral("1440,900"));
    QCOMPARE(c.at(1).Caption, QStringLiteral("以【全屏】连接"));
    QCOMPARE(c.at(1).Tag, QStringLiteral("*"));
}

// With no modes, or only the screen's own size, a fixed list of common sizes is used, keeping
// those no wider and no taller than the screen and ending with the screen size as "*". At 1500 x
// 1000, 1600 x 900 is too wide and 1280 x 1024 too tall; at 800 x 600 each common size is wider
// than the screen, and the screen itself is under 1024 wide, so nothing is left.
void TestDisplayChoices::commonSizesStandInForMissingModes_data()
{
    QTest::addColumn<Modes>("modes");
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("no modes, 1920x1080")
        << Modes{} << 1920 << 1080
        << QStringList{"1024,768", "1280,720", "1280,800",  "1280,1024", "1366,768",
                       "1440,900", "1600,900", "1680,1050", "*"};
    QTest::newRow("only the current size, 1366x768")
        << Modes{{1366, 768}} << 1366 << 768 << QStringList{"1024,768", "1280,720", "*"};
    QTest::newRow("odd screen size is offered last")
        << Modes{} << 1500 << 1000
        << QStringList{"1024,768", "1280,720", "1280,800", "1366,768", "1440,900", "*"};
    QTest::newRow("small screen") << Modes{} << 800 << 600 << QStringList{};
    QTest::newRow("real modes are used as they are")
        << Modes{{1024, 768}, {1920, 1080}} << 1920 << 1080 << QStringList{"1024,768", "*"};
}

void TestDisplayChoices::commonSizesStandInForMissingModes()
{
    QFETCH(Modes, modes);
    QFETCH(int, screenWidth);
    QFETCH(int, screenHeight);
    QFETCH(QStringList, tags);
    const Modes list = DisplayChoices::ModesOrCommonSizes(modes, screenWidth, screenHeight);
    QCOMPARE(tagsOf(DisplayChoices::ChoicesFromModes(list, screenWidth, screenHeight)), tags);
}

void TestDisplayChoices::listWithoutDisplayServer()
{
#ifdef Q_OS_WIN
    QSKIP("Linux: an X server (Windows always has its display settings)");
#endif
    // Without an X server there are no modes at all: the common sizes stand in.
    const QByteArray display = qgetenv("DISPLAY");
    // DISPLAY is restored before the comparison because a failing QCOMPARE returns from the slot
    // at once; when it was empty at start it stays unset.
    qunsetenv("DISPLAY");
    // At 1280 x 1024 the common 1280 x 1024 is the screen's own size, so it shows as "*" and ends
    // the list.
    ScreenPixelWidth = 1280;
    ScreenPixelHeight = 1024;
    const QStringList tags = tagsOf(DisplayChoices::ListDisplayChoices());
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    QCOMPARE(tags, (QStringList{"1024,768", "1280,720", "1280,800", "*"}));
}

// QTEST_MAIN builds a QApplication, which QGuiApplication::primaryScreen needs.
QTEST_MAIN(TestDisplayChoices)
#include "TestDisplayChoices.moc"
