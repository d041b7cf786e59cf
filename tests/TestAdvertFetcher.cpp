// The advert fetch against a real HTTP server on 127.0.0.1, and the address splitting rule.
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "advert/AdvertFetcher.h"
#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "ui/AdBanner.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMovie>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace
{

// These are the expected debug lines, compared with m_debug. kCodeError is for a Code that reads
// as a number other than 0. kAlreadyThere is for an image file already in the work folder.
// kDownloadError is for an image that cannot be downloaded or stored.
const char* const kCodeError = "******Json Code 错误*******";
const char* const kAlreadyThere = "******已存在直接返回*******";
const char* const kDownloadError = "******下载发生错误*******";

// Stands in for the main window: counts WM_SHOWAD.
class Receiver : public QObject
{
public:
    // Counts the WM_SHOWAD events sent to it. The fetcher under test is given this object as its
    // owner.
    int showAd = 0;
    bool event(QEvent* e) override
    {
        // Returning true takes the event, so QObject does not handle it further.
        if (e->type() == WM_SHOWAD) {
            ++showAd;
            return true;
        }
        return QObject::event(e);
    }
};

QByteArray builtInBanner()
{
    QFile f(QStringLiteral(":/banner.gif"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A red 1 x 1 GIF.
QByteArray tinyGif()
{
    return QByteArray::fromHex("474946383961010001008000"
                               "00ff0000ffffff"
                               "2c00000000010001000002024401003b");
}

QStringList filesIn(const QString& dir)
{
    // Hidden entries and folders are listed too, and the list is sorted, so a leftover temporary
    // file or a created folder shows up in the comparisons.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

const QByteArray kAdPath = "/Home/DARAVGetAD";

// One advert fetch from the service's reply to the banner's final state.
struct Case {
    QByteArray reply; // "$BASE" becomes the server's address
    int replyStatus = 200;
    bool unreachable = false;
    bool redirect = false; // the service answers with a redirect to the reply
    // The service reply is held back until the server releases it or the fetcher's timeout ends
    // the request.
    bool holdReply = false;
    // The path the image is served at. It must agree with the ADImage address in reply.
    QByteArray imageTarget = "/img/ad.gif";
    QByteArray image; // empty: the built-in banner's bytes
    int imageStatus = 200;
    // The image is sent only in part, so its download stalls.
    bool imagePartial = false;
    QByteArray imageRedirectTo; // the image path answers with a redirect to this path
    QStringList existing;       // GIF files in the work folder beforehand
    bool existingIsFolder = false;
    QStringList debug;
    bool posted = false;
    QString imageName; // expected AdImageFile below WorkDir; empty: AdImageFile stays empty
    QString link;      // expected AdLinkUrl
    // Requests expected for imageTarget; -1 skips the check.
    int imageHits = -1;
    int requests = -1;   // all requests the server saw
    QStringList files;   // the work folder afterwards
    QString bannerLink;  // after WM_SHOWAD is handled; "$HOME" is the home page
    QByteArray maxReply; // ZELVANE_AD_MAX_REPLY_BYTES for this case, when set
    QByteArray maxImage; // ZELVANE_AD_MAX_IMAGE_BYTES for this case, when set
};

} // namespace

// Lets Case be a QTest data column.
Q_DECLARE_METATYPE(Case)

class TestAdvertFetcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void urlFileName_data();
    void urlFileName();
    void plainFileName_data();
    void plainFileName();
    void fetch_data();
    void fetch();
    void requestIsOneGetWithTheHeaders();
    void unusableServiceAddress_data();
    void unusableServiceAddress();
    void destroyedDuringDownload();
    void noWorkFolder();
    void slowServiceDoesNotHoldTheEventLoop();

private:
    QStringList m_debug;
    std::unique_ptr<TestEnvironment> m_env;
};

void TestAdvertFetcher::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    qputenv("ZELVANE_HOME_URL", "http://127.0.0.1:9/home");
    AdvertFetcher::SetDebugSinkForTesting(
        [this](const std::string& line) { m_debug.append(QString::fromStdString(line)); });
    AdBanner::SetUrlOpenerForTesting([](const QUrl&) { return true; });
}

void TestAdvertFetcher::cleanup()
{
    // Each case sets its own limits and service address. Clearing them, the debug lines and the
    // globals AdImageFile and AdLinkUrl keeps one case from reaching into the next.
    qunsetenv("ZELVANE_AD_MAX_REPLY_BYTES");
    qunsetenv("ZELVANE_AD_MAX_IMAGE_BYTES");
    m_debug.clear();
    AdImageFile.clear();
    AdLinkUrl.clear();
    qunsetenv("ZELVANE_AD_URL");
}

void TestAdvertFetcher::urlFileName_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    // Slashes and blanks separate parts, and blanks at both ends are dropped. A trailing slash
    // leaves the name empty. A part opened by a double quote runs to its closing quote, keeping
    // slashes and blanks, and a doubled quote inside it is one quote. Nothing is decoded or
    // refused here: the backslash and dot-dot rows come back as they are, and IsPlainFileName
    // judges them below.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only blanks") << " \t\r\n"
                                 << "";
    QTest::newRow("plain") << "http://host/img/ad.gif"
                           << "ad.gif";
    QTest::newRow("no path") << "ad.gif"
                             << "ad.gif";
    QTest::newRow("trailing slash") << "http://host/img/"
                                    << "";
    QTest::newRow("two trailing slashes") << "http://host/img//"
                                          << "";
    QTest::newRow("only a slash") << "/"
                                  << "";
    QTest::newRow("empty part inside") << "http://host//ad.gif"
                                       << "ad.gif";
    QTest::newRow("query kept") << "http://host/ad.gif?v=2&w=480"
                                << "ad.gif?v=2&w=480";
    QTest::newRow("blank separates") << "http://host/my ad.gif"
                                     << "ad.gif";
    QTest::newRow("tab separates") << "http://host/a.gif\tb.gif"
                                   << "b.gif";
    QTest::newRow("blanks at the ends dropped") << "  http://host/ad.gif \r\n"
                                                << "ad.gif";
    QTest::newRow("blanks around a slash") << "http://host/img \t/ ad.gif"
                                           << "ad.gif";
    QTest::newRow("quoted part") << "http://host/\"my ad.gif\""
                                 << "my ad.gif";
    QTest::newRow("doubled quotes") << "http://host/\"say \"\"hi\"\".gif\""
                                    << "say \"hi\".gif";
    QTest::newRow("quote holds slashes") << "\"http://host/x/ad.gif\""
                                         << "http://host/x/ad.gif";
    QTest::newRow("unclosed quote") << "http://host/\"ad.gif"
                                    << "ad.gif";
    QTest::newRow("empty quotes") << "http://host/\"\""
                                  << "";
    QTest::newRow("part after quotes") << "http://host/\"a\"b.gif"
                                       << "b.gif";
    QTest::newRow("quote inside a part") << "http://host/a\"b.gif"
                                         << "a\"b.gif";
    QTest::newRow("backslashes kept") << "http://host/..\\..\\evil.gif"
                                      << "..\\..\\evil.gif";
    QTest::newRow("dot dot") << "http://host/img/.."
                             << "..";
    QTest::newRow("percent not decoded") << "http://host/%2e%2e"
                                         << "%2e%2e";
    QTest::newRow("non-ASCII kept") << QStringLiteral("http://host/广告.gif") << QStringLiteral("广告.gif");
    // The explicit length of 24 keeps the NUL and what follows inside the QString; the name still
    // stops at the NUL.
    QTest::newRow("ends at NUL") << QString::fromUtf8("http://host/a.gif\0/b.gif", 24) << "a.gif";
}

void TestAdvertFetcher::urlFileName()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    QCOMPARE(AdvertFetcher::UrlFileName(address), name);
}

