// The banner: built-in picture, GIF files by content, stretching and the click.
#include "TestSupport.h"

#include "ui/AdBanner.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QTest>

namespace
{

// A red 1 x 1 GIF.
QByteArray tinyGif()
{
    return QByteArray::fromHex("474946383961010001008000"
                               "00ff0000ffffff"
                               "2c00000000010001000002024401003b");
}

// Reads the banner kept in the resources. The result is empty when the resource cannot be opened,
// and builtInBannerLoopsAndLinksHome catches that through its GIF89a check.
QByteArray builtInBanner()
{
    QFile f(QStringLiteral(":/banner.gif"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAdBanner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void builtInBannerLoopsAndLinksHome();
    void gifChosenByContent_data();
    void gifChosenByContent();
    void pictureStretchedToTheBanner();
    void clickOpensOnlyWebLinks_data();
    void clickOpensOnlyWebLinks();
    void mouseClick();

private:
    QString write(const QString& name, const QByteArray& bytes);

    std::unique_ptr<TestEnvironment> m_env;
    QList<QUrl> m_opened;
};

void TestAdBanner::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    // The home page is set before any banner is built; it is the link ShowBuiltIn is expected to
    // set.
    qputenv("ZELVANE_HOME_URL", "http://127.0.0.1:9/home");
    // Every link the banner would open is recorded in m_opened and reported as opened, so no
    // browser starts during the tests. cleanupTestCase removes the opener again.
    AdBanner::SetUrlOpenerForTesting([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
}

void TestAdBanner::init()
{
    // Each test counts opened links from zero.
    m_opened.clear();
}

void TestAdBanner::cleanupTestCase()
{
    AdBanner::SetUrlOpenerForTesting({});
}

QString TestAdBanner::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_env->workDir() + name;
    QFile f(path);
    // Returns an empty path when the file cannot be written in full. gifChosenByContent checks for
    // that with QVERIFY; in pictureStretchedToTheBanner it makes ShowGifFile fail.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestAdBanner::builtInBannerLoopsAndLinksHome()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("gif"));
    AdBanner banner;
    // A new banner has no link until ShowBuiltIn sets the home page.
    QCOMPARE(banner.Link(), QString());
    banner.ShowBuiltIn();
    QCOMPARE(banner.Link(), QStringLiteral("http://127.0.0.1:9/home"));
    QVERIFY(builtInBanner().startsWith("GIF89a"));

    QMovie* movie = banner.movie();
    QVERIFY(movie && movie->isValid());
    QCOMPARE(movie->state(), QMovie::Running);
    QVERIFY(movie->frameCount() > 1);
    QCOMPARE(movie->loopCount(), -1); // forever
    // 480 x 80 is the frame size of the built-in picture. The GIF cases compare against it to tell
    // the built-in banner from a loaded file.
    QCOMPARE(movie->currentImage().size(), QSize(480, 80));
    QCOMPARE(banner.cursor().shape(), Qt::PointingHandCursor);
}

void TestAdBanner::gifChosenByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("shown");
    QTest::newRow("GIF named .gif") << "a.gif" << tinyGif() << true;
    QTest::newRow("GIF named .png") << "a.png" << tinyGif() << true;
    QTest::newRow("GIF without extension") << "advert" << tinyGif() << true;
    QTest::newRow("PNG named .gif") << "p.gif" << TestSupport::pngBytes() << false;
    QTest::newRow("empty file") << "e.gif" << QByteArray() << false;
    QTest::newRow("header only") << "h.gif" << QByteArray("GIF89a") << false;
    QTest::newRow("truncated GIF") << "t.gif" << tinyGif().left(20) << false;
    QTest::newRow("text") << "x.gif" << QByteArray("<html>not found</html>") << false;
    QTest::newRow("missing file") << "" << QByteArray() << false;
}

void TestAdBanner::gifChosenByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, shown);
    // The missing-file row has no name, so nothing is written and the path names a file that does
    // not exist.
    const QString path = name.isEmpty() ? m_env->workDir() + "missing.gif" : write(name, bytes);
    QVERIFY(!path.isEmpty());

