#!/usr/bin/env python3
"""Writes the pinyin data of PinyinTable (core/PinyinTable.h) from the Unihan database.

Reads Unihan_Readings.txt.bz2 and Unihan_Variants.txt.bz2 (Debian package unicode-data,
/usr/share/unicode/), takes the Mandarin readings of the chosen fields, adds the readings of
additions.txt, removes the tones and writes one C++ source with:

- the sorted list of distinct toneless syllables ("a" ... "zuo", u-umlaut written "v": "lv");
- for each code point, the set of its distinct syllables and the simplified character it is
  folded to, through a two-level table: an index of blocks of 2**BLOCK_SHIFT code points, and one
  array of entries per block that holds at least one reading. An entry is 0 (no reading),
  1 + a syllable index (one reading, not folded), or 0x8000 + the offset of a list in the pool:
  a header (count of syllables, FOLD_FLAG when two words of the folded code point follow), then
  the syllable indices.

A list of two-character words (words.txt) gives the one reading each character has inside that
word; the matcher reads such a pair only so. It is written sorted by the two code points.

Traditional characters fold to their simplified form (kSimplifiedVariant; kTraditionalVariant for
a traditional character that lacks the first field), so that 重慶 and 重庆 find each other, and a
traditional character also takes the readings of its simplified form. A character that is its own
simplified variant as well (乾 beside 干) is not folded.

Usage: gen_pinyin.py READINGS.bz2 VARIANTS.bz2 ADDITIONS.txt WORDS.txt OUTPUT.cpp [--fields ...]
"""

import argparse
import bz2
import os
import sys
import unicodedata

BLOCK_SHIFT = 6
MULTI_FLAG = 0x8000
FOLD_FLAG = 0x100


def toneless(reading):
    """'zhāng' -> 'zhang', 'lǜ' -> 'lv', 'ê̄' -> 'e', 'ḿ' -> 'm'."""
    out = []
    for c in unicodedata.normalize("NFD", reading.strip().lower()):
        if c == "\u0308" and out and out[-1] == "u":
            out[-1] = "v"
        elif unicodedata.combining(c):
            continue
        else:
            out.append(c)
    text = "".join(out)
    if not text.isascii() or not text.isalpha():
        raise ValueError("unexpected reading %r" % reading)
    return text


def field_readings(value):
    """The readings of one field value.

    kMandarin: 'zhǎng' or two readings separated by a blank.
    kXHC1983, kTGHZ2013: '0121.040:cháng 1456.020:zhǎng'.
    """
    for entry in value.split():
        readings = entry.split(":", 1)[1] if ":" in entry else entry
        for reading in readings.split(","):
            if reading:
                yield reading


def unihan_lines(path, fields):
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] in fields:
                yield int(parts[0][2:], 16), parts[1], parts[2]


def add_reading(readings, code_point, reading):
    syllables = readings.setdefault(code_point, [])
    s = toneless(reading)
    if s not in syllables:
        syllables.append(s)


def read_readings(path, fields):
    readings = {}
    for code_point, _, value in unihan_lines(path, fields):
        for reading in field_readings(value):
            add_reading(readings, code_point, reading)
    return readings


def read_additions(path, readings):
    count = 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            if len(words) < 2 or len(words[0]) != 1:
                raise ValueError("%s:%d: expected a character and its readings" % (path, number))
            for reading in words[1].split(","):
                add_reading(readings, ord(words[0]), reading)
                count += 1
    return count


def read_words(path, readings):
    """(first, second, reading of first, reading of second) for each listed word."""
    words = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 3 or len(parts[0]) != 2:
                raise ValueError("%s:%d: expected a two-character word and two readings" % (path, number))
            pair = (ord(parts[0][0]), ord(parts[0][1]))
            syllables = (toneless(parts[1]), toneless(parts[2]))
            for code_point, s in zip(pair, syllables):
                if s not in readings.get(code_point, []):
                    raise ValueError("%s:%d: %s has no reading %s" % (path, number, chr(code_point), s))
            if pair in words:
                raise ValueError("%s:%d: %s listed twice" % (path, number, parts[0]))
            words[pair] = syllables
    return words


def code_points(value):
    # 'U+5E86' or 'U+5E86<kMatthews' (a source after '<')
    return [int(v.split("<")[0][2:], 16) for v in value.split()]


def read_folds(path):
    """Traditional code point -> the simplified one it is folded to."""
    simplified = {}
    traditional = {}
    for code_point, field, value in unihan_lines(path, {"kSimplifiedVariant", "kTraditionalVariant"}):
        (simplified if field == "kSimplifiedVariant" else traditional)[code_point] = code_points(value)
    folds = {}
    for code_point, targets in simplified.items():
        if code_point not in targets:
            folds[code_point] = targets[0]
    for code_point, sources in traditional.items():
        for source in sources:
            if source != code_point and source not in simplified and source not in traditional:
                folds.setdefault(source, code_point)
    # A chain ends at a character that is not folded itself.
    for code_point in folds:
        seen = {code_point}
        target = folds[code_point]
        while target in folds and folds[target] not in seen:
            seen.add(target)
            target = folds[target]
        folds[code_point] = target
    return folds


