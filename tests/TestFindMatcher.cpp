/*
 * Checks a matcher that is built once from a query and then tested against keys made beforehand
 * from a computer's name, address, account and note, and optionally from its groups' keys. The
 * data-driven rows cover case-blind substrings, queries of several words that must each match,
 * pinyin initials and syllables for Chinese text, and folding of full-width forms, tone marks,
 * apostrophes and traditional characters. They also cover the single reading a character has
 * inside a listed word. Each row is run through both key builders, from QString and from UTF-8
 * std::string, so the two must agree. Separate slots cover blank queries, broken UTF-8, group
 * names, and keys kept through copy and move.
 */
#include "core/FindMatcher.h"
#include "core/PinyinTable.h"

#include <QTest>

#include <utility>

// QTest pairs each _data slot with the slot of the same name and runs that slot once per row it
// adds.
class TestFindMatcher : public QObject
{
    Q_OBJECT
private slots:
    void readings_data();
    void readings();
    void matches_data();
    void matches();
    void malformedUtf8();
    void emptyQuery();
    void wordsMayMatchGroupNames();
    void keysSurviveCopyAndMove();
};

void TestFindMatcher::readings_data()
{
    // Readings are expected in alphabetical order, and only the ones in current use; code points
    // with no reading give an empty list rather than an error.
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<QStringList>("readings");
    QTest::newRow("one reading") << uint(0x5F20) << QStringList{"zhang"};                        // 张
    QTest::newRow("several, sorted") << uint(0x91CD) << QStringList{"chong", "zhong"};           // 重
    QTest::newRow("simplified second reading") << uint(0x957F) << QStringList{"chang", "zhang"}; // 长
    QTest::newRow("u-umlaut as v") << uint(0x5415) << QStringList{"lv"};                         // 吕
    QTest::newRow("no obsolete reading") << uint(0x5BB6) << QStringList{"jia", "jie"}; // 家, not gu
    QTest::newRow("added reading") << uint(0x4E50) << QStringList{"lao", "le", "yue"}; // 乐
    QTest::newRow("traditional, with its simplified readings")
        << uint(0x9577) << QStringList{"chang", "zhang"}; // 長
    QTest::newRow("extension A") << uint(0x3400) << QStringList{"qiu"};
    // 0x20000 lies above U+FFFF, so the table must be keyed by full code points and not by single
    // UTF-16 units.
    QTest::newRow("extension B") << uint(0x20000) << QStringList{"he"};
    QTest::newRow("latin letter") << uint('a') << QStringList{};
    QTest::newRow("kana") << uint(0x3042) << QStringList{};
    // U+10FFFF is the last code point, so a lookup at the top of the range must still come back
    // empty.
    QTest::newRow("beyond every block") << uint(0x10FFFF) << QStringList{};
}

void TestFindMatcher::readings()
{
    QFETCH(uint, codePoint);
    QFETCH(QStringList, readings);
    // Lookup and ReadingTexts must report the same number of readings for each code point, so both
    // accessors must describe the same entries.
    QCOMPARE(PinyinTable::ReadingTexts(codePoint), readings);
    QCOMPARE(PinyinTable::Lookup(codePoint).size(), readings.size());
}