    AdBanner banner;
    // The built-in banner is shown first, so a refused file can be seen to leave it in place and
    // still running.
    banner.ShowBuiltIn();
    QMovie* builtIn = banner.movie();
    QCOMPARE(banner.ShowGifFile(path), shown);
    // Showing a file never changes the link, whether the file is taken or refused.
    QCOMPARE(banner.Link(), QStringLiteral("http://127.0.0.1:9/home"));
    if (shown) {
        QVERIFY(banner.movie() != builtIn);
        QCOMPARE(banner.movie()->currentImage().size(), QSize(1, 1));
    } else {
        QCOMPARE(banner.movie(), builtIn);
        QCOMPARE(banner.movie()->state(), QMovie::Running);
        QCOMPARE(banner.movie()->currentImage().size(), QSize(480, 80));
    }
}

void TestAdBanner::pictureStretchedToTheBanner()
{
    AdBanner banner;
    // A width of 484 differs from the picture's 480, so stretching can be seen. A 1 x 1 red
    // picture that fills the widget makes every sampled pixel red.
    banner.resize(484, 80);
    QVERIFY(banner.ShowGifFile(write("red.gif", tinyGif())));
    QCOMPARE(banner.size(), QSize(484, 80));
    QCOMPARE(banner.sizeHint(), QSize(484, 80));
    const QImage shot = banner.grab().toImage();
    // The four corners and the centre. 483 and 79 are the last column and last row of a 484 x 80
    // grab.
    for (const QPoint& p : {QPoint(0, 0), QPoint(483, 0), QPoint(0, 79), QPoint(483, 79), QPoint(242, 40)})
        QCOMPARE(QColor(shot.pixel(p)), QColor(Qt::red));
}

void TestAdBanner::clickOpensOnlyWebLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    // Only http and https links with a host are opened, whatever the case of the scheme. Blank
    // links, other schemes, local and Windows paths, and a link of only U+3000 are refused.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << " \t\r\n" << false;
    QTest::newRow("http") << "http://127.0.0.1:9/advert?id=3&x=%E4%B8%AD" << true;
    QTest::newRow("https") << "https://127.0.0.1/a" << true;
    QTest::newRow("upper-case scheme") << "HTTP://127.0.0.1/A" << true;
    QTest::newRow("non-ASCII path") << QStringLiteral("http://127.0.0.1/广告") << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("local path") << "/usr/bin/xterm" << false;
    QTest::newRow("Windows path") << "C:\\Windows\\notepad.exe" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("mailto") << "mailto:someone@127.0.0.1" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("http without host") << "http:relative/page" << false;
    QTest::newRow("U+3000 only") << QStringLiteral("\u3000") << false;
}

void TestAdBanner::clickOpensOnlyWebLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);
    AdBanner banner;
    banner.SetLink(link);
    // imgADClick is the click handler, called directly without a mouse.
    banner.imgADClick();
    QCOMPARE(m_opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_opened.first(), QUrl(link));
    // The click leaves the stored link as it was set, whether it was opened or refused.
    QCOMPARE(banner.Link(), link);
}

void TestAdBanner::mouseClick()
{
    AdBanner banner;
    banner.resize(484, 80);
    banner.ShowBuiltIn();
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));

    // A right click at the centre opens nothing.
    QTest::mouseClick(&banner, Qt::RightButton);
    QVERIFY(m_opened.isEmpty());
    // The press is inside, but the release is at x 600, past the 484-wide banner. A click counts
    // only when the button is let go over the banner.
    QTest::mousePress(&banner, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&banner, Qt::LeftButton, {}, QPoint(600, 10)); // let go outside
    QVERIFY(m_opened.isEmpty());

    // A left click inside opens the built-in banner's home link exactly once.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(100, 40));
    QCOMPARE(m_opened, QList<QUrl>{QUrl("http://127.0.0.1:9/home")});
}

QTEST_MAIN(TestAdBanner)
#include "TestAdBanner.moc"