void TestAdvertFetcher::plainFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    // A plain name is not empty, not . or .., and has no slash or backslash; leading dots and
    // three dots are allowed.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b.gif" << false;
    QTest::newRow("backslash") << "..\\b.gif" << false;
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("hidden") << ".ad.gif" << true;
#ifdef Q_OS_WIN
    // Windows holds no file whose name has these: refused before anything is downloaded.
    QTest::newRow("query") << "ad.gif?v=1" << false;
    for (const char* name : {"a:b.gif", "a*.gif", "a|b.gif", "a<b>.gif", "a\"b.gif", "a\x01.gif"})
        QTest::newRow(name) << name << false;
#else
    // Outside Windows, a question mark is an ordinary file name character, so a query stays part
    // of the name.
    QTest::newRow("query") << "ad.gif?v=1" << true;
#endif
}

void TestAdvertFetcher::plainFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(AdvertFetcher::IsPlainFileName(name), plain);
}

void TestAdvertFetcher::fetch_data()
{
    QTest::addColumn<Case>("c");
    const QByteArray adLink = "http://127.0.0.1:9/advert";
    // ok builds a reply with Code 0, the given image address and adLink. fetch replaces $BASE with
    // the server's address.
    auto ok = [&](QByteArray image = "$BASE/img/ad.gif") {
        return R"({"Code":0,"ADImage":")" + image + R"(","ADUrl":")" + adLink + R"("})";
    };
    // shown completes a case where the advert is posted. The image name defaults to ad.gif, the
    // work folder afterwards holds only that file, and the banner ends with the advert's link
    // unless the case sets these itself.
    auto shown = [&](Case c) {
        c.posted = true;
        if (c.imageName.isEmpty())
            c.imageName = "ad.gif";
        if (c.files.isEmpty())
            c.files = QStringList{c.imageName};
        if (c.bannerLink.isEmpty())
            c.bannerLink = c.link;
        return c;
    };
    // none marks a case where the banner keeps its built-in picture and home link. posted stays
    // false, so AdImageFile and AdLinkUrl are expected to stay empty.
    auto none = [](Case c) {
        c.bannerLink = "$HOME";
        return c;
    };

    {
        Case c;
        c.reply = ok();
        c.link = adLink;
        c.imageHits = 1;
        QTest::newRow("advert shown") << shown(c);
    }
    {
        Case c;
        c.unreachable = true;
        QTest::newRow("service unreachable") << none(c);
    }
    {
        // Past the limit the reply is given up silently, before any image is asked for.
        Case c;
        // ok() followed by 3000 blanks is past the 2000-byte limit.
        c.reply = ok() + QByteArray(3000, ' ');
        c.maxReply = "2000";
        c.imageHits = 0;
        QTest::newRow("reply over its limit") << none(c);
        // Two MiB of leading blanks, with no limit set, go past the built-in limit.
        c.reply = QByteArray(2 * 1024 * 1024, ' ') + ok();
        c.maxReply = QByteArray();
        QTest::newRow("reply over the built-in 1 MiB") << none(c);
        Case within;
        within.reply = ok() + QByteArray(100, ' ');
        // The limit is 200 bytes above the reply's own size, so the reply is just inside it.
        within.maxReply = QByteArray::number(within.reply.size() + 200);
        within.link = adLink;
        QTest::newRow("reply within its limit") << shown(within);
    }
    {
        // An image past its limit: the download ends as a failed one and leaves no file.
        Case c;
        c.reply = ok();
        // The built-in banner padded with 200000 zero bytes is well over the 100000-byte limit.
        c.image = builtInBanner() + QByteArray(200000, '\0');
        c.maxImage = "100000";
        c.debug = QStringList{kDownloadError};
        c.imageHits = 1;
        QTest::newRow("image over its limit") << none(c);
        Case within = c;
        // A limit equal to the image's size still takes the image; only bytes beyond the limit
        // fail the download.
        within.maxImage = QByteArray::number(c.image.size());
        within.debug.clear();
        within.link = adLink;
        QTest::newRow("image at its limit") << shown(within);
    }
    {
        Case c;
        c.reply = "{}";
        c.replyStatus = 404;
        QTest::newRow("service 404") << none(c);
    }
    {
        Case c;
        c.reply = ok();
        c.replyStatus = 500;
        // With status 500 the body is not taken as an advert, even though it is a valid one.
        QTest::newRow("service 500 with an advert body") << none(c);
    }
    // Replies that are not a single JSON object each leave the built-in banner, with no debug
    // line.
    for (const auto& [name, body] :
         QList<QPair<const char*, QByteArray>>{{"not JSON", "<html>hello</html>"},
                                               {"empty body", ""},
                                               {"JSON array", "[1,2]"},
                                               {"JSON text", "\"Code\""},
                                               {"object and garbage", ok() + "x"}}) {
        Case c;
        c.reply = body;
        QTest::newRow(name) << none(c);
    }
    // A Code that reads as a number other than zero, even written as the string "1" or as 1.0,
    // logs kCodeError and asks for no image.
    for (const auto& [name, code] : QList<QPair<const char*, QByteArray>>{
             {"Code 1", "1"}, {"Code -1", "-1"}, {"Code \"1\"", "\"1\""}, {"Code 1.0", "1.0"}}) {
        Case c;
        c.reply = R"({"Code":)" + code + R"(,"ADImage":"$BASE/img/ad.gif","ADUrl":"x"})";
        c.debug = QStringList{kCodeError};
        c.imageHits = 0;
        QTest::newRow(name) << none(c);
    }
    // The values "0", 0.0 and -0 all count as Code zero. Code comes after ADImage here, so the
    // order of members does not matter.
    for (const auto& [name, code] : QList<QPair<const char*, QByteArray>>{
             {"Code \"0\"", "\"0\""}, {"Code 0.0", "0.0"}, {"Code -0", "-0"}}) {
        Case c;
        c.reply = R"({"ADImage":"$BASE/img/ad.gif","Code":)" + code + R"(,"ADUrl":")" + adLink + R"("})";
        c.link = adLink;
        QTest::newRow(name) << shown(c);
    }
    // Any other Code is refused with no debug line: a string that is not a number, a fraction, a
    // value past 32 bits, true, null or an object.
    for (const auto& [name, code] :
         QList<QPair<const char*, QByteArray>>{{"Code \"abc\"", "\"abc\""},
                                               {"Code 0.5", "0.5"},
                                               {"Code beyond 32 bits", "4294967296"},
                                               {"Code true", "true"},
                                               {"Code null", "null"},
                                               {"Code object", "{\"Code\":0}"}}) {
        Case c;
        c.reply = R"({"Code":)" + code + R"(,"ADImage":"$BASE/img/ad.gif","ADUrl":"x"})";
        c.imageHits = 0;
        QTest::newRow(name) << none(c);
    }
    {
        Case c;
        c.reply = R"({"ADImage":"$BASE/img/ad.gif","ADUrl":"x"})";
        c.imageHits = 0;
        QTest::newRow("Code missing") << none(c);
    }
    {
        Case c;
        // Member names are matched with their case, so code is not Code.
        c.reply = R"({"code":0,"ADImage":"$BASE/img/ad.gif","ADUrl":"x"})";
        QTest::newRow("name case matters") << none(c);
    }
    {
        // A byte-order mark opening a name is part of it: no member is called Code.
        Case c;
        // The literal is split so the hex escape ends before Code; otherwise \xBF would take the C
        // as one more hex digit.
        c.reply = "{\"\":\"u\",\"C\":0,\"\xEF\xBB\xBF"
                  "Code\":1}";
        QTest::newRow("a name opened by a byte-order mark") << none(c);
    }
    {
        Case c;
        // Among duplicate members the first counts, so the later Code 1 is ignored.
        c.reply = R"({"Code":0,"Code":1,"ADImage":"$BASE/img/ad.gif","ADUrl":")" + adLink + R"("})";
        c.link = adLink;
        QTest::newRow("first Code 0 counts") << shown(c);
    }
    {
        Case c;
        // The first top-level Code is 1. Neither the nested Code 0 nor the later Code 0 changes
        // that.
        c.reply = R"({"Code":1,"x":{"Code":0},"Code":0,"ADImage":"$BASE/img/ad.gif","ADUrl":"x"})";
        c.debug = QStringList{kCodeError};
        QTest::newRow("first Code 1 counts") << none(c);
    }
    {
        Case c;
        c.reply =
            R"({"Code":0,"ADImage":"$BASE/img/ad.gif","ADUrl":"http://first/","ADUrl":"http://second/",)"
            R"("ADImage":"$BASE/img/other.gif"})";
        c.link = "http://first/";
        QTest::newRow("first ADImage and ADUrl count") << shown(c);
    }
    {
        Case c;
        // Without ADUrl the image is not asked for. In the cases that follow, a missing or
        // non-string ADImage also ends with the built-in banner.
        c.reply = R"({"Code":0,"ADImage":"$BASE/img/ad.gif"})";
        c.imageHits = 0;
        QTest::newRow("no ADUrl") << none(c);
    }
    {
        Case c;
        c.reply = R"({"Code":0,"ADUrl":"x"})";
        QTest::newRow("no ADImage") << none(c);
    }
    {
        Case c;
        c.reply = R"({"Code":0,"ADImage":42,"ADUrl":"x"})";
        QTest::newRow("ADImage not a string") << none(c);
    }
    {
        Case c;
        c.reply = R"({"Code":0,"ADImage":"$BASE/img/ad.gif","ADUrl":null})";
        c.imageHits = 0;
        QTest::newRow("ADUrl not a string") << none(c);
    }
    {
        Case c;
        // An empty ADUrl is still a string, so the advert is shown with an empty link.
        c.reply = R"({"Code":0,"ADImage":"$BASE/img/ad.gif","ADUrl":""})";
        QTest::newRow("empty ADUrl") << shown(c);
    }
    {
        Case c;
        // A byte-order mark before the whole reply is skipped.
        c.reply = "\xEF\xBB\xBF" + ok();
        c.link = adLink;
        QTest::newRow("byte-order mark") << shown(c);
    }
    {
        Case c;
        // The parser steps over strings holding braces, brackets and escaped quotes, blanks around
        // the colon, and nested arrays and objects. Here Code is the string "0".
        c.reply = R"({"Note":"caf\u00e9 {[\"",  "Code" : "0" , "ADImage":"$BASE/img/ad.gif","ADUrl":")" +
                  adLink + R"(","Extra":[1,{"a":"}"}]})";
        c.link = adLink;
        QTest::newRow("other members skipped") << shown(c);
    }
    {
        Case c;
        // An image address ending in a slash gives an empty file name, so nothing is downloaded
        // and kDownloadError is logged.
        c.reply = ok("$BASE/img/");
        c.imageTarget = "/img/";
        c.debug = QStringList{kDownloadError};
        c.imageHits = 0;
        QTest::newRow("image address ends in a slash") << none(c);
    }
    {
        Case c;
        c.reply = ok("$BASE/img/ad.gif?v=3");
        c.imageTarget = "/img/ad.gif?v=3";
#ifdef Q_OS_WIN
        // The name is one Windows refuses: no download, as for a name with a slash.
        c.debug = QStringList{kDownloadError};
        c.imageHits = 0;
        QTest::newRow("query in the image address") << none(c);
#else
        c.imageName = "ad.gif?v=3";
        c.link = adLink;
        c.imageHits = 1;
        QTest::newRow("query in the image address") << shown(c);
#endif
    }
    {
        Case c;
        c.reply = ok();
        // A file already under the image name is used as it is. kAlreadyThere is logged, the image
        // is not requested, and fetch checks that the file still holds tinyGif.
        c.existing = QStringList{"ad.gif"};
        c.debug = QStringList{kAlreadyThere};
        c.link = adLink;
        c.imageHits = 0;
        QTest::newRow("existing file not downloaded again") << shown(c);
    }
    {
        Case c;
        c.reply = ok();
        c.existing = QStringList{"ad.gif"};
        // A folder under the image name makes the download fail, and the folder is left where it
        // was.
        c.existingIsFolder = true;
        c.debug = QStringList{kDownloadError};
        QTest::newRow("folder under the image name") << none(c);
    }
    {
        Case c;
        c.reply = ok();
        c.image = TestSupport::pngBytes();
        c.link = adLink;
        // The PNG bytes are stored and posted, but the banner refuses them by their content and
        // keeps the home link.
        c.bannerLink = "$HOME";
        QTest::newRow("PNG named .gif") << shown(c);
    }
    {
        Case c;
        c.reply = ok();
        c.imageStatus = 404;
        c.debug = QStringList{kDownloadError};
        c.imageHits = 1;
        QTest::newRow("image 404") << none(c);
    }
    {
        Case c;
        c.reply = ok("$BASE/img/gone.gif");
        c.imageTarget = "/img/gone.gif";
        // gone.gif is served only in part. fetch shortens the timeout to 300 ms, so the stall ends
        // as a failed download that leaves no file.
        c.imagePartial = true;
        c.debug = QStringList{kDownloadError};
        QTest::newRow("image download stalls") << none(c);
    }
    {
        Case c;
        c.reply = ok("$BASE/moved/ad.gif");
        // Both the service reply and the image come through redirects. The file takes its name
        // from the ADImage address (ad.gif), not from final.gif.
        c.redirect = true;
        c.imageTarget = "/moved/ad.gif";
        c.imageRedirectTo = "/img/final.gif";
        c.link = adLink;
        QTest::newRow("redirects followed") << shown(c);
    }
    {
        Case c;
        c.reply = ok();
        // The held reply is cut off by the 300 ms timeout: nothing is posted and no debug line is
        // written.
        c.holdReply = true;
        QTest::newRow("service stalls") << none(c);
    }
    // Names that are not plain file names; the server would serve any of them.
    for (const auto& [name, address] :
         QList<QPair<const char*, QByteArray>>{{"backslash traversal", R"($BASE/img/..\\..\\evil.gif)"},
                                               {"backslash in the name", R"($BASE/img/evil\\ad.gif)"},
                                               {"quoted slash traversal", R"($BASE/x \"../evil.gif\")"},
                                               {"quoted address", R"(\"$BASE/img/evil.gif\")"},
                                               {"dot dot", "$BASE/img/.."},
                                               {"dot", "$BASE/img/."}}) {
        // Each of these ADImage addresses gives a name IsPlainFileName refuses. So the only
        // request is the one to the service, even though the fallback route would serve the image.
        Case c;
        c.reply = ok(address);
        c.debug = QStringList{kDownloadError};
        c.requests = 1;
        QTest::newRow(name) << none(c);
    }
}

