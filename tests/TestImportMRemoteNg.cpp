// The mRemoteNG reader: its password schemes (checked against an encryption written here with
// OpenSSL, and against fixtures made by tests/data/import/make-fixtures.py with another library),
// the master-password and whole-file protections, the tree with its inheritance, and broken lists.
#include "ImportFixtures.h"

#include "core/AppError.h"
#include "exchange/ImportReader.h"
#include "exchange/MRemoteNgCipher.h"
#include "exchange/MRemoteNgReader.h"

#include <QtTest>

#include <openssl/evp.h>
#include <openssl/rand.h>

using ImportFixtures::describe;
using ImportFixtures::describeGroupAccounts;
using ImportFixtures::path;

namespace
{
// The current scheme, as a writer of such lists does it: salt | nonce | ciphertext | tag.
QString encryptGcm(const QString& clear, const QString& password, int rounds)
{
    // A fresh random salt and nonce on each call make two sealings of the same text differ; the
    // tests only rely on decryption.
    unsigned char salt[16];
    unsigned char nonce[16];
    RAND_bytes(salt, sizeof salt);
    RAND_bytes(nonce, sizeof nonce);
    // Only the low byte of each UTF-16 unit goes into the key derivation, one byte per character.
    QByteArray secret;
    for (const QChar c : password)
        secret.append(char(c.unicode() & 0xFF));
    unsigned char key[32];
    // PBKDF2-HMAC-SHA1 yields the 32-byte AES-256 key; the round count is part of the key, so
    // opening with rounds + 1 fails.
    PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), salt, sizeof salt, rounds, EVP_sha1(),
                      sizeof key, key);
    const QByteArray plain = clear.toUtf8();
    // The extra 16 bytes leave room, but GCM adds no padding, so the buffer is cut back to the
    // plaintext length below.
    QByteArray out(int(plain.size()) + 16, '\0');
    unsigned char tag[16];
    int len = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    // The nonce is 16 bytes, not GCM's usual 12, so its length must be set before key and nonce
    // are given.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, sizeof nonce, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce);
    // The salt goes in as associated data with no output buffer: it is authenticated but not
    // encrypted, so changing it breaks the tag.
    EVP_EncryptUpdate(ctx, nullptr, &len, salt, sizeof salt);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    // Final writes no bytes for GCM, but it must run before the tag can be read.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(int(plain.size()));
    // Layout is salt(16) | nonce(16) | ciphertext | tag(16); "Secret-1" gives 8 + 48 = 56 bytes,
    // which is 76 base64 characters.
    const QByteArray all = QByteArray(reinterpret_cast<const char*>(salt), sizeof salt) +
                           QByteArray(reinterpret_cast<const char*>(nonce), sizeof nonce) + out +
                           QByteArray(reinterpret_cast<const char*>(tag), sizeof tag);
    return QString::fromLatin1(all.toBase64());
}