void TestFindMatcher::matches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("match");

    const QString cwb = QStringLiteral("财务部服务器");
    const QString ip = QStringLiteral("10.0.5.3");
    // The query arrives as UTF-8 bytes and is converted here, because several queries hold
    // non-ASCII text such as full-width letters or U+3000; the other columns are already QString.
    auto row = [](const char* tag, const QString& name, const QString& address, const QString& account,
                  const QString& note, const char* query, bool match) {
        QTest::newRow(tag) << name << address << account << note << QString::fromUtf8(query) << match;
    };

    // Substrings, ignoring case, in every field.
    row("name substring", "srv-web-00012", ip, "", "", "web", true);
    row("query upper case", "srv-web-00012", ip, "", "", "SRV-W", true);
    row("text upper case", "SRV-WEB", ip, "", "", "srv-web", true);
    row("non-ASCII case", QStringLiteral("ÄRZTE-PC"), ip, "", "", "ärzte", true);
    row("no match", "srv-web-00012", ip, "admin", "", "mail", false);
    row("address prefix", "db", ip, "", "", "10.0", true);
    // The address is searched together with its port, so a substring may cross the colon, and the
    // port alone also matches.
    row("address with its port", "db", "10.0.5.3:3390", "", "", "5.3:3390", true);
    row("port alone", "db", "10.0.5.3:3390", "", "", "3390", true);
    row("account", "db", ip, "CORP\\zhangwei", "", "corp\\zh", true);
    row("note", "db", ip, "", "Patch window: Sunday", "sunday", true);
    row("note across a line break", "db", ip, "", "line one\r\nline two", "two", true);
    // Fields are searched apart: "web" is in the name and "db" in the account, yet "webdb" fails
    // because no single field holds it.
    row("never across fields", "web", ip, "db", "", "webdb", false);
    row("Chinese substring", cwb, ip, "", "", "服务", true);
    row("Chinese not there", cwb, ip, "", "", "人事", false);

    // Several words: each must match, anywhere.
    row("account and address", "db", ip, "CORP\\zhangwei", "", "zhang 10.0", true);
    row("one word fails", "db", ip, "CORP\\zhangwei", "", "zhang 10.1", false);
    // Words are matched on their own, each against any field: "cwb" by pinyin in the name, "5.3"
    // as a substring of the address.
    row("pinyin and address", cwb, ip, "", "", "cwb 5.3", true);
    row("ideographic space splits", cwb, ip, "", "", "cwb\u3000fwq", true);
    // Leading, trailing and repeated blanks, tabs included, leave only the two words.
    row("tab and spaces split", cwb, ip, "", "", "  cwb \t fwq ", true);

    // Pinyin in the name.
    row("initials", cwb, ip, "", "", "cwb", true);
    row("initials upper case", cwb, ip, "", "", "CWB", true);
    row("initials from the middle", cwb, ip, "", "", "fwq", true);
    row("initials of the whole run", cwb, ip, "", "", "cwbfwq", true);
    row("full pinyin", QStringLiteral("财务部"), ip, "", "", "caiwu", true);
    // A full syllable may be followed by the start of the next one: cai + wu + b, where b begins
    // bu.
    row("full pinyin ending inside a syllable", QStringLiteral("财务部"), ip, "", "", "caiwub", true);
    row("full pinyin, one letter short", QStringLiteral("财务部"), ip, "", "", "caiw", true);
    row("full then initials", QStringLiteral("财务部"), ip, "", "", "caiwb", true);
    row("character and pinyin", QStringLiteral("财务部"), ip, "", "", "财wu", true);
    // In the middle of a word each character must be given by its initial or by its whole reading;
    // only the last one typed may stop early. "ca" is neither c nor cai, so "cawb" fails.
    row("reading cut short inside the word", QStringLiteral("财务部"), ip, "", "", "cawb", false);
    row("xia(o) mi(ng) is cut short inside", "db", ip, "", QStringLiteral("联系人：曾晓明"), "xiami", false);
    // zh, ch and sh each count as one initial: sh(ang) h(ai) ch(ang) s(ha).
    row("zh, ch, sh as initials", QStringLiteral("上海长沙"), ip, "", "", "shhchs", true);
    row("wrong initial", cwb, ip, "", "", "cwx", false);
    // Characters must be taken in a row: skipping 务 breaks the match.
    row("skips a character", cwb, ip, "", "", "cbf", false);
    // The run 财务 has two characters, so three initials cannot fit in it.
    row("longer than the run", QStringLiteral("财务"), ip, "", "", "cwb", false);
    row("across a hyphen", QStringLiteral("财务-部"), ip, "", "", "cwb", true);
    // A match may start inside the name after Latin text, and hyphens between characters are
    // passed over.
    row("run after Latin text", QStringLiteral("PC-财务部-01"), ip, "", "", "wb", true);
    row("zh as z", QStringLiteral("张伟电脑"), ip, "", "", "zw", true);
    // For a zh- reading, z alone and zh are both accepted as the initial.
    row("zh as zh", QStringLiteral("张伟电脑"), ip, "", "", "zhw", true);
    row("zh full", QStringLiteral("张伟电脑"), ip, "", "", "zhangweidn", true);
    row("v for u-umlaut", QStringLiteral("吕工"), ip, "", "", "lvg", true);
    row("u for u-umlaut", QStringLiteral("吕工"), ip, "", "", "lug", true);
    // ü may be typed as v, as u or as ü itself.
    row("typed u-umlaut", QStringLiteral("吕工"), ip, "", "", "lüg", true);
    row("apostrophe between syllables", QStringLiteral("西安机房"), ip, "", "", "xi'an", true);
    row("pinyin in the note", "db", ip, "", QStringLiteral("联系人：李工"), "lg", true);
    row("pinyin in the account", "db", ip, QStringLiteral("管理员"), "", "gly", true);
    // Only characters with readings get pinyin; the Latin letter z does not stand for zh.
    row("no pinyin in Latin text", "zw-host", ip, "", "", "zhw", false);

    // A word runs across scripts and separators, never across fields or into the address.
    row("across separators", QStringLiteral("上海-财务部-DB01"), ip, "", "", "shcwb", true);
    // One word runs on through separators and from the characters' initials into Latin letters and
    // digits, all within the name.
    row("across separators into digits", QStringLiteral("上海-财务部-DB01"), ip, "", "", "cwbdb01", true);
    row("letters then pinyin", QStringLiteral("OA服务器"), ip, "", "", "oafwq", true);
    row("pinyin then letters and digits", QStringLiteral("重庆DB01"), ip, "", "", "cqdb01", true);
    row("full pinyin then letters", QStringLiteral("ERP测试库"), ip, "", "", "erpceshik", true);
    row("Latin across _ . and blank", "srv_web.01 a", ip, "", "", "srvweb01a", true);
    // Pieces must follow the order they have in the field.
    row("pieces in order only", QStringLiteral("重庆DB01"), ip, "", "", "dbcq", false);
    row("pieces not across fields", QStringLiteral("重庆"), ip, "", QStringLiteral("DB01"), "cqdb", false);
    // Separators are passed over in other fields but not in the address, so "1005" does not match
    // 10.0.5.3.
    row("address dots are not crossed", "db", ip, "", "", "1005", false);

    // Folding of the query and of the fields.
    row("full-width query", QStringLiteral("财务部"), ip, "", "", "ｃｗｂ", true);
    // Full-width letters and digits are folded to ASCII in the fields as well as in the query.
    row("full-width field", QStringLiteral("上海ＤＢ０１"), ip, "", "", "db01", true);
    row("full-width field, pinyin", QStringLiteral("上海ＤＢ０１"), ip, "", "", "shdb01", true);
    row("tone marks", QStringLiteral("重庆机房"), ip, "", "", "chóngqìng", true);
    // A tone digit is taken only at the end of a syllable: chong2 qing4 then j f; inside a
    // syllable it fails.
    row("tone numbers", QStringLiteral("重庆机房"), ip, "", "", "chong2qing4jf", true);
    row("tone number inside a syllable", QStringLiteral("重庆机房"), ip, "", "", "cho2ngqing", false);
    // A digit after plain Latin letters is matched as itself, not as a tone number.
    row("digit after letters as itself", "web2-srv", ip, "", "", "web2", true);
    row("marks on Latin letters", QStringLiteral("Müller-PC"), ip, "", "", "muller", true);
    row("umlaut typed on Latin text", QStringLiteral("Müller-PC"), ip, "", "", "müllerpc", true);
    row("apostrophe: two syllables", QStringLiteral("西安机房"), ip, "", "", "xi'anjf", true);
    // An apostrophe demands a syllable boundary: 县 reads xian as one syllable, so xi'an fails, as
    // it does for 线.
    row("apostrophe: not inside one", QStringLiteral("县城机房"), ip, "", "", "xi'an", false);
    row("apostrophe: not inside 线", QStringLiteral("专线"), ip, "", "", "xi'an", false);
    // The typographic apostrophe is folded into the plain one.
    row("typographic apostrophe", QStringLiteral("西安"), ip, "", "", "xi’an", true);
    // On Latin text the apostrophe is matched literally.
    row("apostrophe typed as itself", "O'Brien-PC", ip, "", "", "o'brien", true);
    row("traditional field, simplified query", QStringLiteral("重慶機房"), ip, "", "", "重庆", true);
    row("simplified field, traditional query", QStringLiteral("重庆机房"), ip, "", "", "重慶機", true);
    row("traditional field by pinyin", QStringLiteral("重慶機房"), ip, "", "", "cqjf", true);
    // Traditional and simplified forms fold both ways, but 乾 is kept apart from 干.
    row("乾 is not 干", QStringLiteral("乾县"), ip, "", "", "干", false);

    // Readings: current ones only, and the additions.
    row("乐亭 as lao", QStringLiteral("乐亭机房"), ip, "", "", "laoting", true);
    row("家 not gu", QStringLiteral("石家庄"), ip, "", "", "gz", false);
    // Only current readings count: 家 has no gu and 圳 has no chou, so these initials fail.
    row("圳 not chou", QStringLiteral("深圳"), ip, "", "", "sc", false);

    // Inside a listed word a character has its one reading there; elsewhere every reading.
    row("银行 is never yin xing", QStringLiteral("工商银行"), ip, "", "", "yx", false);
    row("银行 as yin hang", QStringLiteral("工商银行"), ip, "", "", "gsyh", true);
    row("銀行 (traditional) likewise", QStringLiteral("工商銀行"), ip, "", "", "yx", false);
    row("长 before 沙 is chang", QStringLiteral("长沙分部"), ip, "", "", "zs", false);
    row("长 after 行 is zhang", QStringLiteral("行长室"), ip, "", "", "hzs", true);
    // Here 长 lies in both 行长 and 长沙, so each listed word lends its reading: "cs" matches via chang
    // and "hzs" via zhang.
    row("长 between 行长 and 长沙 as chang", QStringLiteral("中国银行长沙分行"), ip, "", "", "cs", true);
    row("长 between 行长 and 长沙 as zhang", QStringLiteral("中国银行长沙分行"), ip, "", "", "hzs", true);
    // 一行 is not a listed word, so 行 keeps all its readings and yi xing matches.
    row("行 outside a word", QStringLiteral("一行"), ip, "", "", "yx", true);
    row("listed word typed as characters", QStringLiteral("工商银行"), ip, "", "", "银行", true);

    // Characters with several readings match by each.
    row("重庆 as chong", QStringLiteral("重庆机房"), ip, "", "", "cq", true);
    row("重阳 as chong", QStringLiteral("重阳机房"), ip, "", "", "cyjf", true);
    row("重阳 as zhong", QStringLiteral("重阳机房"), ip, "", "", "zhongyangjf", true);
    row("重庆 no such reading", QStringLiteral("重庆机房"), ip, "", "", "kq", false);
    row("长沙 as chang", QStringLiteral("长沙分部"), ip, "", "", "cs", true);
    // Inside 长城 the word's own reading leaves out zhang, while 长宁 below keeps both readings.
    row("长城 as zhang", QStringLiteral("长城分部"), ip, "", "", "zhangcheng", false);
    row("长 alone as zhang", QStringLiteral("长宁分部"), ip, "", "", "zhangning", true);
    row("行 as hang", QStringLiteral("行署前置机"), ip, "", "", "hs", true);
    row("行 as xing", QStringLiteral("行署前置机"), ip, "", "", "xingshu", true);
}

