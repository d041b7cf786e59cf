#include "core/FindMatcher.h"

#include "core/PinyinTable.h"

#include <QtAlgorithms>

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace
{

// The first Han code point (CJK Extension A); everything below has no reading.
constexpr char32_t kFirstHan = 0x3400;
// Longest word the bit-set walk can follow (one bit per position, plus the end).
constexpr std::size_t kMaxUnits = 63;
// A query unit for u-umlaut as typed ("ü", "ǚ", "u" and a combining diaeresis): it stands for the
// "v" of a reading and for the "u" that the field's "ü" is folded to.
constexpr char32_t kUmlaut = 0xFC;

// Sections of the key text, in order. The address is searched as a substring only: its dots are
// not pieces to read across.
enum Section { kName, kAddress, kAccount, kNote, kSectionCount };

// Symbol bits: a..z, then 0..9, then one of 26 bits per Han character (its simplified form, by
// code point modulo 26). kFlexible marks a row whose pieces can match beyond a plain substring
// (Han characters or separators in the searched fields).
constexpr int kFirstHanBit = 37;
constexpr std::uint64_t kFlexible = std::uint64_t(1) << 63;

std::uint64_t HanBit(char32_t simplified)
{
    return std::uint64_t(1) << (kFirstHanBit + simplified % 26);
}

std::uint64_t SymbolBit(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return std::uint64_t(1) << (c - 'a');
    if (c >= '0' && c <= '9')
        return std::uint64_t(1) << (26 + (c - '0'));
    return 0;
}

// Byte classes for the substring pre-check: letters and digits each have their own bit (the text
// is case-folded, so upper-case letters never occur), other bytes share the rest.
int ByteClass(unsigned char b)
{
    if (b >= 'a' && b <= 'z')
        return b - 'a';
    if (b >= '0' && b <= '9')
        return 26 + (b - '0');
    if (b < 0x80)
        return 36 + b % 20;
    return 56 + (b & 7);
}

std::uint64_t ByteClasses(const char* text, std::size_t size)
{
    static const auto bits = [] {
        std::array<std::uint64_t, 256> table{};
        for (int b = 0; b < 256; ++b)
            table[std::size_t(b)] = std::uint64_t(1) << ByteClass(static_cast<unsigned char>(b));
        return table;
    }();
    std::uint64_t classes = 0;
    for (std::size_t i = 0; i < size; ++i)
        classes |= bits[static_cast<unsigned char>(text[i])];
    return classes;
}

bool IsLetter(char32_t c)
{
    return c >= 'a' && c <= 'z';
}

// What a typed word may run across without typing it.
bool IsPieceSeparator(char32_t c)
{
    return c == '-' || c == '_' || c == '.' || c == ' ';
}

// Query words are separated by white space; control characters count as such, so a word never
// holds the '\0' that ends each section of the key text.
bool IsSeparator(QChar c)
{
    return c.unicode() < 0x20 || c.isSpace();
}

bool IsCombiningMark(char32_t c)
{
    return c >= 0x300 && c <= 0x36F;
}

// Latin letters with marks: Latin-1, Extended-A and -B (pinyin's ǎ, ǚ), Extended Additional.
bool IsMarkedLatin(char32_t c)
{
    return (c >= 0xC0 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF);
}

// The ASCII letter under the marks of a Latin letter (é: e, ǚ: u), or 0; `umlaut` tells whether
// a diaeresis is among the marks.
char32_t LatinBase(char32_t c, bool* umlaut)
{
    const QString parts = QString(QChar(static_cast<char16_t>(c))).normalized(QString::NormalizationForm_D);
    if (parts.size() < 2 || parts.at(0).unicode() >= 0x80 || !parts.at(0).isLetter())
        return 0;
    *umlaut = parts.contains(QChar(0x308));
    return parts.at(0).unicode();
}

char32_t CodePointAt(const QString& text, int* i)
{
    const QChar c = text.at(*i);
    ++*i;
    if (c.isHighSurrogate() && *i < text.size() && text.at(*i).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at((*i)++));
    return c.unicode();
}

void AppendCodePoint(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

// Compatibility forms (full-width ＤＢ０１), case and the marks on Latin letters folded away, the
// same for the fields and the query.
QString FoldedText(const QString& text)
{
    const QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString out;
    out.reserve(folded.size());
    for (int i = 0; i < folded.size();) {
        const char32_t c = CodePointAt(folded, &i);
        if (IsCombiningMark(c))
            continue;
        bool umlaut = false;
        const char32_t base = IsMarkedLatin(c) ? LatinBase(c, &umlaut) : 0;
        AppendCodePoint(out, base ? base : c);
    }
    return out;
}

// The UTF-8 written by QString::toUtf8 is well formed; `p` points at a lead byte of 0x80 or above.
char32_t DecodeUtf8(const unsigned char*& p)
{
    const unsigned char b = *p++;
    if (b < 0xE0)
        return char32_t(b & 0x1F) << 6 | (*p++ & 0x3F);
    if (b < 0xF0) {
        const char32_t c = char32_t(b & 0x0F) << 12 | char32_t(p[0] & 0x3F) << 6 | (p[1] & 0x3F);
        p += 2;
        return c;
    }
    const char32_t c =
        char32_t(b & 0x07) << 18 | char32_t(p[0] & 0x3F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    p += 3;
    return c;
}

PinyinTable::Readings HanReadings(char32_t c)
{
    return c < kFirstHan ? PinyinTable::Readings() : PinyinTable::Lookup(c);
}

// Calls `visit` with each code point of the name, the account and the note of a key text, '\0'
// included at the end of each; stops when `visit` returns true, and returns whether it did.
template <typename Visit> bool ForEachSearchedChar(const char* text, std::size_t size, Visit visit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + size;
    int section = kName;
    while (p < end) {
        if (section == kAddress) {
            p = static_cast<const unsigned char*>(std::memchr(p, 0, end - p)) + 1;
            ++section;
            continue;
        }
        const char32_t c = *p < 0x80 ? *p++ : DecodeUtf8(p);
        if (c == 0)
            ++section;
        if (visit(c))
            return true;
    }
    return false;
}

// Control characters become blanks: the note may hold line breaks, and '\0' ends each section.
char Blank(char b)
{
    return static_cast<unsigned char>(b) < 0x20 ? ' ' : b;
}

void AppendFolded(std::string& out, const QByteArray& utf8)
{
    for (const char b : utf8)
        out.push_back(Blank(b));
    out.push_back('\0');
}

// Most names, addresses and accounts are ASCII: folded by hand, without a trip through QString.
void AppendFolded(std::string& out, const QString& field)
{
    for (const QChar c : field) {
        if (c.unicode() >= 0x80) {
            AppendFolded(out, FoldedText(field).toUtf8());
            return;
        }
    }
    for (const QChar c : field) {
        const char b = static_cast<char>(c.unicode());
        out.push_back(b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : Blank(b));
    }
    out.push_back('\0');
}

// Whether folding leaves the text as it is but for ASCII case: ASCII, and the Han characters and
// CJK punctuation that have no case and no compatibility form, which is most Chinese names and
// notes. Such a text is folded without a trip through QString.
bool FoldsByCaseOnly(std::string_view utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (end - p < 3 || (*p & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
            return false;
        const char32_t c = char32_t(*p & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        const bool plain =
            (c >= 0x3001 && c <= 0x3035) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
        if (!plain)
            return false;
        p += 3;
    }
    return true;
}

void AppendFolded(std::string& out, std::string_view utf8)
{
    if (!FoldsByCaseOnly(utf8)) {
        AppendFolded(out, FoldedText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toUtf8());
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + utf8.size() + 1);
    char* to = &out[at];
    for (const char b : utf8)
        *to++ = b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : Blank(b);
    *to = '\0';
}

// The four fields, folded, in section order (QString or UTF-8 alike).
template <typename Text>
std::string FoldedSections(const Text& name, const Text& address, const Text& account, const Text& note)
{
    std::string text;
    text.reserve(name.size() + address.size() + account.size() + note.size() + kSectionCount);
    AppendFolded(text, name);
    AppendFolded(text, address);
    AppendFolded(text, account);
    AppendFolded(text, note);
    return text;
}

// A letter of a reading against a typed unit: "v" (u-umlaut) is typed v, u or ü.
bool SameLetter(char32_t typed, char letter)
{
    return typed == char32_t(letter) || (letter == 'v' && (typed == 'u' || typed == kUmlaut));
}

// Whether the first `took` letters of a reading may stand for its character: the whole reading,
// its initial ("z" or "zh" for zhang), or any part of it at the end of the typed word ("caiwub").
// A reading cut short inside a word would let "xiamen" read 晓明 as xia(o) men(g).
bool TypedAs(const char* syllable, std::size_t took, bool wordEnds)
{
    if (syllable[took] == 0 || took == 1 || wordEnds)
        return true;
    return took == 2 && syllable[1] == 'h' &&
           (syllable[0] == 'z' || syllable[0] == 'c' || syllable[0] == 's');
}

} // namespace

FindMatcher::Keys::Keys(const Keys& other)
    : m_text(other.m_size ? new char[other.m_size] : nullptr), m_size(other.m_size), m_bytes(other.m_bytes),
      m_pieces(other.m_pieces), m_starts(other.m_starts)
{
    if (m_size)
        std::memcpy(m_text, other.m_text, m_size);
}

FindMatcher::Keys& FindMatcher::Keys::operator=(const Keys& other)
{
    if (this != &other)
        *this = Keys(other);
    return *this;
}

FindMatcher::Keys::Keys(Keys&& other) noexcept
    : m_text(std::exchange(other.m_text, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_bytes(std::exchange(other.m_bytes, 0)), m_pieces(std::exchange(other.m_pieces, 0)),
      m_starts(std::exchange(other.m_starts, 0))
{
}

FindMatcher::Keys& FindMatcher::Keys::operator=(Keys&& other) noexcept
{
    if (this != &other) {
        delete[] m_text;
        m_text = std::exchange(other.m_text, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_bytes = std::exchange(other.m_bytes, 0);
        m_pieces = std::exchange(other.m_pieces, 0);
        m_starts = std::exchange(other.m_starts, 0);
    }
    return *this;
}

FindMatcher::Keys::~Keys()
{
    delete[] m_text;
}

FindMatcher::Keys FindMatcher::MakeKeys(const QString& name, const QString& address, const QString& account,
                                        const QString& note)
{
    return FromText(FoldedSections(name, address, account, note));
}

FindMatcher::Keys FindMatcher::MakeKeysUtf8(std::string_view name, std::string_view address,
                                            std::string_view account, std::string_view note)
{
    return FromText(FoldedSections(name, address, account, note));
}

FindMatcher::Keys FindMatcher::FromText(const std::string& text)
{
    Keys keys;
    keys.m_size = static_cast<std::uint32_t>(text.size());
    keys.m_text = new char[keys.m_size];
    std::memcpy(keys.m_text, text.data(), keys.m_size);
    keys.m_bytes = ByteClasses(keys.m_text, keys.m_size);
    std::uint64_t pieces = 0;
    std::uint64_t starts = 0;
    ForEachSearchedChar(keys.m_text, keys.m_size, [&](char32_t c) {
        if (const std::uint64_t bit = SymbolBit(c)) {
            pieces |= bit;
            starts |= bit;
        } else if (IsPieceSeparator(c)) {
            pieces |= kFlexible;
        } else if (c >= kFirstHan) {
            const PinyinTable::Readings readings = PinyinTable::Lookup(c);
            pieces |= HanBit(readings.Simplified() ? readings.Simplified() : c);
            if (!readings.isEmpty())
                pieces |= kFlexible;
            for (int r = 0; r < readings.size(); ++r) {
                const char* syllable = PinyinTable::Syllable(readings[r]);
                starts |= SymbolBit(static_cast<unsigned char>(syllable[0]));
                for (const char* s = syllable; *s; ++s)
                    pieces |= SymbolBit(static_cast<unsigned char>(*s)) | (*s == 'v' ? SymbolBit('u') : 0);
            }
        }
        return false;
    });
    keys.m_pieces = pieces;
    keys.m_starts = starts;
    return keys;
}

FindMatcher::FindMatcher(const QString& query)
{
    const QString folded = query.normalized(QString::NormalizationForm_KC).toCaseFolded();
    const int n = folded.size();
    for (int i = 0; i < n;) {
        while (i < n && IsSeparator(folded.at(i)))
            ++i;
        const int start = i;
        while (i < n && !IsSeparator(folded.at(i)))
            ++i;
        if (i == start)
            break;

        // The substring text is folded as the fields are; the units keep what the folding loses:
        // a typed u-umlaut, and the simplified form of a Han character.
        QString text;
        Word word;
        for (int k = start; k < i;) {
            char32_t c = CodePointAt(folded, &k);
            char32_t unit = c;
            if (IsCombiningMark(c)) {
                if (c == 0x308 && !word.units.empty() && word.units.back() == 'u')
                    word.units.back() = kUmlaut;
                continue;
            }
            if (IsMarkedLatin(c)) {
                bool umlaut = false;
                if (const char32_t base = LatinBase(c, &umlaut)) {
                    c = base;
                    unit = base == 'u' && umlaut ? kUmlaut : base;
                }
            } else if (c == 0x2019) { // a typographic apostrophe, as some input methods write it
                c = unit = '\'';
            } else if (c >= kFirstHan) {
                unit = PinyinTable::Fold(c);
            }
            AppendCodePoint(text, c);
            if (unit == '\'' && word.units.empty())
                continue; // nothing before it to break from
            word.units.push_back(unit);
        }
        word.text = text.toStdString();
        word.bytes = ByteClasses(word.text.data(), word.text.size());
        word.breaks = word.tones = word.need = word.start = 0;
        if (word.units.size() > kMaxUnits)
            word.units.clear();
        for (std::size_t k = 0; k < word.units.size(); ++k) {
            const char32_t u = word.units[k];
            const std::uint64_t bit = std::uint64_t(1) << k;
            const bool afterLetter = k > 0 && (IsLetter(word.units[k - 1]) || word.units[k - 1] == kUmlaut);
            if (u == '\'')
                word.breaks |= bit;
            else if (u >= '1' && u <= '5' && afterLetter)
                word.tones |= bit; // may also be typed as itself: "web2"
            else
                word.need |= u >= kFirstHan ? HanBit(u) : SymbolBit(u);
        }
        if (!word.units.empty())
            word.start = SymbolBit(word.units.front());
        m_words.push_back(std::move(word));
    }
}

bool FindMatcher::Matches(const Keys& keys) const
{
    for (const Word& word : m_words) {
        if (!MatchesWord(word, keys))
            return false;
    }
    return true;
}

bool FindMatcher::Matches(const Keys& keys, const Keys* const* also, std::size_t alsoCount) const
{
    for (const Word& word : m_words) {
        bool found = MatchesWord(word, keys);
        for (std::size_t i = 0; !found && i < alsoCount; ++i)
            found = MatchesWord(word, *also[i]);
        if (!found)
            return false;
    }
    return true;
}

bool FindMatcher::MatchesWord(const Word& word, const Keys& keys)
{
    const std::string_view text(keys.m_text, keys.m_size);
    if ((word.bytes & ~keys.m_bytes) == 0 && text.find(word.text) != std::string_view::npos)
        return true;
    if (word.units.empty() || (word.need & ~keys.m_pieces) != 0 || (word.start & ~keys.m_starts) != 0)
        return false;
    // Without Han characters or separators the pieces are the plain text, already searched.
    if (!(keys.m_pieces & kFlexible) && !(word.breaks | word.tones))
        return false;
    return MatchesPieces(word, keys);
}

// Walks the name, the account and the note once. `reach` holds a bit for every count of query
// units that the pieces up to the previous one can have consumed; every piece may also start a
// match (bit 0). A Han character consumes itself or one of its readings as TypedAs allows, any
// other piece itself; a separator may also be passed over. Apostrophes and tone numbers are
// consumed only between pieces, a tone number only after a whole reading.
bool FindMatcher::MatchesPieces(const Word& word, const Keys& keys)
{
    const char32_t* units = word.units.data();
    const std::size_t count = word.units.size();
    const std::uint64_t done = std::uint64_t(1) << count;
    std::uint64_t reach = 0;
    // One piece, with its neighbours in the same field (0 at either end), which may fix its reading.
    auto step = [&](char32_t c, const PinyinTable::Readings& readings, char32_t same, char32_t before,
                    char32_t after) {
        // Inside a listed word only its reading; between two listed words (银行长沙: 行长, 长沙)
        // the readings of both.
        int inWord[2] = {-1, -1};
        int inWords = 0;
        if (readings.size() > 1) {
            for (const int reading :
                 {PinyinTable::ReadingAfter(before, same), PinyinTable::ReadingBefore(same, after)}) {
                if (reading >= 0 && (inWords == 0 || inWord[0] != reading))
                    inWord[inWords++] = reading;
            }
        }
        const int readingCount = inWords ? inWords : readings.size();
        std::uint64_t next = IsPieceSeparator(c) ? reach : 0;
        std::uint64_t whole = 0; // reached by consuming a whole reading
        for (std::uint64_t from = reach | 1; from; from &= from - 1) {
            const std::size_t at = qCountTrailingZeroBits(from);
            if (units[at] == same || (units[at] == kUmlaut && c == 'u'))
                next |= std::uint64_t(2) << at;
            for (int r = 0; r < readingCount; ++r) {
                const char* syllable = PinyinTable::Syllable(inWords ? inWord[r] : readings[r]);
                std::size_t k = 0;
                for (; at + k < count && syllable[k]; ++k) {
                    if (!SameLetter(units[at + k], syllable[k]))
                        break;
                    if (TypedAs(syllable, k + 1, at + k + 1 == count))
                        next |= std::uint64_t(2) << (at + k);
                }
                if (k > 0 && syllable[k] == 0)
                    whole |= std::uint64_t(1) << (at + k);
            }
        }
        // Between this piece and the next: apostrophes, and tone numbers after a whole reading.
        for (;;) {
            const std::uint64_t more = ((next & word.breaks) | (whole & word.tones)) << 1;
            if (!(more & ~next))
                break;
            next |= more;
        }
        reach = next;
        return (next & done) != 0;
    };
    // Each piece is taken one character late, when the next is known.
    char32_t current = 0;
    PinyinTable::Readings currentReadings;
    char32_t currentSame = 0;
    char32_t previousSame = 0;
    return ForEachSearchedChar(keys.m_text, keys.m_size, [&](char32_t c) {
        const PinyinTable::Readings readings = HanReadings(c);
        const char32_t same = readings.Simplified() ? readings.Simplified() : c;
        if (current != 0 && step(current, currentReadings, currentSame, previousSame, same))
            return true;
        previousSame = currentSame;
        current = c;
        currentReadings = readings;
        currentSame = same;
        if (c == 0) { // a match never runs from one field into the next
            reach = 0;
            previousSame = currentSame = 0;
        }
        return false;
    });
}
