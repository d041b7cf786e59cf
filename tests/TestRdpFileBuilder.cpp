/*
 * Tests RdpFileBuilder::Build, which reads a computer row from the database, fills the
 * placeholders of the connection template, and writes the result with CR LF line ends to the path
 * that AppPaths::ConnectionFilePath gives for the row id. Each slot gets a fresh environment and
 * database from init, adds rows through insert, and reads the written file through build, which
 * turns a failed Build into a marker text. The expectations cover the 49 default lines and their
 * seven value lines, the password written as protected hexadecimal, repeated builds, an edited
 * template, and failures that must leave no file and write a debug line to standard error, which
 * StderrCapture collects.
 */
#include "TestSupport.h"

#include "connection/RdpFileBuilder.h"
#include "connection/RdpTemplate.h"
#include "core/AppPaths.h"
#include "platform/Platform.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using LineMap = QMap<int, QByteArray>;
Q_DECLARE_METATYPE(ComputerRecord)
Q_DECLARE_METATYPE(LineMap)

namespace
{

// Collects what goes to the debug output channel (standard error here).
// The debug lines go to stderr on Linux; on Windows to the debugger (OutputDebugStringW), where a
// test cannot read them.
#ifdef Q_OS_WIN
constexpr bool kDebugLinesReadable = false;
#else
// Every stderr check below is guarded by this flag rather than skipped, so the Build results
// themselves are still checked on Windows.
constexpr bool kDebugLinesReadable = true;
#endif

// Redirects file descriptor 2 into a temporary file for the life of the object and puts the saved
// descriptor back in the destructor.
class StderrCapture
{
public:
    StderrCapture()
    {
        // The temporary file is opened first so that its handle is a valid descriptor for dup2.
        m_file.open();
        // Flushes stdio first, so that text buffered before the capture goes to the real stderr
        // and not into the file.
        std::fflush(stderr);
        // Keeps a copy of the real stderr descriptor for the destructor to restore.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        // Flushes before restoring, so that captured text still buffered lands in the file and not
        // on the terminal.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QByteArray text()
    {
        // Flushes so that everything written so far is in the file before it is read back by name;
        // it may be called more than once, as failuresLeaveNoFile does.
        std::fflush(stderr);
        return TestSupport::readFile(m_file.fileName());
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Sets LC_ALL for one scope.
class LocaleScope
{
public:
    // Remembers both whether LC_ALL was set and its value, so the destructor either restores it or
    // unsets it rather than leaving it set to an empty value.
    explicit LocaleScope(const QByteArray& locale)
        : m_old(qgetenv("LC_ALL")), m_had(qEnvironmentVariableIsSet("LC_ALL"))
    {
        qputenv("LC_ALL", locale);
    }
    ~LocaleScope()
    {
        if (m_had)
            qputenv("LC_ALL", m_old);
        else
            qunsetenv("LC_ALL");
    }

private:
    QByteArray m_old;
    bool m_had;
};

// Per the row names, fullscreen 1 is windowed and 2 is full screen, and driver 1 maps the drives
// while 0 does not; the computer name is always pc.
ComputerRecord record(int fullscreen, int width, int height, const QString& address, int port, int driver,
                      const QString& account, const QString& password)
{
    ComputerRecord r;
    r.cname = QStringLiteral("pc");
    r.ipaddress = address;
    r.ipport = port;
    r.account = account;
    r.loginpwd = password;
    r.fullscreen = fullscreen;
    r.screenwidth = width;
    r.screenheight = height;
    r.driver = driver;
    return r;
}

QList<QByteArray> defaultLines()
{
    // DefaultBytes begins with a three-byte byte-order mark, which mid(3) drops before splitting
    // at LF; the default ends without a line break, so the split gives exactly the 49 lines.
    QList<QByteArray> lines = RdpTemplate::DefaultBytes().mid(3).split('\n');
    for (QByteArray& line : lines)
        line.chop(line.endsWith('\r') ? 1 : 0);
    return lines;
}

// The lines of a connection file, checked for the file's frame: CR LF after every line, no BOM.
QList<QByteArray> fileLines(const QByteArray& bytes)
{
    // An empty list marks a bad frame, and the following size check against 49 then fails.
    if (!bytes.endsWith("\r\n") || bytes.startsWith("\xEF\xBB\xBF"))
        return {};
    QList<QByteArray> lines = bytes.split('\n');
    // Splitting after a final LF leaves an empty last piece; for example "a\r\nb\r\n" gives a, b
    // and an empty third part.
    lines.removeLast();
    for (QByteArray& line : lines)
        line.chop(1);
    return lines;
}

QString hexToUtf16(const QByteArray& hex, QString* description)
{
    // Turns the file's hex back into the protected block and opens it with this user's key; a
    // block that cannot be opened gives a marker text that no password equals.
    const QByteArray block = QByteArray::fromHex(hex);
    std::u16string desc;
    const auto plain = platform::unprotectData(std::vector<std::uint8_t>(block.begin(), block.end()), &desc);
    if (!plain)
        return QStringLiteral("<not decryptable>");
    *description = QString::fromStdU16String(desc);
    // Two bytes make one code unit, read in host byte order.
    return QString(reinterpret_cast<const QChar*>(plain->data()), int(plain->size() / 2));
}

} // namespace

class TestRdpFileBuilder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writesValues_data();
    void writesValues();
    void protectsPassword();
    void failedProtectionLeavesValueEmpty();
    void buildingTwice();
    void editedTemplate();
    void missingRowFailsAndRemovesOldFile();
    void failuresLeaveNoFile();
    void lineBreakInValueIsRefused_data();
    void lineBreakInValueIsRefused();
    void codePageReplacesWhatItCannotHold();

private:
    int insert(const ComputerRecord& r);
    QByteArray build(int id);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<DbConnection> m_conn;
};

void TestRdpFileBuilder::init()
{
    // A new environment and database for every slot, so rows, ids and files from one slot do not
    // reach the next.
    m_env = std::make_unique<TestEnvironment>();
    m_conn = std::make_unique<DbConnection>();
    m_env->createDatabase(*m_conn);
}

void TestRdpFileBuilder::cleanup()
{
    // The connection is closed before the environment that holds its files is removed.
    m_conn.reset();
    m_env.reset();
}

int TestRdpFileBuilder::insert(const ComputerRecord& r)
{
    DbQuery q(*m_conn);
    return ComputerRecord::InsertCompute(q, r);
}

QByteArray TestRdpFileBuilder::build(int id)
{
    // A marker instead of an empty array makes a failed build visible in the compared bytes.
    if (!RdpFileBuilder::Build(*m_conn, id))
        return QByteArray("<build failed>");
    return TestSupport::readFile(AppPaths::ConnectionFilePath(id));
}

void TestRdpFileBuilder::writesValues_data()
{
    QTest::addColumn<ComputerRecord>("computer");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<LineMap>("expected"); // line number (from 1) -> bytes

    QTest::newRow("windowed, drives mapped, empty password")
        << record(1, 1440, 900, "192.168.1.20", 3389, 1, "Administrator", "") << QByteArray("C.UTF-8")
        << LineMap{{1, "screen mode id:i:1"},    {3, "desktopwidth:i:1440"},
                   {4, "desktopheight:i:900"},   {24, "full address:s:192.168.1.20:3389"},
                   {47, "drivestoredirect:s:*"}, {48, "username:s:Administrator"},
                   {49, "password 51:b:"}};
    QTest::newRow("no account and no password, drives not mapped")
        << record(1, 1280, 1024, "host.example", 3390, 0, "", "") << QByteArray("C.UTF-8")
        << LineMap{{24, "full address:s:host.example:3390"},
                   {47, "drivestoredirect:s:"},
                   {48, "username:s:"},
                   {49, "password 51:b:"}};
    // Full screen still writes the stored width and height.
    QTest::newRow("full screen keeps its stored size")
        << record(2, 1920, 1080, "10.0.0.1", 3389, 0, "a", "") << QByteArray("C.UTF-8")
        << LineMap{{1, "screen mode id:i:2"}, {3, "desktopwidth:i:1920"}, {4, "desktopheight:i:1080"}};
    // A password made only of blanks is not protected and is written as stored.
    QTest::newRow("blank-only password is written unprotected")
        << record(1, 1024, 768, "10.0.0.1", 3389, 0, "a", " \t ") << QByteArray("C.UTF-8")
        << LineMap{{49, "password 51:b: \t "}};
    // The account's {USERNAME} and {ADDRESS} stay, because those substitutions ran before the
    // account was put in; {PASSWORD} is filled later, here with the empty password.
    QTest::newRow("placeholders in a value: only later substitutions see them")
        << record(1, 1024, 768, "10.0.0.1", 3389, 0, "{USERNAME}{ADDRESS}{PASSWORD}", "")
        << QByteArray("C.UTF-8") << LineMap{{48, "username:s:{USERNAME}{ADDRESS}"}, {49, "password 51:b:"}};
    QTest::newRow("Chinese account in a UTF-8 locale")
        << record(1, 1024, 768, "10.0.0.1", 3389, 0, QStringLiteral("管理员"), "") << QByteArray("C.UTF-8")
        << LineMap{{48, "username:s:\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98"}};
    // In the C locale each of the three characters that ASCII cannot hold becomes one question
    // mark, and the x is kept.
    QTest::newRow("Chinese account in an ASCII locale")
        << record(1, 1024, 768, "10.0.0.1", 3389, 0, QStringLiteral("管理员x"), "") << QByteArray("C")
        << LineMap{{48, "username:s:???x"}};
    QTest::newRow("quotes pass unchanged")
        << record(1, 1024, 768, "10.0.0.1", 3389, 0, "o'neil \"x\"", "") << QByteArray("C.UTF-8")
        << LineMap{{48, "username:s:o'neil \"x\""}};
}

void TestRdpFileBuilder::writesValues()
{
    QFETCH(ComputerRecord, computer);
    QFETCH(QByteArray, locale);
    QFETCH(LineMap, expected);
    // LC_ALL is set before Build, so the file is written in that locale's charset; it is restored
    // when the slot ends.
    LocaleScope scope(locale);
#ifdef Q_OS_WIN
    // The file is in the ANSI code page there (tests/win covers 1252 and 936).
    for (const QByteArray& line : expected) {
        for (char c : line) {
            // On Windows rows that expect bytes above 0x7F are skipped, because the file there is
            // in the ANSI code page.
            if (static_cast<unsigned char>(c) > 0x7f)
                QSKIP("Linux: non-ASCII text in the locale's charset");
        }
    }
#endif

    const int id = insert(computer);
    const QList<QByteArray> lines = fileLines(build(id));
    const QList<QByteArray> original = defaultLines();
    // One line for each of the 49 default template lines.
    QCOMPARE(lines.size(), 49);
    // The seven lines that hold placeholders; a listed line must match its expected bytes, an
    // unlisted value line is left unchecked, and every other line must equal the default.
    const QList<int> valueLines{1, 3, 4, 24, 47, 48, 49};
    for (int n = 1; n <= 49; ++n) {
        if (expected.contains(n))
            QCOMPARE(lines.at(n - 1), expected.value(n));
        else if (!valueLines.contains(n))
            QCOMPARE(lines.at(n - 1), original.at(n - 1));
    }
}

void TestRdpFileBuilder::protectsPassword()
{
    // An apostrophe and non-ASCII characters are mixed in so that every encoding check below has
    // something to find.
    const QString password = QStringLiteral("Pa55'w密码");
    const int id = insert(record(1, 1024, 768, "10.0.0.1", 3389, 0, "pre{PASSWORD}post", password));
    const QByteArray bytes = build(id);
    const QList<QByteArray> lines = fileLines(bytes);
    QCOMPARE(lines.size(), 49);

    QVERIFY(lines.at(48).startsWith("password 51:b:"));
    const QByteArray hex = lines.at(48).mid(14);
    QVERIFY(!hex.isEmpty());
    QCOMPARE(hex.size() % 2, 0);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(QString::fromLatin1(hex)).hasMatch());
    QString description;
    // Opens to exactly the stored password, with the description psw.
    QCOMPARE(hexToUtf16(hex, &description), password);
    QCOMPARE(description, QStringLiteral("psw"));

