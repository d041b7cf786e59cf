// Quoting of Windows command-line arguments, checked against a parser that reads a command line
// the way CommandLineToArgvW does (the same rules; the real one is used by the tests under Wine).
#include "platform/WinCommandLine.h"

#include <QtTest>

#include <string>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

// CommandLineToArgvW for everything after the program name: blanks and tabs separate arguments
// outside quotes; 2n backslashes before a quote give n backslashes and the quote opens or closes
// quoting; 2n+1 give n backslashes and a literal quote; other backslashes are literal; a run of
// quotes after a quoting quote counts in threes (every third one is a literal quote).
Args parseCommandLine(const std::string& line)
{
    Args args;
    std::string current;
    bool inArgument = false;
    // Inside runs of quotes it also passes through 2 and 3 before settling back to 0 or 1.
    int qcount = 0; // 1 inside quotes
    // Number of backslashes just pushed, so that a following quote can take back half of them.
    std::size_t bcount = 0;
    std::size_t i = 0;
    // Leading blanks are skipped, so they never produce an empty first argument.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    while (i < line.size()) {
        const char c = line[i];
        if ((c == ' ' || c == '\t') && qcount == 0) {
            // The argument is pushed even when empty, which is how x "" y yields an empty middle
            // argument. A separator can only follow a started argument, because blank runs are
            // consumed whole.
            args.push_back(current);
            current.clear();
            inArgument = false;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            bcount = 0;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            current.push_back(c);
            ++bcount;
            ++i;
        } else if (c == '"') {
            if (bcount % 2 == 0) {
                // Even count: pairs stand for single backslashes, so half of those pushed are
                // dropped. For example, 4 backslashes and a quote keep 2 and toggle quoting.
                current.resize(current.size() - bcount / 2);
                ++qcount;
            } else {
                // Odd count: half (rounded down) are dropped, plus the one escaping the quote, and
                // then a literal quote is kept. 3 backslashes and a quote leave 1 backslash and a
                // quote.
                current.resize(current.size() - bcount / 2 - 1);
                current.push_back('"');
            }
            ++i;
            bcount = 0;
            // Quotes directly after raise qcount. Starting outside quotes, three quotes in a row
            // go 1, 2, 3, emit one literal quote, and end at 0 with quoting off.
            while (i < line.size() && line[i] == '"') {
                if (++qcount == 3) {
                    current.push_back('"');
                    qcount = 0;
                }
                ++i;
            }
            // A run ending at 2 means quoting closed, as in "a""b", which reads as ab.
            if (qcount == 2)
                qcount = 0;
        } else {
            current.push_back(c);
            bcount = 0;
            ++i;
        }
    }
    // The last argument is pushed only if one started, so trailing blanks add nothing.
    if (inArgument)
        args.push_back(current);
    return args;
}

QString shown(const Args& args)
{
    // Brackets make empty arguments and blanks visible in failure messages.
    QStringList list;
    for (const auto& a : args)
        list << QLatin1Char('[') + QString::fromStdString(a) + QLatin1Char(']');
    return list.join(QLatin1Char(' '));
}

// Every string of up to `maxLength` characters from the characters that matter to quoting.
std::vector<std::string> allWords(std::size_t maxLength)
{
    // A plain letter, both separators, the quote and the backslash.
    const char alphabet[] = {'a', ' ', '\t', '"', '\\'};
    std::vector<std::string> words = {""};
    // Each pass extends only the words of the previous length, from begin to end, by every
    // alphabet character. For maxLength 5 that gives 1+5+25+125+625+3125 = 3906 words.
    for (std::size_t begin = 0, length = 1; length <= maxLength; ++length) {
        const std::size_t end = words.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                words.push_back(words[i] + c);
        begin = end;
    }
    return words;
}

} // namespace

class TestWinCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // The parser itself, on command lines whose reading Windows documents.
    void parserReadsDocumentedExamples()
    {
        QCOMPARE(parseCommandLine(R"("abc" d e)"), (Args{"abc", "d", "e"}));
        // Backslashes not followed by a quote stay literal, so all three in a\\\b are kept.
        QCOMPARE(parseCommandLine(R"(a\\\b d"e f"g h)"), (Args{R"(a\\\b)", "de fg", "h"}));
        QCOMPARE(parseCommandLine(R"(a\\\"b c d)"), (Args{R"(a\"b)", "c", "d"}));
        QCOMPARE(parseCommandLine(R"(a\\\\"b c" d e)"), (Args{R"(a\\b c)", "d", "e"}));
        QCOMPARE(parseCommandLine(R"(x "" y)"), (Args{"x", "", "y"}));
    }

    void quoteOnlyWhenNeeded_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "C:\\x\\12.rdp"
                               << "C:\\x\\12.rdp";
        // A trailing backslash alone needs no quoting. Quoting is added only for the empty string,
        // a blank, a tab or a quote.
        QTest::newRow("trailing backslash, no blank") << "C:\\x\\"
                                                      << "C:\\x\\";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("blank") << "a b"
                               << "\"a b\"";
        QTest::newRow("tab") << "a\tb"
                             << "\"a\tb\"";
        QTest::newRow("quote") << "a\"b"
                               << "\"a\\\"b\"";
        // Two backslashes before a quote become 2×2+1 = 5: each one is doubled, plus one that
        // escapes the quote.
        QTest::newRow("backslashes before quote") << "a\\\\\"b"
                                                  << "\"a\\\\\\\\\\\"b\"";
        // Inside quotes a trailing backslash is doubled so that it does not escape the closing
        // quote.
        QTest::newRow("trailing backslash with blank") << "C:\\a b\\"
                                                       << "\"C:\\a b\\\\\"";
        QTest::newRow("non-ASCII with blank")
            << QString::fromStdU16String(u"\u5F20 \u4E09") << QString::fromStdU16String(u"\"\u5F20 \u4E09\"");
    }
    void quoteOnlyWhenNeeded()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(QString::fromStdString(platform::QuoteWindowsArgument(argument.toStdString())), quoted);
    }

    // Every short argument, alone and beside another, reads back unchanged.
    void everyArgumentSurvives()
    {
        const std::vector<std::string> words = allWords(5);
        for (const std::string& word : words) {
            // Each of the 3906 words is followed by " end", so a stray trailing backslash or open
            // quote would merge with or swallow the next argument.
            const std::string line = platform::QuoteWindowsArgument(word) + " end";
            const Args args = parseCommandLine(line);
            QVERIFY2((args == Args{word, "end"}),
                     qPrintable(QString::fromStdString(line) + " -> " + shown(args)));
        }
        // Pairs use words of length up to 3, which is 156 each and 24336 pairs, to check that two
        // quoted words stay apart.
        const std::vector<std::string> shortWords = allWords(3);
        for (const std::string& a : shortWords) {
            for (const std::string& b : shortWords) {
                const std::string line =
                    platform::QuoteWindowsArgument(a) + " " + platform::QuoteWindowsArgument(b) + " end";
                const Args args = parseCommandLine(line);
                QVERIFY2((args == Args{a, b, "end"}),
                         qPrintable(QString::fromStdString(line) + " -> " + shown(args)));
            }
        }
    }

    void mstscParameters_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("exact"); // empty: only the round trip is checked

        QTest::newRow("full screen, nothing to quote")
            << "C:\\Users\\a\\AppData\\Roaming\\darav\\12.rdp"
            << "192.168.1.20" << 3389 << true << 0 << 0
            << "C:\\Users\\a\\AppData\\Roaming\\darav\\12.rdp /v:192.168.1.20:3389 /f";
        QTest::newRow("windowed") << "C:\\w\\3.rdp"
                                  << "192.168.1.20" << 3389 << false << 1440 << 900
                                  << "C:\\w\\3.rdp /v:192.168.1.20:3389 /w:1440 /h:900";
        QTest::newRow("path with a blank")
            << "C:\\Users\\John Smith\\AppData\\Roaming\\darav\\7.rdp"
            << "10.0.0.1" << 3389 << true << 0 << 0
            << "\"C:\\Users\\John Smith\\AppData\\Roaming\\darav\\7.rdp\" /v:10.0.0.1:3389 /f";
        QTest::newRow("address with a blank and a switch")
            << "C:\\a b\\1.rdp"
            << "evil /admin" << 3389 << true << 0 << 0 << "\"C:\\a b\\1.rdp\" \"/v:evil /admin:3389\" /f";
        QTest::newRow("address with quotes") << "C:\\x\\1.rdp"
                                             << "a\" /f \"b" << 3389 << false << 800 << 600 << "";
        QTest::newRow("address with backslashes and quotes")
            << "C:\\x\\1.rdp"
            << "a\\\" /w:1 \\\\\"" << 1 << false << 1024 << 768 << "";
        QTest::newRow("path ending in backslashes, address with a tab")
            << "C:\\dir with blank\\\\"
            << "h\tx" << 3389 << true << 0 << 0 << "";
        QTest::newRow("Chinese path with a blank")
            << QString::fromStdU16String(u"C:\\\u7528\u6237\\\u5F20 \u4E09\\1.rdp")
            << QString::fromStdU16String(u"\u4E3B\u673A") << 3389 << true << 0 << 0 << "";
        QTest::newRow("empty path and address") << ""
                                                << "" << 0 << true << 0 << 0 << "\"\" /v::0 /f";
    }
    void mstscParameters()
    {
        QFETCH(QString, path);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, fullScreen);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, exact);

        const std::string parameters = platform::BuildMstscParameters(
            path.toStdString(), address.toStdString(), port, fullScreen, width, height);
        // The exact text is compared only when one is given. The round-trip check below runs for
        // every row.
        if (!exact.isEmpty())
            QCOMPARE(QString::fromStdString(parameters), exact);

        // The expected split is rebuilt from the inputs: the path, then /v:address:port as one
        // argument, then /f or the /w: and /h: pair. Rows with hostile addresses must still read
        // back as these pieces.
        Args expected = {path.toStdString(), "/v:" + address.toStdString() + ":" + std::to_string(port)};
        if (fullScreen) {
            expected.push_back("/f");
        } else {
            expected.push_back("/w:" + std::to_string(width));
            expected.push_back("/h:" + std::to_string(height));
        }
        // The built string holds no program name, matching the parser, which reads only what comes
        // after it.
        const Args args = parseCommandLine(parameters);
        QVERIFY2(args == expected, qPrintable(QString::fromStdString(parameters) + " -> " + shown(args)));
    }
};

QTEST_GUILESS_MAIN(TestWinCommandLine)
#include "TestWinCommandLine.moc"
