// Text rules shared by every part of the program: blank texts, trimming and integer reading.
#pragma once

#include <QString>

class TextRules
{
public:
    // Empty or made only of characters with codes up to 32. U+3000 and other white space is text.
    static bool IsBlank(const QString& text);
    // Removes characters with codes up to 32 from both ends.
    static QString Trim(const QString& text);
    // A whole 32-bit signed integer: leading spaces, optional sign, decimal digits or hexadecimal
    // after "$", "x" or "0x"; nothing may follow.
    static bool TryStrToInt(const QString& text, int* value);
    // As TryStrToInt; throws AppError "'text' is not a valid integer value" on failure.
    static int StrToInt(const QString& text);
};