// Returns the AppError's message, or an empty string when Read succeeds; other exception types
// pass through.
QString errorOf(const QString& file)
{
    try {
        MRemoteNgReader::Read(file);
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

// One described line per entry, in the batch's order.
QStringList described(const ImportBatch& batch)
{
    QStringList lines;
    for (const ImportEntry& e : batch.entries)
        lines << describe(e);
    return lines;
}
} // namespace

class TestImportMRemoteNg : public QObject
{
    Q_OBJECT
private slots:
    void gcmOpensOnlyUnderItsKey_data();
    void gcmOpensOnlyUnderItsKey();
    void rootChoosesTheScheme_data();
    void rootChoosesTheScheme();
    void treeWithInheritanceAndDefaultKey();
    void otherRoundsAndLegacyScheme();
    void masterPasswordKeepsPasswords();
    void refusedLists_data();
    void refusedLists();
    void badEntryIsSkipped();
    void wholeFileAndMasterKeys_data();
    void wholeFileAndMasterKeys();
    void manyPasswordsOnEveryCore();
};

void TestImportMRemoteNg::gcmOpensOnlyUnderItsKey_data()
{
    QTest::addColumn<QString>("clear");
    QTest::addColumn<int>("rounds");
    QTest::newRow("ASCII, default rounds") << "Secret-1" << 1000;
    QTest::newRow("Chinese and symbols") << "密码,\"quoted\" 1" << 1000;
    QTest::newRow("more rounds") << "x" << 20000;
    // 100 bytes span several 16-byte AES blocks.
    QTest::newRow("longer than a block") << QString(100, QLatin1Char('p')) << 1000;
}

void TestImportMRemoteNg::gcmOpensOnlyUnderItsKey()
{
    QFETCH(QString, clear);
    QFETCH(int, rounds);
    const MRemoteNgCipher cipher(MRemoteNgCipher::Mode::Gcm, rounds);
    const QString sealed = encryptGcm(clear, MRemoteNgCipher::DefaultPassword(), rounds);
    QString opened;
    QVERIFY(cipher.Decrypt(sealed, MRemoteNgCipher::DefaultPassword(), &opened));
    QCOMPARE(opened, clear);

    // Another key, other rounds, a changed byte anywhere (the salt is authenticated too) or a cut
    // value never open.
    QVERIFY(!cipher.Decrypt(sealed, QStringLiteral("mR3n"), &opened));
    // A failed Decrypt leaves the output empty rather than holding partial text.
    QVERIFY(opened.isEmpty());
    QVERIFY(!MRemoteNgCipher(MRemoteNgCipher::Mode::Gcm, rounds + 1)
                 .Decrypt(sealed, MRemoteNgCipher::DefaultPassword(), &opened));
    const QByteArray bytes = QByteArray::fromBase64(sealed.toLatin1());
    // Offsets 0 and 15 fall in the salt, 16 and 31 in the nonce, 32 on the first ciphertext byte,
    // and the last on the tag; each gets its lowest bit flipped.
    for (int at : {0, 15, 16, 31, 32, int(bytes.size()) - 1}) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ 0x01);
        QVERIFY2(!cipher.Decrypt(QString::fromLatin1(changed.toBase64()), MRemoteNgCipher::DefaultPassword(),
                                 &opened),
                 qPrintable(QString::number(at)));
    }
    // 40 bytes is less than the 48 that salt, nonce and tag need even for empty text, so it must
    // be refused.
    QVERIFY(!cipher.Decrypt(QString::fromLatin1(bytes.left(40).toBase64()),
                            MRemoteNgCipher::DefaultPassword(), &opened));
    // Text that is not base64 is refused before any decryption.
    QVERIFY(!cipher.Decrypt(QStringLiteral("not base64!"), MRemoteNgCipher::DefaultPassword(), &opened));
}

void TestImportMRemoteNg::rootChoosesTheScheme_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("rounds");
    // The expected mode is stored as an int so the column needs no metatype of its own.
    QTest::addColumn<int>("wantMode");
    QTest::addColumn<int>("wantRounds");
    using M = MRemoteNgCipher::Mode;
    QTest::newRow("current") << "AES"
                             << "GCM"
                             << "1000" << int(M::Gcm) << 1000;
    // An empty round count falls back to 1000.
    QTest::newRow("rounds not named") << "AES"
                                      << "GCM"
                                      << "" << int(M::Gcm) << 1000;
    QTest::newRow("more rounds") << "AES"
                                 << "GCM"
                                 << "10000" << int(M::Gcm) << 10000;
    // With all three attributes empty the older CBC scheme is chosen, and it reports 0 rounds.
    QTest::newRow("no attributes: the older scheme") << ""
                                                     << ""
                                                     << "" << int(M::LegacyCbc) << 0;
    QTest::newRow("another engine") << "Serpent"
                                    << "GCM"
                                    << "1000" << int(M::Unsupported) << 0;
    QTest::newRow("another mode") << "AES"
                                  << "EAX"
                                  << "1000" << int(M::Unsupported) << 0;
    // A round count that is too large or not a number makes the scheme unsupported, with 0 rounds.
    QTest::newRow("rounds beyond reason") << "AES"
                                          << "GCM"
                                          << "2000000000" << int(M::Unsupported) << 0;
    QTest::newRow("rounds not a number") << "AES"
                                         << "GCM"
                                         << "many" << int(M::Unsupported) << 0;
}