void TestFindMatcher::matches()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, account);
    QFETCH(QString, note);
    QFETCH(QString, query);
    QFETCH(bool, match);
    // Every row's query has at least one word, so IsEmpty must be false before matching.
    const FindMatcher matcher(query);
    QVERIFY(!matcher.IsEmpty());
    QCOMPARE(matcher.Matches(FindMatcher::MakeKeys(name, address, account, note)), match);
    // Each field is encoded to UTF-8 and passed as std::string, so the byte-level builder must
    // give the same answer as the QString one.
    const QByteArray utf8[] = {name.toUtf8(), address.toUtf8(), account.toUtf8(), note.toUtf8()};
    QCOMPARE(matcher.Matches(FindMatcher::MakeKeysUtf8(utf8[0].toStdString(), utf8[1].toStdString(),
                                                       utf8[2].toStdString(), utf8[3].toStdString())),
             match);
}

void TestFindMatcher::wordsMayMatchGroupNames()
{
    const FindMatcher::Keys row = FindMatcher::MakeKeys(QStringLiteral("DB01"), QStringLiteral("10.0.0.1"),
                                                        QStringLiteral("admin"), QString());
    // Group keys are built with the same builder, using only the name field.
    const FindMatcher::Keys finance = FindMatcher::MakeKeys(QStringLiteral("财务部"), {}, {}, {});
    const FindMatcher::Keys shanghai = FindMatcher::MakeKeys(QStringLiteral("上海"), {}, {}, {});
    const FindMatcher::Keys* groups[] = {&finance, &shanghai};
    // Each word may match the row or any of its groups; every word must match somewhere.
    QVERIFY(FindMatcher(QStringLiteral("cwb")).Matches(row, groups, 2));
    QVERIFY(FindMatcher(QStringLiteral("shanghai db01")).Matches(row, groups, 2));
    QVERIFY(FindMatcher(QStringLiteral("财务 admin")).Matches(row, groups, 2));
    // "web" is found neither in the row nor in any group, so the whole query fails even though
    // "cwb" matches.
    QVERIFY(!FindMatcher(QStringLiteral("cwb web")).Matches(row, groups, 2));
    // The count limits the groups searched: with 1 only the finance group is seen, so "shanghai"
    // finds nothing.
    QVERIFY(!FindMatcher(QStringLiteral("shanghai")).Matches(row, groups, 1));
    // A word does not run across two fields: the group's name and the computer's name are apart.
    QVERIFY(!FindMatcher(QStringLiteral("cwbdb01")).Matches(row, groups, 2));
    // A null group array with a count of 0 is accepted and searches the row alone.
    QVERIFY(FindMatcher(QStringLiteral("db01")).Matches(row, nullptr, 0));
}

