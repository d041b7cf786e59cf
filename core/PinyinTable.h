// PinyinTable: the toneless Mandarin readings of Han characters, and the simplified form of
// traditional ones, from the Unicode Han database. The data is generated at build time
// (tools/pinyin/gen_pinyin.py, with tools/pinyin/additions.txt); this class only reads it.
#pragma once

#include <QStringList>

#include <cstddef>
#include <cstdint>

class PinyinTable
{
public:
    // The distinct readings of one code point as syllable numbers (see Syllable), in ascending
    // order; a character with several readings lists each of them. A traditional character also
    // has the readings of its simplified form.
    class Readings
    {
    public:
        int size() const { return m_count; }
        bool isEmpty() const { return m_count == 0; }
        int operator[](int i) const { return m_list ? m_list[i] : m_single; }
        // The simplified form of a traditional character (慶: 庆), else 0.
        char32_t Simplified() const { return m_simplified; }

    private:
        friend class PinyinTable;
        const std::uint16_t* m_list = nullptr;
        char32_t m_simplified = 0;
        std::uint16_t m_single = 0;
        std::uint8_t m_count = 0;
    };

    // Empty for anything that is not a Han character with a Mandarin reading.
    static Readings Lookup(char32_t codePoint);
    // The simplified form of a traditional character, else the code point itself: 慶 and 庆 both
    // fold to 庆.
    static char32_t Fold(char32_t codePoint);
    // The readings as text: "zhong", "chong"; u-umlaut is written "v" ("lv"), as pinyin keyboards
    // type it.
    static QStringList ReadingTexts(char32_t codePoint);

    // A character's one reading in a listed two-character word (tools/pinyin/words.txt: 银行 is
    // yin hang, never yin xing), as a syllable number; -1 when the pair is not listed. Both
    // characters in their simplified form.
    static int ReadingBefore(char32_t codePoint, char32_t next);
    static int ReadingAfter(char32_t previous, char32_t codePoint);

    static int SyllableCount() { return kSyllableCount; }
    // A syllable in lower-case ASCII, at most kSyllableSize - 1 letters, null-terminated.
    static const char* Syllable(int number) { return kSyllables[number]; }

    static constexpr int kSyllableSize = 8;
    static constexpr int kBlockShift = 6;

    struct Word {
        char32_t first;
        char32_t second;
        std::uint16_t firstReading;
        std::uint16_t secondReading;
    };

private:
    static const Word* FindWord(char32_t first, char32_t second);

    // Defined in the generated PinyinData.cpp.
    static const int kSyllableCount;
    static const char kSyllables[][kSyllableSize];
    static const int kBlockCount;
    static const std::uint16_t kBlockIndex[];
    static const std::uint16_t kBlocks[][std::size_t(1) << kBlockShift];
    static const std::uint16_t kMultiReadings[];
    static const int kWordCount;
    static const Word kWords[]; // sorted by first, then second
};
