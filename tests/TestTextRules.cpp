/*
 * Table-driven checks of TextRules: which strings count as blank and what trimming keeps, which
 * signs, hex prefixes and int bounds TryStrToInt accepts, and that StrToInt raises an AppError
 * quoting the bad text. Each slot ending in _data adds rows by column, and QtTest runs the slot of
 * the same name once per row, fetching those columns.
 */
#include "core/AppError.h"
#include "core/TextRules.h"

#include <QTest>

class TestTextRules : public QObject
{
    Q_OBJECT
private slots:
    void blankAndTrim_data();
    void blankAndTrim();
    void strToInt_data();
    void strToInt();
    void strToIntThrowsWithTheText();
};

void TestTextRules::blankAndTrim_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("spaces") << "   " << true << "";
    // Control characters count as blank and trim away. The next two rows show that the non-ASCII
    // spaces U+3000 and U+00A0 are kept as text.
    QTest::newRow("controls") << "\t\r\n\x01" << true << "";
    QTest::newRow("ideographic space is text") << QString(QChar(0x3000)) << false << QString(QChar(0x3000));
    QTest::newRow("no-break space is text") << QString(QChar(0xA0)) << false << QString(QChar(0xA0));
    QTest::newRow("both ends") << " \tname x\n" << false << "name x";
    // Only the ends are trimmed, so the double space inside survives.
    QTest::newRow("inner kept") << "a  b" << false << "a  b";
}

void TestTextRules::blankAndTrim()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QFETCH(QString, trimmed);
    QCOMPARE(TextRules::IsBlank(text), blank);
    QCOMPARE(TextRules::Trim(text), trimmed);
}

void TestTextRules::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "3389" << true << 3389;
    // Leading spaces are skipped. A trailing space fails the whole parse, and so does a leading
    // tab ("tab before").
    QTest::newRow("leading spaces") << "  3389" << true << 3389;
    QTest::newRow("trailing space") << "3389 " << false << 0;
    // Hex digits may be in either case and follow $, x or 0x. D3D is 13×256 + 3×16 + 13 = 3389. A
    // sign may come before the prefix, as in -$10 = -16.
    QTest::newRow("dollar hex") << "$D3D" << true << 3389;
    QTest::newRow("x hex") << "xd3d" << true << 3389;
    QTest::newRow("0x hex") << "0xD3D" << true << 3389;
    QTest::newRow("signed hex") << "-$10" << true << -16;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("zero") << "0" << true << 0;
    // Only int's own bounds are enforced, so 70000 passes although it is above the port range.
    QTest::newRow("above port range") << "70000" << true << 70000;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int before it is
    // negated.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("prefix only") << "0x" << false << 0;
    QTest::newRow("letters after") << "12a" << false << 0;
    QTest::newRow("hex digit in decimal") << "1f" << false << 0;
    QTest::newRow("tab before") << "\t1" << false << 0;
    // Digits outside ASCII are refused, so full-width digits do not parse.
    QTest::newRow("full-width digits") << QString::fromUtf8("３３８９") << false << 0;
}

void TestTextRules::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Parsed is compared only for accepted rows; the value column of rejected rows is never read.
    int parsed = 0;
    QCOMPARE(TextRules::TryStrToInt(text, &parsed), ok);
    if (ok)
        QCOMPARE(parsed, value);
}

void TestTextRules::strToIntThrowsWithTheText()
{
    try {
        // StrToInt is the throwing form. Reaching QFAIL means no AppError was raised, and the
        // catch checks that the message quotes the input in single quotes.
        TextRules::StrToInt(QStringLiteral("abc"));
        QFAIL("no error raised");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), QStringLiteral("'abc' is not a valid integer value"));
    }
}

QTEST_GUILESS_MAIN(TestTextRules)
#include "TestTextRules.moc"
