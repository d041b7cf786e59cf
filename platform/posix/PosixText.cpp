// Conversion to the locale's charset, the Linux stand-in for the ANSI code page.
#include "platform/Platform.h"

#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace platform
{

namespace
{

// The charset of the environment's locale (LC_ALL, LC_CTYPE, LANG), read afresh so that it does not
// depend on whether anyone called setlocale.
std::string localeCharset()
{
    std::string charset;
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0)) {
        charset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    } else {
        charset = nl_langinfo(CODESET);
    }
    return charset.empty() ? std::string("ANSI_X3.4-1968") : charset;
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string toAnsiCodePage(const std::u16string& text)
{
    if (text.empty())
        return std::string();

    // //TRANSLIT gives a best-fit character where the charset has one and "?" where it has none.
    const std::string target = localeCharset() + "//TRANSLIT";
    iconv_t cd = iconv_open(target.c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("ASCII//TRANSLIT", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();

    std::string in;
    in.reserve(text.size() * 2);
    for (char16_t c : text) {
        in.push_back(static_cast<char>(c & 0xFF));
        in.push_back(static_cast<char>(c >> 8));
    }

    std::string out;
    char buffer[4096];
    char* inPtr = in.data();
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // A code unit that cannot be converted (a lone surrogate, or a character even the
        // transliteration cannot place): write "?" and go on after it.
        const size_t done = in.size() - inLeft;
        const char16_t unit = text[done / 2];
        size_t skip = 2;
        if (isHighSurrogate(unit) && inLeft >= 4 && isLowSurrogate(text[done / 2 + 1]))
            skip = 4;
        if (skip > inLeft)
            skip = inLeft;
        out.push_back('?');
        inPtr += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state of stateful charsets.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    iconv_close(cd);
    return out;
}

std::optional<std::u16string> fromGb18030(const std::string& bytes)
{
    if (bytes.empty())
        return std::u16string();
    iconv_t cd = iconv_open("UTF-16LE", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in = bytes;
    std::string out;
    char buffer[8192];
    char* inPtr = in.data();
    size_t inLeft = in.size();
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ, or EINVAL for a sequence cut off at the end: not GB18030.
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    std::u16string text;
    text.reserve(out.size() / 2);
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                             static_cast<unsigned char>(out[i + 1]) << 8));
    return text;
}

} // namespace platform