void TestImportMRemoteNg::rootChoosesTheScheme()
{
    QFETCH(QString, engine);
    QFETCH(QString, mode);
    QFETCH(QString, rounds);
    QFETCH(int, wantMode);
    QFETCH(int, wantRounds);
    const MRemoteNgCipher cipher = MRemoteNgCipher::ForRoot(engine, mode, rounds);
    QCOMPARE(int(cipher.mode()), wantMode);
    QCOMPARE(cipher.iterations(), wantRounds);
}

void TestImportMRemoteNg::treeWithInheritanceAndDefaultKey()
{
    const ImportBatch batch = MRemoteNgReader::Read(path(QStringLiteral("mremoteng/confCons.xml")));
    // Lines are name | address with port | account | password | size | drives | … | group path; a
    // connection takes the settings it inherits from its folders.
    QCOMPARE(described(batch),
             (QStringList{
                 "web-01 | 10.1.0.11:3390 | LAB\\webadmin | Pa55,\"word\" | full | no drives |  | "
                 "in Servers/Web",
                 // Takes user, domain, password, size and drives from "Web", which takes them from
                 // "Servers".
                 "web-02 | [2001:db8::12]:3389 | LAB\\ops | folder-secret | window 1280x720 | drives |  | "
                 "in Servers/Web",
                 "db-01 | db01.lab.example:3389 | dba | 数据库密码 | - | drives |  | in Servers",
                 "jump | jump.lab.example:3389 | admin |  | - | no drives | ",
             }));
    // The folder that names its own user keeps the account for its connections; "Web" takes
    // its parent's and keeps none of its own.
    QCOMPARE(describeGroupAccounts(batch), QStringList{"Servers | LAB\\ops | folder-secret"});
    // Connections of other protocols and ones with no address are counted, not imported.
    QCOMPARE(batch.otherProtocols, 2); // SSH and VNC
    QCOMPARE(batch.withoutAddress, 1);
    QVERIFY(batch.notices.isEmpty());
    // Every imported entry carries mRemoteNG as its source.
    for (const ImportEntry& e : batch.entries)
        QCOMPARE(e.sourceKind, ImportSource::MRemoteNg);
}

void TestImportMRemoteNg::otherRoundsAndLegacyScheme()
{
    // The round count comes from the root attribute (5000 here), and a list with no scheme
    // attributes is read with the older scheme.
    QCOMPARE(described(MRemoteNgReader::Read(path(QStringLiteral("mremoteng/kdf-5000.xml")))),
             QStringList{"slow | 10.2.0.1:3389 | u | five-thousand | - | no drives | "});
    QCOMPARE(described(MRemoteNgReader::Read(path(QStringLiteral("mremoteng/legacy.xml")))),
             QStringList{"old | 10.4.0.1:3389 | legacy | cbc-secret | - | no drives | "});
}

void TestImportMRemoteNg::masterPasswordKeepsPasswords()
{
    // Read is given no hooks, so it cannot ask for the master password: the password is withheld
    // and one notice mentions 主密码.
    const ImportBatch batch = MRemoteNgReader::Read(path(QStringLiteral("mremoteng/protected.xml")));
    QCOMPARE(described(batch), QStringList{"locked | 10.3.0.1:3389 | u | (withheld) | - | no drives | "});
    QCOMPARE(batch.notices.size(), 1);
    QVERIFY(batch.notices.first().contains(QStringLiteral("主密码")));
}

void TestImportMRemoteNg::refusedLists_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("whole file under a key nobody gave") << "mremoteng/full-file.xml"
                                                        << "整个文件由 mRemoteNG 主密码加密";
    QTest::newRow("broken XML") << "mremoteng/broken.xml"
                                << "第 5 行";
    // A file of another format is refused with this message, not partly read.
    QTest::newRow("not a list") << "rdg/servers.rdg"
                                << "不是 mRemoteNG 连接文件";
}

