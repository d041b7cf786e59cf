/*
 * Tests RdpTemplate. Its Load reads the connection template from a folder, first writing the
 * built-in default there when the file is missing, and returns the text with every line ended by
 * CR LF. ParseText applies the same line rules to raw bytes, and lineRules checks each rule both
 * directly and through a written file. Failures to read or write are expected to raise AppError.
 */
#include "TestSupport.h"

#include "connection/RdpTemplate.h"
#include "core/AppError.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestRdpTemplate : public QObject
{
    Q_OBJECT
private slots:
    void defaultTemplateWrittenWhenMissing();
    void existingFileIsReadAfreshAndNotRewritten();
    void lineRules_data();
    void lineRules();
    void fileErrorsAreRaised();

private:
    static void writeTemplate(const QString& dir, const QByteArray& bytes);
};

// Truncate makes a shorter template fully replace a longer one; a short write fails the slot.
void TestRdpTemplate::writeTemplate(const QString& dir, const QByteArray& bytes)
{
    QFile file(dir + RdpTemplate::FileName());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestRdpTemplate::defaultTemplateWrittenWhenMissing()
{
    TestEnvironment env;
    const QString path = env.programDir() + RdpTemplate::FileName();
    QVERIFY(!QFile::exists(path));

    const QString text = RdpTemplate::Load(env.programDir());

    const QByteArray written = TestSupport::readFile(path);
    // 1219 bytes: the three-byte mark plus 1216 bytes of text in 49 lines joined by 48 CR LF.
    QCOMPARE(written.size(), 1219);
    QVERIFY(written.startsWith("\xEF\xBB\xBF"
                               "screen mode id:i:{FULLSCREEN}\r\nuse multimon:i:0\r\n"));
    QVERIFY(written.endsWith("username:s:{USERNAME}\r\npassword 51:b:{PASSWORD}"));
    // 48 CR LF and 48 LF in all, so there is no bare LF and no line break after the last line.
    QCOMPARE(written.count("\r\n"), 48);
    QCOMPARE(written.count('\n'), 48);
    QCOMPARE(written, RdpTemplate::DefaultBytes());
    // The file kept in the source tree is the same default, byte for byte.
    const QByteArray sourceDir = qgetenv("ZELVANE_TEST_SOURCE_DIR");
    // The source copy is compared only when this variable is set.
    if (!sourceDir.isEmpty())
        QCOMPARE(written, TestSupport::readFile(QString::fromUtf8(sourceDir) + "/resources/rdptemp.prop"));

    // 1218 is the 1219 written bytes minus the three-byte mark plus the CR LF added after the last
    // line.
    QCOMPARE(text.size(), 1218);
    QVERIFY(text.startsWith(QStringLiteral("screen mode id:i:{FULLSCREEN}\r\n")));
    QVERIFY(text.endsWith(QStringLiteral("password 51:b:{PASSWORD}\r\n")));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 50); // 49 lines and the empty rest after the last CR LF
    QCOMPARE(lines.at(23), QStringLiteral("full address:s:{ADDRESS}"));
    QCOMPARE(lines.at(35), QStringLiteral("alternate shell:s:"));
    QCOMPARE(lines.at(46), QStringLiteral("drivestoredirect:s:{DRIVER}"));
}

void TestRdpTemplate::existingFileIsReadAfreshAndNotRewritten()
{
    TestEnvironment env;
    RdpTemplate::Load(env.programDir());
    // An edit with LF line ends: Load must return it converted to CR LF but leave the file exactly
    // as written.
    const QByteArray edited = "screen mode id:i:{FULLSCREEN}\nkeyboardhook:i:0\n";
    writeTemplate(env.programDir(), edited);

    QCOMPARE(RdpTemplate::Load(env.programDir()),
             QStringLiteral("screen mode id:i:{FULLSCREEN}\r\nkeyboardhook:i:0\r\n"));
    QCOMPARE(TestSupport::readFile(env.programDir() + RdpTemplate::FileName()), edited);

    // Deleting the file brings the default back.
    QVERIFY(QFile::remove(env.programDir() + RdpTemplate::FileName()));
    // 1218 characters, the length of the default text.
    QCOMPARE(RdpTemplate::Load(env.programDir()).size(), 1218);
}

