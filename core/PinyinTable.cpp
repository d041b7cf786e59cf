#include "core/PinyinTable.h"

#include <algorithm>

namespace
{
// An entry of a block: 0 is no reading, below kMulti one syllable (number + 1), from kMulti on the
// offset of a list in kMultiReadings: a header (the count of syllables, kFolded when the two words
// of the simplified form follow), then the syllable numbers.
constexpr std::uint16_t kMulti = 0x8000;
constexpr std::uint16_t kFolded = 0x100;
} // namespace

PinyinTable::Readings PinyinTable::Lookup(char32_t codePoint)
{
    Readings readings;
    const std::size_t block = codePoint >> kBlockShift;
    if (block >= static_cast<std::size_t>(kBlockCount) || kBlockIndex[block] == 0)
        return readings;
    const std::uint16_t entry = kBlocks[kBlockIndex[block] - 1][codePoint & ((1u << kBlockShift) - 1)];
    if (entry == 0)
        return readings;
    if (entry < kMulti) {
        readings.m_single = entry - 1;
        readings.m_count = 1;
    } else {
        const std::uint16_t* list = kMultiReadings + (entry - kMulti);
        readings.m_count = static_cast<std::uint8_t>(list[0]);
        if (list[0] & kFolded) {
            readings.m_simplified = char32_t(list[1]) << 16 | list[2];
            list += 2;
        }
        readings.m_list = list + 1;
    }
    return readings;
}

char32_t PinyinTable::Fold(char32_t codePoint)
{
    const char32_t simplified = Lookup(codePoint).Simplified();
    return simplified ? simplified : codePoint;
}

QStringList PinyinTable::ReadingTexts(char32_t codePoint)
{
    QStringList texts;
    const Readings readings = Lookup(codePoint);
    for (int i = 0; i < readings.size(); ++i)
        texts.append(QLatin1String(Syllable(readings[i])));
    return texts;
}

const PinyinTable::Word* PinyinTable::FindWord(char32_t first, char32_t second)
{
    const Word* end = kWords + kWordCount;
    const Word* word =
        std::lower_bound(kWords, end, Word{first, second, 0, 0}, [](const Word& a, const Word& b) {
            return a.first != b.first ? a.first < b.first : a.second < b.second;
        });
    return word != end && word->first == first && word->second == second ? word : nullptr;
}

int PinyinTable::ReadingBefore(char32_t codePoint, char32_t next)
{
    const Word* word = FindWord(codePoint, next);
    return word ? word->firstReading : -1;
}

int PinyinTable::ReadingAfter(char32_t previous, char32_t codePoint)
{
    const Word* word = FindWord(previous, codePoint);
    return word ? word->secondReading : -1;
}