void TestAdvertFetcher::fetch()
{
    QFETCH(Case, c);
    // Each case has its own environment, so the work folder starts empty apart from the case's
    // existing entries.
    TestEnvironment env;
    const QString workDir = AppPaths::WorkDir();
    for (const QString& name : c.existing) {
        if (c.existingIsFolder) {
            QVERIFY(QDir().mkdir(workDir + name));
            continue;
        }
        QFile f(workDir + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(tinyGif());
    }

    LocalHttpServer server;
    // An empty image in the case means the built-in banner's bytes, so the stored file can be
    // compared with a real GIF.
    const QByteArray image = c.image.isEmpty() ? builtInBanner() : c.image;
    QVERIFY(!image.isEmpty());
    // $BASE becomes the server's own address, so ADImage points back at this server.
    const QByteArray reply = QByteArray(c.reply).replace("$BASE", server.base());
    Route service = makeRoute(c.replyStatus, reply);
    service.hold = c.holdReply;
    if (c.redirect) {
        // With redirect set, the service path answers 302 to /Home/Moved, where the real reply is.
        server.route(kAdPath, makeRoute(302, "", "text/plain", "/Home/Moved"));
        server.route("/Home/Moved", service);
    } else {
        server.route(kAdPath, service);
    }
    Route imageRoute = makeRoute(c.imageStatus, image, "image/gif");
    imageRoute.partial = c.imagePartial;
    if (!c.imageRedirectTo.isEmpty()) {
        // The image path answers 301 with an absolute address on this same server, pointing at
        // imageRedirectTo.
        server.route(c.imageTarget, makeRoute(301, "", "text/plain", server.base() + c.imageRedirectTo));
        server.route(c.imageRedirectTo, imageRoute);
    } else {
        server.route(c.imageTarget, imageRoute);
    }
    // Any other address yields the image too, so only the rules of the fetcher can refuse one.
    server.fallback(imageRoute);

    QByteArray serviceUrl = server.base() + kAdPath;
    if (c.unreachable) {
        // This server exists only to get a free port. It is destroyed at the closing brace, so
        // nothing listens there when the fetch runs and the service is unreachable.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        serviceUrl = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + kAdPath;
    }
    qputenv("ZELVANE_AD_URL", serviceUrl);
    if (!c.maxReply.isEmpty())
        qputenv("ZELVANE_AD_MAX_REPLY_BYTES", c.maxReply);
    if (!c.maxImage.isEmpty())
        qputenv("ZELVANE_AD_MAX_IMAGE_BYTES", c.maxImage);

    Receiver mainWindow;
    AdvertFetcher fetcher(&mainWindow);
    // Only the stalling cases shorten the fetcher's timeout, so they end well within the test's
    // wait.
    if (c.holdReply || c.imagePartial)
        fetcher.setTimeoutMs(300);
    QSignalSpy finished(&fetcher, &AdvertFetcher::finished);
    fetcher.start();
    QVERIFY(finished.wait(20000));
    // WM_SHOWAD is posted, not sent, so sendPostedEvents must deliver it to mainWindow before the
    // count is compared.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_debug, c.debug);
    QCOMPARE(mainWindow.showAd, c.posted ? 1 : 0);
    // AdImageFile is the full path in the work folder, or empty when no image is expected.
    QCOMPARE(AdImageFile, c.imageName.isEmpty() ? QString() : workDir + c.imageName);
    QCOMPARE(AdLinkUrl, c.posted ? c.link : QString());
    if (c.imageHits >= 0)
        QCOMPARE(server.hits(c.imageTarget), c.imageHits);
    if (c.requests >= 0)
        QCOMPARE(server.requests.size(), c.requests);
    // Without an explicit list, the work folder afterwards must hold just the entries it held
    // before.
    QStringList expectedFiles = c.files.isEmpty() ? c.existing : c.files;
    expectedFiles.sort();
    QCOMPARE(filesIn(workDir), expectedFiles);
    // Nothing lands beside the work folder either.
    QCOMPARE(filesIn(workDir + ".."), (QStringList{"home", "program", "work"}));
    // A freshly downloaded file must hold exactly the bytes served. An existing file must not have
    // been overwritten.
    if (c.posted && c.existing.isEmpty())
        QCOMPARE(TestSupport::readFile(AdImageFile), image);
    if (!c.existing.isEmpty() && !c.existingIsFolder)
        QCOMPARE(TestSupport::readFile(workDir + c.existing.first()), tinyGif());

    // What the main window does with WM_SHOWAD.
    AdBanner banner;
    banner.ShowBuiltIn();
    QMovie* builtIn = banner.movie();
    QVERIFY(builtIn);
    // The link is set only when the banner takes the file, as the main window does. A refused
    // picture, as in the PNG case, keeps the home link.
    if (c.posted && banner.ShowGifFile(AdImageFile))
        banner.SetLink(AdLinkUrl);
    const QString bannerLink = c.bannerLink == "$HOME" ? AdBanner::HomeUrl() : c.bannerLink;
    QCOMPARE(banner.Link(), bannerLink);
    // The built-in movie stays exactly when the expected link is the home page.
    QCOMPARE(banner.movie() == builtIn, c.bannerLink == "$HOME");
}

void TestAdvertFetcher::requestIsOneGetWithTheHeaders()
{
    LocalHttpServer server;
    server.route(kAdPath, makeRoute(200, R"({"Code":1})"));
    qputenv("ZELVANE_AD_URL", server.base() + kAdPath);
    AdvertFetcher fetcher(nullptr);
    QSignalSpy finished(&fetcher, &AdvertFetcher::finished);
    fetcher.start();
    // start() takes effect once per fetcher. A second call while the fetch runs and a third after
    // it finished add no request, as the count after a 50 ms wait shows.
    fetcher.start();
    QVERIFY(finished.wait(20000));
    fetcher.start();
    QTest::qWait(50);

    QCOMPARE(server.requests.size(), 1);
    const Request& r = server.requests.first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.target, kAdPath);
    // Both header values must match byte for byte, including the trailing comma.
    QCOMPARE(r.headers.value("accept"), QByteArray("application/json, text/plain; q=0.9, text/html;q=0.8,"));
    QCOMPARE(r.headers.value("accept-charset"), QByteArray("UTF-8, *;q=0.8"));
    QCOMPARE(finished.count(), 1);
    // The reply {"Code":1} only logs kCodeError.
    QCOMPARE(m_debug, QStringList{kCodeError});
}