void TestRdpTemplate::lineRules_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // The text that a byte-order mark away from the start decodes to, and the replacement for
    // invalid UTF-8.
    const QString feff(QChar(0xFEFF));
    const QString fffd(QChar(0xFFFD));
    const QByteArray longLine(300, 'x');
    // clang-format off
    QTest::newRow("empty file")              << QByteArray()                        << QString();
    QTest::newRow("only a byte-order mark")  << QByteArray("\xEF\xBB\xBF")          << QString();
    QTest::newRow("CR LF ends")              << QByteArray("a\r\nb\r\n")            << "a\r\nb\r\n";
    QTest::newRow("LF ends")                 << QByteArray("a\nb\n")                << "a\r\nb\r\n";
    QTest::newRow("last line without end")   << QByteArray("a\r\nb")                << "a\r\nb\r\n";
    QTest::newRow("two ends at the end")     << QByteArray("a\r\n\r\n")             << "a\r\n\r\n";
    QTest::newRow("empty lines kept")        << QByteArray("\n\na\n\nb")            << "\r\n\r\na\r\n\r\nb\r\n";
    // A CR not followed by LF is dropped, joining a and b.
    QTest::newRow("lone CR dropped")         << QByteArray("a\rb\r\n")              << "ab\r\n";
    QTest::newRow("CR as last byte")         << QByteArray("a\r")                   << "a\r\n";
    QTest::newRow("CR last after a line")    << QByteArray("a\r\n\r")               << "a\r\n\r\n";
    // CR CR LF counts as a single line end.
    QTest::newRow("CR CR LF")                << QByteArray("a\r\r\nb")              << "a\r\nb\r\n";
    // The literal is split so that the escape stops after 1A; everything from Ctrl-Z on is
    // ignored, and the cut line still gets its CR LF.
    QTest::newRow("Ctrl-Z ends the text")    << QByteArray("l1\nl2\nab\x1A" "cd\nl4\n") << "l1\r\nl2\r\nab\r\n";
    QTest::newRow("Ctrl-Z first")            << QByteArray("\x1A" "abc")            << QString();
    QTest::newRow("BOM skipped at start")    << QByteArray("\xEF\xBB\xBFx\r\n")     << "x\r\n";
    QTest::newRow("BOM elsewhere is text")   << QByteArray("x\n\xEF\xBB\xBFy")      << "x\r\n" + feff + "y\r\n";
    // Only one leading mark is skipped; the second one stays as text.
    QTest::newRow("second BOM at start")     << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFz") << feff + "z\r\n";
    QTest::newRow("UTF-8 decoded")           << QByteArray("user:s:\xE5\xBC\xA0\n") << QString::fromUtf8("user:s:张\r\n");
    QTest::newRow("invalid UTF-8")           << QByteArray("a\xFF" "b\n")           << "a" + fffd + "b\r\n";
    // The explicit length keeps the NUL, which passes through as text.
    QTest::newRow("NUL kept")                << QByteArray("a\0b\n", 4)             << QString::fromLatin1("a\0b\r\n", 5);
    // A 300-byte line passes whole, so lines have no 255-byte limit.
    QTest::newRow("line over 255 bytes")     << longLine + "\r\nz"                  << QString::fromLatin1(longLine) + "\r\nz\r\n";
    // clang-format on
}

void TestRdpTemplate::lineRules()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // ParseText is checked on the bytes directly before the same bytes go through a file.
    QCOMPARE(RdpTemplate::ParseText(bytes), text);

    // The same through the file.
    TestEnvironment env;
    writeTemplate(env.programDir(), bytes);
    // Load on the written file must give the same text as ParseText.
    QCOMPARE(RdpTemplate::Load(env.programDir()), text);
}

void TestRdpTemplate::fileErrorsAreRaised()
{
    TestEnvironment env;
    // The folder does not exist: the default cannot be written.
    QVERIFY_THROWS_EXCEPTION(AppError, RdpTemplate::Load(env.root() + QStringLiteral("missing/")));

    // A folder stands where the file should be.
    QVERIFY(QDir().mkpath(env.programDir() + RdpTemplate::FileName()));
    // Reading a folder in place of the file raises AppError instead of returning empty text.
    QVERIFY_THROWS_EXCEPTION(AppError, RdpTemplate::Load(env.programDir()));
}

QTEST_GUILESS_MAIN(TestRdpTemplate)
#include "TestRdpTemplate.moc"