    // Substitution 7 also fills the placeholder that the account brought in, with the same value.
    QCOMPARE(lines.at(47), "username:s:pre" + hex + "post");

    // The password is nowhere in clear, in any encoding.
    QVERIFY(!bytes.contains(password.toUtf8()));
    // The ASCII prefix is checked separately, because it would read the same in most single-byte
    // encodings.
    QVERIFY(!bytes.contains("Pa55"));
    // The UTF-16 form, taken as the string's bytes in memory.
    QVERIFY(
        !bytes.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));
}

void TestRdpFileBuilder::failedProtectionLeavesValueEmpty()
{
#ifdef Q_OS_WIN
    QSKIP("Linux: the per-user key file (Windows protects with DPAPI)");
#endif
    // An unusable key file makes the protection fail; the file is still written.
    QVERIFY(QDir().mkpath(m_env->home() + QStringLiteral("data/darav")));
    // Three bytes instead of the 32 that a key file holds, so protectData fails.
    QFile key(m_env->home() + QStringLiteral("data/darav/protect.key"));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write("bad");
    key.close();

    const int id = insert(record(1, 1024, 768, "10.0.0.1", 3389, 0, "a", "secret"));
    // Build still succeeds; only the password value is left empty.
    QVERIFY(RdpFileBuilder::Build(*m_conn, id));
    const QList<QByteArray> lines = fileLines(TestSupport::readFile(AppPaths::ConnectionFilePath(id)));
    QCOMPARE(lines.size(), 49);
    QCOMPARE(lines.at(48), QByteArray("password 51:b:"));
}

