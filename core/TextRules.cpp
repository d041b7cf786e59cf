/*
 * Text helpers that treat every character with a code up to 32 as blank and read whole 32-bit
 * integers in decimal or hexadecimal. StrToInt wraps TryStrToInt and turns a failure into an
 * AppError.
 */
#include "core/TextRules.h"

#include "core/AppError.h"

bool TextRules::IsBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 32)
            return false;
    }
    return true;
}

QString TextRules::Trim(const QString& text)
{
    int begin = 0;
    int end = text.size();
    // All-blank text ends with begin equal to end and gives an empty string.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

static int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    // -1 for any other character, so the caller's d < 0 test rejects it.
    return -1;
}

bool TextRules::TryStrToInt(const QString& text, int* value)
{
    int i = 0;
    const int n = text.size();
    // Only spaces are skipped; a tab, or any trailing character, makes the text invalid.
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < n && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0') &&
               (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", fails.
    if (i >= n)
        return false;
    // The limit depends on the sign, so "-0x80000000" reaches 2147483648 and still gives the
    // smallest int. The check after each digit stops the magnitude before it can overflow.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(text.at(i));
        if (d < 0 || d >= base)
            return false;
        magnitude = magnitude * base + d;
        if (magnitude > limit)
            return false;
    }
    // A null value only tests the text.
    if (value)
        *value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

int TextRules::StrToInt(const QString& text)
{
    int value = 0;
    if (!TryStrToInt(text, &value))
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}
