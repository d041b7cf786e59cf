// The integer rule (TextRules::TryStrToInt / StrToInt), which also reads the port typed in the
// computer editor (accepted when it is not blank and is a valid integer), and the blank and trim
// rules around it. Besides not crashing:
// - StrToInt gives TryStrToInt's value, and throws AppError exactly when TryStrToInt refuses;
// - an accepted value, printed in every form the rule reads (decimal, "$", "x", "0x", with a
//   sign and leading spaces), reads back as the same value;
// - a value taken from the input's bytes does the same, and a 64-bit value outside the 32-bit
//   range is refused in every form;
// - leading spaces never change the outcome, a trailing one always refuses;
// - Trim removes exactly the characters up to code 32 at the ends, and IsBlank is "Trim is empty".
#include "FuzzSupport.h"

#include "core/AppError.h"
#include "core/TextRules.h"

#include <QStringList>
#include <cstring>
#include <limits>

namespace
{

// Every form of the value the rule should read; empty for a 64-bit value.
QStringList printedForms(long long value)
{
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    const QString decimal = QString::number(magnitude);
    const QString hex = QString::number(magnitude, 16);
    QStringList forms{sign + decimal,
                      sign + QLatin1Char('$') + hex,
                      sign + QLatin1Char('$') + hex.toUpper(),
                      sign + QLatin1String("0x") + hex,
                      sign + QLatin1String("0X") + hex.toUpper(),
                      sign + QLatin1Char('x') + hex,
                      sign + QLatin1String("0x000") + hex,
                      QLatin1String("   ") + sign + QLatin1String("00") + decimal};
    if (value >= 0)
        forms << QLatin1Char('+') + decimal << QLatin1String("+$") + hex;
    return forms;
}

void checkReadsBack(long long value)
{
    const bool inRange = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    for (const QString& form : printedForms(value)) {
        int read = 0;
        const bool ok = TextRules::TryStrToInt(form, &read);
        if (inRange)
            fuzz::Check(ok && read == value, "a printed value reads back", [&] { return form; });
        else
            fuzz::Check(!ok, "a value outside 32 bits is refused", [&] { return form; });
    }
}

template <typename T> T fromBytes(const std::uint8_t* data, std::size_t size)
{
    T value{};
    std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::Bytes(data, size));

    int value = 0;
    const bool accepted = TextRules::TryStrToInt(text, &value);
    try {
        const int thrown = TextRules::StrToInt(text);
        fuzz::Check(accepted && thrown == value, "StrToInt agrees with TryStrToInt",
                    [&] { return fuzz::Shown(text); });
    } catch (const AppError&) {
        fuzz::Check(!accepted, "StrToInt refuses only what TryStrToInt refuses",
                    [&] { return fuzz::Shown(text); });
    }
    if (accepted)
        checkReadsBack(value);
    checkReadsBack(fromBytes<int>(data, size));
    checkReadsBack(fromBytes<long long>(data, size));

    int spaced = 0;
    const bool spacedOk = TextRules::TryStrToInt(QLatin1String("  ") + text, &spaced);
    fuzz::Check(spacedOk == accepted && (!accepted || spaced == value), "leading spaces change nothing",
                [&] { return fuzz::Shown(text); });
    fuzz::Check(!TextRules::TryStrToInt(text + QLatin1Char(' '), nullptr), "nothing may follow the number",
                [&] { return fuzz::Shown(text); });

    const QString trimmed = TextRules::Trim(text);
    const qsizetype at = text.indexOf(trimmed);
    fuzz::Check(
        at >= 0 && TextRules::IsBlank(text.left(at)) && TextRules::IsBlank(text.mid(at + trimmed.size())) &&
            (trimmed.isEmpty() || (trimmed.front().unicode() > 32 && trimmed.back().unicode() > 32)),
        "Trim removes what is up to code 32 at both ends, and only that", [&] { return fuzz::Shown(text); });
    fuzz::Check(TextRules::IsBlank(text) == trimmed.isEmpty(), "blank is what trims to nothing",
                [&] { return fuzz::Shown(text); });
    return 0;
}