void TestImportMRemoteNg::refusedLists()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    const QString error = errorOf(path(file));
    QVERIFY2(error.contains(message), qPrintable(error));
    // Every refusal names the file, written with the platform's path separators.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path(file))), qPrintable(error));
}

void TestImportMRemoteNg::badEntryIsSkipped()
{
    const QString file = path(QStringLiteral("mremoteng/bad-port.xml"));
    const ImportBatch batch = MRemoteNgReader::Read(file);
    // One bad node is skipped and the rest of the list is kept; its message names the element, its
    // line and the bad port value.
    QCOMPARE(batch.skipped.size(), 1);
    const QString message = batch.skipped.first().message;
    QVERIFY2(message.contains(QStringLiteral("<Node> 元素（第 4 行）：端口“rdp”无效")), qPrintable(message));
    QVERIFY(message.contains(QDir::toNativeSeparators(file)));
}

void TestImportMRemoteNg::wholeFileAndMasterKeys_data()
{
    // answers: what the user types at each question in turn; "<cancel>" declines.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("answers");
    // An empty list means the file is refused.
    QTest::addColumn<QStringList>("entries"); // empty: the file is refused
    // Counts the gateway settings left out under "RD 网关设置".
    QTest::addColumn<int>("gateways");

    // Sealed with the default key, so the file opens without a question; its one gateway setting
    // is counted as dropped.
    QTest::newRow("newer whole file, default key: no question")
        << "mremoteng/whole-default.xml" << QStringList()
        << QStringList{"whole-a | 10.6.0.1:3389 | wa | whole-secret | - | no drives | ",
                       "whole-gw | 10.6.0.2:3389 |  |  | - | no drives | "}
        << 1;
    QTest::newRow("older whole file (one base64 text), default key")
        << "mremoteng/confCons-2.5.xml" << QStringList()
        << QStringList{"old-whole | 10.7.0.1:3389 | ow | old-whole | - | no drives | "} << 0;
    // The first answer is wrong, so a second question follows, flagged as coming after a wrong
    // key.
    QTest::newRow("newer whole file, master key after a wrong one")
        << "mremoteng/whole-master.xml" << QStringList{"mR3m", "Zelvane主密码"}
        << QStringList{"whole-m | 10.6.1.1:3389 | wm | master-inner | - | no drives | "} << 0;
    QTest::newRow("older whole file, master key")
        << "mremoteng/list-2.5-master.xml" << QStringList{"old master"}
        << QStringList{"old-whole | 10.7.1.1:3389 | ow | old-master-inner | - | no drives | "} << 0;
    QTest::newRow("whole file, key declined after a wrong one")
        << "mremoteng/whole-master.xml" << QStringList{"guess", "<cancel>"} << QStringList() << 0;
    QTest::newRow("passwords under a master key, given")
        << "mremoteng/protected.xml" << QStringList{"owner's master"}
        << QStringList{"locked | 10.3.0.1:3389 | u | hidden | - | no drives | "} << 0;
    QTest::newRow("passwords under a master key, declined: the list without them")
        << "mremoteng/protected.xml" << QStringList{"<cancel>"}
        << QStringList{"locked | 10.3.0.1:3389 | u | (withheld) | - | no drives | "} << 0;
}