void TestRdpFileBuilder::buildingTwice()
{
    const int blank = insert(record(1, 1024, 768, "10.0.0.1", 3389, 1, "a", ""));
    const QByteArray first = build(blank);
    // Without a password nothing random goes in, so two builds give the same bytes.
    QCOMPARE(build(blank), first);

    const int withPassword = insert(record(1, 1024, 768, "10.0.0.1", 3389, 1, "a", "secret"));
    const QList<QByteArray> a = fileLines(build(withPassword));
    const QList<QByteArray> b = fileLines(build(withPassword));
    QCOMPARE(a.size(), 49);
    QCOMPARE(b.size(), 49);
    for (int i = 0; i < 48; ++i)
        QCOMPARE(a.at(i), b.at(i));
    // Only the password line differs, because every protection is fresh; the other 48 lines match.
    QVERIFY(a.at(48) != b.at(48));

    struct stat st {
    };
    // The file holding the protected password must be readable and writable by its owner only, and
    // the two files must be the only entries in the work folder.
    QCOMPARE(::stat(QFile::encodeName(AppPaths::ConnectionFilePath(withPassword)).constData(), &st), 0);
#ifndef Q_OS_WIN
    QCOMPARE(st.st_mode & 0777, 0600u);
#endif
    // Nothing but the files themselves is left in the work folder.
    QCOMPARE(QDir(m_env->workDir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestRdpFileBuilder::editedTemplate()
{
    QFile file(m_env->programDir() + RdpTemplate::FileName());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Repeated placeholders on one line are all filled, a bare LF becomes CR LF, an unended last
    // line gets one, and {username} in lowercase is not a placeholder.
    file.write("user:s:{USERNAME}|{USERNAME}\nwidth:i:{SCREENX}\r\nfixed:s:x\n{username}");
    file.close();

    const int id = insert(record(1, 1600, 900, "10.0.0.1", 3389, 0, "bob", ""));
    // No byte-order mark is written, and the last line also ends in CR LF.
    QCOMPARE(build(id), QByteArray("user:s:bob|bob\r\nwidth:i:1600\r\nfixed:s:x\r\n{username}\r\n"));
}

void TestRdpFileBuilder::missingRowFailsAndRemovesOldFile()
{
    // Id 77 has no row in the fresh database; a file left at its path beforehand must be deleted
    // by the failed build.
    const QString path = AppPaths::ConnectionFilePath(77);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    StderrCapture capture;
    QVERIFY(!RdpFileBuilder::Build(*m_conn, 77));
    if (kDebugLinesReadable)
        QCOMPARE(capture.text(), QByteArray("compute information not found\n"));
    QVERIFY(!QFile::exists(path));
}

void TestRdpFileBuilder::failuresLeaveNoFile()
{
    const int id = insert(record(1, 1024, 768, "10.0.0.1", 3389, 0, "a", "secret"));
    const QString path = AppPaths::ConnectionFilePath(id);
    QVERIFY(build(id).size() > 0);

    {
        // The template cannot be read: a folder stands in its place.
        QVERIFY(QFile::remove(m_env->programDir() + RdpTemplate::FileName()));
        // A folder with the template's name makes reading fail while the path still exists.
        QVERIFY(QDir().mkpath(m_env->programDir() + RdpTemplate::FileName()));
        StderrCapture capture;
        QVERIFY(!RdpFileBuilder::Build(*m_conn, id));
        QVERIFY(!QFile::exists(path));
        if (kDebugLinesReadable)
            QVERIFY(!capture.text().isEmpty());
        if (kDebugLinesReadable)
            QVERIFY(!capture.text().contains("secret"));
        // Removing the folder lets the following blocks fail only for their own reason.
        QVERIFY(QDir().rmdir(m_env->programDir() + RdpTemplate::FileName()));
    }
    {
        // The work folder is gone: the file cannot be written.
        AppPaths::SetWorkDirForTesting(m_env->root() + QStringLiteral("gone/"));
        StderrCapture capture;
        QVERIFY(!RdpFileBuilder::Build(*m_conn, id));
        if (kDebugLinesReadable)
            QVERIFY(!capture.text().isEmpty());
        // Restores the real work folder before the database block.
        AppPaths::SetWorkDirForTesting(m_env->workDir());
    }
    {
        // A database error is a failure too, not an exception.
        m_conn->ExecSQL(QStringLiteral("drop table compute"));
        StderrCapture capture;
        // With the table dropped, Build returns false instead of throwing.
        QVERIFY(!RdpFileBuilder::Build(*m_conn, id));
        QVERIFY(!QFile::exists(path));
        if (kDebugLinesReadable)
            QVERIFY(!capture.text().isEmpty());
    }
}

void TestRdpFileBuilder::lineBreakInValueIsRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    // Each value carries a CR or LF followed by more text, which would start a new line in the
    // file.
    QTest::newRow("LF in account") << "10.0.0.1"
                                   << "a\n/p:x"
                                   << "";
    QTest::newRow("CR in account") << "10.0.0.1"
                                   << "a\r/p:x"
                                   << "";
    QTest::newRow("LF in address") << "10.0.0.1\n/p:x"
                                   << "a"
                                   << "";
    // A blank password is written as it is stored (found by fuzz/FuzzRdpFile).
    QTest::newRow("blank password of a line break") << "192.0.2.7"
                                                    << "guest"
                                                    << "\n";
    // A blank-only password is written unprotected, so a CR or LF inside it would split a line
    // just like one in the account, and it is refused too.
    QTest::newRow("blank password with a CR") << "192.0.2.7"
                                              << "guest"
                                              << " \r ";
}

void TestRdpFileBuilder::lineBreakInValueIsRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, account);
    QFETCH(QString, password);
    const int id = insert(record(1, 1024, 768, address, 3389, 0, account, password));
    StderrCapture capture;
    // A refused value makes Build fail, leaves no file, and the debug output names the line break.
    QVERIFY(!RdpFileBuilder::Build(*m_conn, id));
    QVERIFY(!QFile::exists(AppPaths::ConnectionFilePath(id)));
    if (kDebugLinesReadable)
        QVERIFY(capture.text().contains("line break"));
}

