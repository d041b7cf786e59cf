// FindMatcher: the find bar's rule for which computers a query shows.
//
// A query is split on white space; every word must match the computer somewhere. Field and query
// are folded alike first: compatibility forms (full-width letters and digits), case, and the marks
// on Latin letters (tone marks: "chóng" is "chong"; "ü" is "u"). A word matches
// - as a substring of the name, the address as the list shows it, the account or the note;
// - or, in the name, the account or the note, against the run of the field's pieces read one after
//   the other: a letter, a digit or another sign as itself, and a Han character as itself (a
//   traditional and a simplified form are the same character) or as one of its readings: whole,
//   by its initial ("z" or "zh" for zhang: people type zh, ch and sh either way), or cut short at
//   the end of the word ("caiwub", "shangha"). The pieces may lie across the boundary of a script
//   and across "-", "_", "." and blanks, so "shcwb" finds 上海-财务部-DB01, "oafwq" OA服务器 and
//   "cqdb01" 重庆DB01.
//   u-umlaut is "v" as pinyin keyboards type it, "u" and "ü" too. An apostrophe ("xi'an") marks a
//   syllable break that the match must respect: it falls between two characters, so "xi'an" finds
//   西安 but not 县. A tone number after a syllable ("chong2qing4") ends a whole reading.
//
// Keys are built once per row and hold one small heap block; matching allocates nothing.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FindMatcher
{
public:
    class Keys
    {
    public:
        Keys() = default;
        Keys(const Keys& other);
        Keys& operator=(const Keys& other);
        Keys(Keys&& other) noexcept;
        Keys& operator=(Keys&& other) noexcept;
        ~Keys();

        // What the keys hold in memory: the object and its text block (not the allocator's own
        // overhead).
        std::size_t MemoryBytes() const { return sizeof(Keys) + m_size; }

    private:
        friend class FindMatcher;
        // Folded UTF-8 of name, address, account and note, each followed by '\0'; control
        // characters are blanks.
        char* m_text = nullptr;
        std::uint32_t m_size = 0;
        // One bit per byte class present in the text (see the .cpp): a word with a byte class the
        // row lacks cannot be a substring of it.
        std::uint64_t m_bytes = 0;
        // Symbol bits (see the .cpp) of what the pieces of the name, the account and the note can
        // stand for: every letter and digit of the text and of the readings of its Han characters,
        // and the Han characters themselves.
        std::uint64_t m_pieces = 0;
        // The same for where a word can start: the text's letters and digits, and the first
        // letters of the readings.
        std::uint64_t m_starts = 0;
    };

    // `address` is the address as the list shows it ("10.0.5.3", "10.0.5.3:3390"), so that what
    // is found is what is seen.
    static Keys MakeKeys(const QString& name, const QString& address, const QString& account,
                         const QString& note);
    // The same from UTF-8 texts, as the list model keeps them; malformed bytes count as U+FFFD.
    static Keys MakeKeysUtf8(std::string_view name, std::string_view address, std::string_view account,
                             std::string_view note);

    explicit FindMatcher(const QString& query);

    // No words: everything matches.
    bool IsEmpty() const { return m_words.empty(); }
    bool Matches(const Keys& keys) const;
    // The same, where each word may also match one of the other keys (the names of the groups a
    // computer is in).
    bool Matches(const Keys& keys, const Keys* const* also, std::size_t alsoCount) const;

private:
    struct Word {
        std::string text;     // folded UTF-8, for the substring test
        std::uint64_t bytes;  // byte classes of text
        std::u32string units; // for the pieces: folded code points, Han ones simplified; empty if too long
        std::uint64_t breaks; // bit n: units[n] is an apostrophe
        std::uint64_t tones;  // bit n: units[n] is a digit that may be a tone number
        std::uint64_t need;   // symbol bits every match needs
        std::uint64_t start;  // symbol bit of the first unit, or 0 when it says nothing
    };

    static Keys FromText(const std::string& text);
    static bool MatchesWord(const Word& word, const Keys& keys);
    static bool MatchesPieces(const Word& word, const Keys& keys);

    std::vector<Word> m_words;
};