void TestImportMRemoteNg::wholeFileAndMasterKeys()
{
    QFETCH(QString, file);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, entries);
    QFETCH(int, gateways);
    // The format is recognised from the file itself before the full read.
    QCOMPARE(ImportReader::KindOf(path(file)), ImportReader::Kind::MRemoteNg);

    QStringList asked; // the file and whether it said the last key was wrong, per question
    // The second callback asks for a key: returning false declines, otherwise the answer goes
    // through key. Each question is logged as the file name and the wrong-key flag as 0 or 1.
    ImportHooks hooks({}, [&](const QString& shown, bool wrongBefore, QString* key) {
        asked << QStringLiteral("%1 %2").arg(QFileInfo(shown).fileName()).arg(wrongBefore);
        // Questions beyond the given answers are declined, so an extra question shows up in asked
        // and fails the comparison.
        const QString answer = answers.value(int(asked.size()) - 1, QStringLiteral("<cancel>"));
        if (answer == QLatin1String("<cancel>"))
            return false;
        *key = answer;
        return true;
    });
    const QString name = QFileInfo(file).fileName();
    QStringList wantAsked;
    // One question per answer, where only the first is not flagged as coming after a wrong key.
    for (int i = 0; i < answers.size(); ++i)
        wantAsked << QStringLiteral("%1 %2").arg(name).arg(i > 0);

    // Starts true so the check below proves Read sets it to false.
    bool cancelled = true;
    const ImportBatch batch = ImportReader::Read({path(file)}, &hooks, &cancelled);
    QVERIFY(!cancelled);
    QCOMPARE(asked, wantAsked);
    QCOMPARE(described(batch), entries);
    // value gives 0 when nothing was dropped under that label.
    QCOMPARE(batch.dropped.value(QStringLiteral("RD 网关设置")), gateways);
    // A refused file must leave exactly one skipped item that mentions the master password.
    if (entries.isEmpty()) {
        QCOMPARE(batch.skipped.size(), 1);
        QVERIFY2(batch.skipped.first().message.contains(QStringLiteral("主密码")),
                 qPrintable(batch.skipped.first().message));
    }
}

void TestImportMRemoteNg::manyPasswordsOnEveryCore()
{
    // Enough passwords for the work to be shared out; each must land on its own connection.
    const QString key = MRemoteNgCipher::DefaultPassword();
    // The root's Protected value is sealed under the default key, so the reader needs no question;
    // the hooks here have no key callback.
    QByteArray xml = "<Connections Name=\"Connections\" EncryptionEngine=\"AES\" BlockCipherMode=\"GCM\" "
                     "KdfIterations=\"1000\" Protected=\"" +
                     encryptGcm(QStringLiteral("ThisIsNotProtected"), key, 1000).toLatin1() + "\">\n";
    // 60 nodes, node i at 10.8.0.i with the password pw-i, so a password put on the wrong node is
    // caught.
    const int count = 60;
    for (int i = 0; i < count; ++i)
        xml +=
            QStringLiteral("<Node Name=\"n%1\" Type=\"Connection\" Hostname=\"10.8.0.%1\" Protocol=\"RDP\" "
                           "Password=\"%2\"/>\n")
                .arg(i)
                .arg(encryptGcm(QStringLiteral("pw-%1").arg(i), key, 1000))
                .toUtf8();
    xml += "</Connections>\n";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.xml"));
    QFile out(file);
    // The whole file must be written before it is read back.
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
    out.close();

    int lastDone = 0;
    int lastTotal = 0;
    // The progress callback gets done and total; returning true lets the work go on, and the last
    // call must report 60 of 60.
    ImportHooks counting(
        [&](int, int, const QString&, int done, int total) {
            lastDone = done;
            lastTotal = total;
            return true;
        },
        {});
    const ImportBatch batch = ImportReader::Read({file}, &counting);
    QCOMPARE(batch.entries.size(), count);
    // Entry i must carry pw-i, so passwords decrypted on several cores must be put back on their
    // own nodes in order.
    for (int i = 0; i < count; ++i)
        QCOMPARE(batch.entries.at(i).password, QStringLiteral("pw-%1").arg(i));
    QCOMPARE(lastTotal, count);
    QCOMPARE(lastDone, count);

    // Stopping half-way gives nothing, and says so.
    ImportHooks stopping([](int, int, const QString&, int done, int) { return done < count / 2; }, {});
    bool cancelled = false;
    // A stopped read returns no entries at all and reports that it was cancelled.
    QVERIFY(ImportReader::Read({file}, &stopping, &cancelled).entries.isEmpty());
    QVERIFY(cancelled);
}

QTEST_GUILESS_MAIN(TestImportMRemoteNg)
#include "TestImportMRemoteNg.moc"