void TestFindMatcher::malformedUtf8()
{
    // Invalid bytes at both ends must be dropped without losing the whole name; the address is
    // unaffected.
    const FindMatcher::Keys keys =
        FindMatcher::MakeKeysUtf8("\xff\xe8\xb4\xa2\xe5\x8a\xa1\xe9\x83\xa8\xe5", "10.0.5.3", "", "");
    QVERIFY(FindMatcher("cwb").Matches(keys)); // 财务部 between a stray byte and a cut-off one
    QVERIFY(FindMatcher("10.0").Matches(keys));
    // No extra letter comes from the broken bytes, so nothing follows the last initial.
    QVERIFY(!FindMatcher("cwbx").Matches(keys));
}

void TestFindMatcher::emptyQuery()
{
    const FindMatcher::Keys keys = FindMatcher::MakeKeys("srv", "10.0.5.3", "", "");
    // A null string, blanks with a tab, and a lone ideographic space all split into no words.
    for (const QString& query : {QString(), QStringLiteral(" \t"), QStringLiteral("\u3000")}) {
        const FindMatcher matcher(query);
        QVERIFY(matcher.IsEmpty());
        QVERIFY(matcher.Matches(keys));
        // An empty matcher accepts anything, even default-built keys with no fields.
        QVERIFY(matcher.Matches(FindMatcher::Keys()));
    }
    // A query with a word never matches default-built keys.
    QVERIFY(!FindMatcher("srv").Matches(FindMatcher::Keys()));
}

void TestFindMatcher::keysSurviveCopyAndMove()
{
    const FindMatcher matcher("cwb 10.0");
    FindMatcher::Keys keys = FindMatcher::MakeKeys(QStringLiteral("财务部"), "10.0.5.3", "", "");
    FindMatcher::Keys copy = keys;
    FindMatcher::Keys assigned;
    assigned = copy;
    FindMatcher::Keys moved = std::move(keys);
    // The keys hold data beyond the object itself, so copying must duplicate that data for the
    // copies to match on their own.
    QVERIFY(copy.MemoryBytes() > sizeof(FindMatcher::Keys));
    QVERIFY(matcher.Matches(copy));
    QVERIFY(matcher.Matches(assigned));
    QVERIFY(matcher.Matches(moved));
    // The moved-from keys must be left empty, with nothing still shared with the moved-to object.
    QVERIFY(!matcher.Matches(keys)); // moved from: empty
    // Move assignment onto keys that already hold data must replace that data and keep the result
    // usable.
    copy = std::move(moved);
    QVERIFY(matcher.Matches(copy));
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestFindMatcher)
#include "TestFindMatcher.moc"
