// Shared by the import and export tests: where the fixture files are, and an entry as one line
// of text, so a table row can name what a reader must find and a failure shows every field.
#pragma once

#include "exchange/ImportBatch.h"
#include "exchange/ImportEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ImportFixtures
{

// tests/data/import/<relative>: from the source folder CTest names, else beside this header.
inline QString path(const QString& relative)
{
    const QByteArray source = qgetenv("ZELVANE_TEST_SOURCE_DIR");
    if (!source.isEmpty())
        return QString::fromLocal8Bit(source) + QStringLiteral("/tests/data/import/") + relative;
    return QTest::qFindTestData(QStringLiteral("data/import/") + relative, __FILE__, __LINE__);
}

// Writes a file of a test's own, making its folder; false when it cannot.
inline bool write(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    return QDir().mkpath(QFileInfo(file).path()) && f.open(QIODevice::WriteOnly) &&
           f.write(bytes) == bytes.size();
}

// "name | address:port | account | password | screen | drives | note", with "(withheld)" after an
// empty password whose source held one; screen as "full", "window WxH" or "-"; " | in a/b" after
// it for an entry in groups.
inline QString describe(const ImportEntry& e)
{
    QString screen = QStringLiteral("-");
    if (e.screen == ImportEntry::Screen::FullScreen)
        screen = QStringLiteral("full");
    else if (e.screen == ImportEntry::Screen::Window)
        screen = QStringLiteral("window %1x%2").arg(e.width).arg(e.height);
    QString password = e.password;
    if (e.passwordWithheld)
        password += QStringLiteral("(withheld)");
    QString note = e.note;
    note.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const QString text = QStringLiteral("%1 | %2:%3 | %4 | %5 | %6 | %7 | %8")
                             .arg(e.name, e.address)
                             .arg(e.port)
                             .arg(e.account, password, screen,
                                  e.mapDrives ? QStringLiteral("drives") : QStringLiteral("no drives"), note);
    return e.groups.isEmpty() ? text : text + QStringLiteral(" | in ") + e.groups.join(QLatin1Char('/'));
}

// "a/b | account | password" for each group account of a batch, "(withheld)" as describe has it.
inline QStringList describeGroupAccounts(const ImportBatch& batch)
{
    QStringList lines;
    for (const ImportBatch::GroupAccount& g : batch.groupAccounts)
        lines << QStringLiteral("%1 | %2 | %3")
                     .arg(g.groups.join(QLatin1Char('/')), g.account,
                          g.password + (g.passwordWithheld ? QStringLiteral("(withheld)") : QString()));
    return lines;
}

// An mRemoteNG list of `count` RDP connections ("srv-<i>" at 10.40.x.y, password "password-<i>")
// under the default key at `rounds` rounds. One key is derived for every value (a writer derives
// one each; the reader still does), so a big list is quick to make.
inline QByteArray mremotengList(int count, int rounds)
{
    unsigned char salt[16];
    unsigned char key[32];
    RAND_bytes(salt, sizeof salt);
    PKCS5_PBKDF2_HMAC("mR3m", 4, salt, sizeof salt, rounds, EVP_sha1(), sizeof key, key);
    auto seal = [&](const QByteArray& plain) {
        unsigned char nonce[16];
        unsigned char tag[16];
        RAND_bytes(nonce, sizeof nonce);
        QByteArray out(plain.size(), '\0');
        int len = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, sizeof nonce, nullptr);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nonce);
        EVP_EncryptUpdate(ctx, nullptr, &len, salt, sizeof salt);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
        EVP_EncryptFinal_ex(ctx, nullptr, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
        EVP_CIPHER_CTX_free(ctx);
        return (QByteArray(reinterpret_cast<const char*>(salt), 16) +
                QByteArray(reinterpret_cast<const char*>(nonce), 16) + out +
                QByteArray(reinterpret_cast<const char*>(tag), 16))
            .toBase64();
    };
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mrng:Connections xmlns:mrng=\"http://mremoteng.org\" "
        "Name=\"Connections\" EncryptionEngine=\"AES\" BlockCipherMode=\"GCM\" KdfIterations=\"" +
        QByteArray::number(rounds) + "\" FullFileEncryption=\"false\" Protected=\"" +
        seal("ThisIsNotProtected") + "\" ConfVersion=\"2.6\">\n";
    for (int i = 0; i < count; ++i)
        xml += "<Node Name=\"srv-" + QByteArray::number(i) + "\" Type=\"Connection\" Hostname=\"10.40." +
               QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250) +
               "\" Protocol=\"RDP\" Username=\"admin\" Password=\"" +
               seal("password-" + QByteArray::number(i)) + "\"/>\n";
    return xml + "</mrng:Connections>\n";
}

} // namespace ImportFixtures