void TestRdpFileBuilder::codePageReplacesWhatItCannotHold()
{
#ifdef Q_OS_WIN
    QSKIP("Linux: the locale's charset (code pages 1252 and 936 are tested in tests/win)");
#endif
    // One of each: ASCII, a two-byte and a three-byte UTF-8 character, a surrogate pair, and a
    // lone high surrogate that no charset can hold.
    const std::u16string text = u"a\u00E9\u7BA1\U0001F600\xD800z";
    {
        LocaleScope scope("C.UTF-8");
        QCOMPARE(QByteArray::fromStdString(platform::toAnsiCodePage(text)),
                 QByteArray("a\xC3\xA9\xE7\xAE\xA1\xF0\x9F\x98\x80?z"));
    }
    {
        LocaleScope scope("C");
        const QByteArray ascii = QByteArray::fromStdString(platform::toAnsiCodePage(text));
        QVERIFY(ascii.startsWith('a'));
        // In the C locale every byte is ASCII; only the first byte and the ending are pinned down,
        // with at least the two bytes before z being question marks.
        QVERIFY(ascii.endsWith("??z"));
        for (char c : ascii)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
    }
    // Empty text gives an empty string.
    QVERIFY(platform::toAnsiCodePage(u"").empty());
}

QTEST_GUILESS_MAIN(TestRdpFileBuilder)
#include "TestRdpFileBuilder.moc"