def build(readings, folds):
    # A traditional character takes the readings of its simplified form as well; folded
    # characters without any reading still fold.
    merged = {cp: list(v) for cp, v in readings.items()}
    for code_point, target in folds.items():
        syllables = merged.setdefault(code_point, [])
        for s in readings.get(target, []):
            if s not in syllables:
                syllables.append(s)
    folds = {cp: t for cp, t in folds.items() if merged.get(cp) and readings.get(t)}
    merged = {cp: v for cp, v in merged.items() if v}

    syllables = sorted({s for v in merged.values() for s in v})
    index = {s: i for i, s in enumerate(syllables)}
    pool = []
    entries = {}
    for code_point in sorted(merged):
        ids = sorted(index[s] for s in merged[code_point])
        fold = folds.get(code_point)
        if len(ids) == 1 and fold is None:
            entries[code_point] = 1 + ids[0]
            continue
        entries[code_point] = MULTI_FLAG | len(pool)
        if fold is None:
            pool.append(len(ids))
        else:
            pool.extend([len(ids) | FOLD_FLAG, fold >> 16, fold & 0xFFFF])
        pool.extend(ids)
    if len(pool) >= MULTI_FLAG or len(syllables) >= MULTI_FLAG - 1:
        raise ValueError("pinyin pool too large for 16-bit entries")

    block_size = 1 << BLOCK_SHIFT
    block_count = (max(entries) >> BLOCK_SHIFT) + 1
    block_index = [0] * block_count  # 0: empty block; else 1 + position in the block list
    blocks = []
    for block in range(block_count):
        base = block << BLOCK_SHIFT
        values = [entries.get(base + i, 0) for i in range(block_size)]
        if any(values):
            blocks.append(values)
            block_index[block] = len(blocks)
    return syllables, index, block_index, blocks, pool, len(merged), len(folds)


def wrap(values, per_line=16, indent="    "):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(str(v) for v in values[i : i + per_line]) + ",")
    return "\n".join(lines)


def write_source(path, sources, fields, syllables, block_index, blocks, pool, words):
    max_length = max(len(s) for s in syllables)
    out = []
    out.append("// Generated by tools/pinyin/gen_pinyin.py from %s (fields %s). Do not edit."
               % (", ".join(sources), ", ".join(fields)))
    out.append('#include "core/PinyinTable.h"')
    out.append("")
    out.append("static_assert(PinyinTable::kSyllableSize > %d, \"longest syllable\");" % max_length)
    out.append("static_assert(PinyinTable::kBlockShift == %d, \"block size\");" % BLOCK_SHIFT)
    out.append("")
    out.append("const int PinyinTable::kSyllableCount = %d;" % len(syllables))
    out.append("const char PinyinTable::kSyllables[][PinyinTable::kSyllableSize] = {")
    for i in range(0, len(syllables), 12):
        out.append("    " + " ".join('"%s",' % s for s in syllables[i : i + 12]))
    out.append("};")
    out.append("")
    out.append("const int PinyinTable::kBlockCount = %d;" % len(block_index))
    out.append("const std::uint16_t PinyinTable::kBlockIndex[] = {")
    out.append(wrap(block_index, 20))
    out.append("};")
    out.append("")
    out.append("const std::uint16_t PinyinTable::kBlocks[][std::size_t(1) << PinyinTable::kBlockShift] = {")
    for values in blocks:
        out.append("    {")
        out.append(wrap(values, 16, "        "))
        out.append("    },")
    out.append("};")
    out.append("")
    out.append("const std::uint16_t PinyinTable::kMultiReadings[] = {")
    out.append(wrap(pool, 20))
    out.append("};")
    out.append("")
    out.append("const int PinyinTable::kWordCount = %d;" % len(words))
    out.append("const PinyinTable::Word PinyinTable::kWords[] = {")
    for first, second, a, b in words:
        out.append("    {0x%X, 0x%X, %d, %d}, // %s%s" % (first, second, a, b, chr(first), chr(second)))
    out.append("};")
    out.append("")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("readings", help="Unihan_Readings.txt.bz2")
    parser.add_argument("variants", help="Unihan_Variants.txt.bz2")
    parser.add_argument("additions", help="additions.txt: readings the data lacks")
    parser.add_argument("words", help="words.txt: the one reading of characters in listed words")
    parser.add_argument("output", help="the C++ source to write")
    # kHanyuPinyin is left out on purpose: it holds many obsolete readings (家 gū, 圳 chóu) that
    # show rows nobody asked for.
    parser.add_argument("--fields", default="kMandarin,kXHC1983,kTGHZ2013",
                        help="comma-separated Unihan fields to read (default: %(default)s)")
    args = parser.parse_args()
    fields = [f for f in args.fields.split(",") if f]
    readings = read_readings(args.readings, set(fields))
    if not readings:
        sys.exit("gen_pinyin: no readings of %s in %s" % (", ".join(fields), args.readings))
    added = read_additions(args.additions, readings)
    folds = read_folds(args.variants)
    words = read_words(args.words, readings)
    syllables, index, block_index, blocks, pool, count, folded = build(readings, folds)
    word_rows = sorted((a, b, index[sa], index[sb]) for (a, b), (sa, sb) in words.items())
    sources = [os.path.basename(p) for p in (args.readings, args.variants, args.additions, args.words)]
    write_source(args.output, sources, fields, syllables, block_index, blocks, pool, word_rows)
    print("gen_pinyin: %d code points (%d folded to simplified), %d added readings, %d words, "
          "%d syllables, %d blocks, %d pool entries"
          % (count, folded, added, len(word_rows), len(syllables), len(blocks), len(pool)))


if __name__ == "__main__":
    main()