void TestAdvertFetcher::unusableServiceAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    // An address the fetcher cannot use still ends in finished, with no WM_SHOWAD and no debug
    // line.
    QTest::newRow("not an address") << QByteArray("not an address");
    QTest::newRow("port 0") << QByteArray("http://127.0.0.1:0/Home/DARAVGetAD");
    QTest::newRow("unknown scheme") << QByteArray("gopher://127.0.0.1/Home/DARAVGetAD");
}

void TestAdvertFetcher::unusableServiceAddress()
{
    QFETCH(QByteArray, address);
    qputenv("ZELVANE_AD_URL", address);
    Receiver mainWindow;
    AdvertFetcher fetcher(&mainWindow);
    QSignalSpy finished(&fetcher, &AdvertFetcher::finished);
    fetcher.start();
    QVERIFY(finished.wait(20000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(mainWindow.showAd, 0);
    QVERIFY(m_debug.isEmpty());
}

void TestAdvertFetcher::destroyedDuringDownload()
{
    TestEnvironment env;
    LocalHttpServer server;
    server.route(kAdPath,
                 makeRoute(200, R"({"Code":0,"ADImage":")" + server.base() + R"(/img/ad.gif","ADUrl":"x"})"));
    Route image = makeRoute(200, builtInBanner(), "image/gif");
    image.partial = true;
    server.route("/img/ad.gif", image);
    qputenv("ZELVANE_AD_URL", server.base() + kAdPath);

    Receiver mainWindow;
    // Made on the heap so it can be deleted while the image download is still stalled.
    auto* fetcher = new AdvertFetcher(&mainWindow);
    fetcher->start();
    // Waits until the partial image has been requested, then 50 ms more so some of it arrives,
    // before deleting.
    QTRY_COMPARE(server.hits("/img/ad.gif"), 1);
    QTest::qWait(50);
    delete fetcher;
    QCoreApplication::sendPostedEvents();
    QCOMPARE(mainWindow.showAd, 0);
    // Deleting the fetcher in the middle of a download posts nothing and leaves no partial file in
    // the work folder.
    QCOMPARE(filesIn(AppPaths::WorkDir()), QStringList());
}

void TestAdvertFetcher::noWorkFolder()
{
    LocalHttpServer server;
    server.route(kAdPath,
                 makeRoute(200, R"({"Code":0,"ADImage":")" + server.base() + R"(/img/ad.gif","ADUrl":"x"})"));
    server.fallback(makeRoute(200, builtInBanner(), "image/gif"));
    qputenv("ZELVANE_AD_URL", server.base() + kAdPath);
    // With no work folder the image cannot be stored. The fetcher then logs its own line, not
    // kDownloadError, and never asks for the image, so only the service request is seen.
    AppPaths::SetWorkDirForTesting(QString());

    Receiver mainWindow;
    AdvertFetcher fetcher(&mainWindow);
    QSignalSpy finished(&fetcher, &AdvertFetcher::finished);
    fetcher.start();
    QVERIFY(finished.wait(20000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_debug, QStringList{"******下载发生异常*******"});
    QCOMPARE(mainWindow.showAd, 0);
    QCOMPARE(server.requests.size(), 1);
}

void TestAdvertFetcher::slowServiceDoesNotHoldTheEventLoop()
{
    TestEnvironment env;
    LocalHttpServer server;
    Route held = makeRoute(200, R"({"Code":0,"ADImage":")" + server.base() + R"(/img/ad.gif","ADUrl":"x"})");
    held.hold = true;
    server.route(kAdPath, held);
    server.route("/img/ad.gif", makeRoute(200, builtInBanner(), "image/gif"));
    qputenv("ZELVANE_AD_URL", server.base() + kAdPath);

    Receiver mainWindow;
    AdvertFetcher fetcher(&mainWindow);
    QSignalSpy finished(&fetcher, &AdvertFetcher::finished);
    fetcher.start();
    // start() came back while the service has not answered, and the loop keeps serving events.
    QVERIFY(fetcher.isRunning());
    bool ticked = false;
    // A zero-delay timer that fires shows the event loop keeps turning while the reply is held.
    QTimer::singleShot(0, [&] { ticked = true; });
    QTRY_VERIFY(ticked && server.requests.size() == 1);
    QVERIFY(fetcher.isRunning());
    QCOMPARE(finished.count(), 0);

    // Releasing the held reply lets the fetch go on to the image and post the advert.
    server.release();
    QVERIFY(finished.wait(20000));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!fetcher.isRunning());
    QCOMPARE(mainWindow.showAd, 1);
    QCOMPARE(AdImageFile, AppPaths::WorkDir() + "ad.gif");
}

QTEST_MAIN(TestAdvertFetcher)
#include "TestAdvertFetcher.moc"
