// The connection file with hostile stored values. Each input is one computer, saved in a real
// database and turned into its file by RdpFileBuilder::Build, which fills the default template
// (written to the program folder from the built-in bytes) with FillTemplate, protects the password
// with CryptRDPPassword and converts the text with platform::toAnsiCodePage. Besides not crashing:
// - a file Build writes has exactly the template's lines, each ended by CR LF and each still
//   starting with its setting's name: no stored value can end a line or start one of its own;
// - Build writes the file whenever no text of the computer holds a CR or LF, and when it refuses
//   it leaves no file behind;
// - the protected password is upper-case hexadecimal that unprotects to the password's UTF-16LE
//   bytes with the description "psw";
// - in a UTF-8 locale the converted text is its UTF-8 with "?" for each lone surrogate; in the C
//   locale it is ASCII with the text's CR and LF, no more and no fewer.
//
// Input: address, account, password, port, fullscreen, width, height and options, separated by
// NUL bytes; the texts are UTF-8. Options (first byte): 1 = the private-use characters
// U+E000..U+E7FF in the texts stand for the code units U+D800..U+DFFF, so lone and paired
// surrogates can be written; 2 = C locale instead of C.UTF-8; 4 = map local drives.
#include "FuzzSupport.h"

#include "connection/RdpCrypt.h"
#include "connection/RdpFileBuilder.h"
#include "connection/RdpTemplate.h"
#include "core/AppPaths.h"
#include "core/TextRules.h"
#include "platform/Platform.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <cstdlib>

namespace
{

// The default template as Build reads it from a file written from the built-in bytes.
const QString& templateText()
{
    static const QString text = RdpTemplate::ParseText(RdpTemplate::DefaultBytes());
    return text;
}

// Each line of the default template up to its first placeholder.
const QList<QByteArray>& templateLineStarts()
{
    static const QList<QByteArray> starts = [] {
        QList<QByteArray> made;
        QStringList lines = templateText().split(QLatin1String("\r\n"));
        lines.removeLast();
        for (const QString& line : lines)
            made << line.left(line.indexOf(u'{')).toUtf8();
        return made;
    }();
    return starts;
}

DbConnection g_conn;
int g_id = 0;

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

// Each lone surrogate replaced by "?", as the conversion writes it.
QString surrogatesMarked(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            out += u'?';
        } else {
            out += c;
        }
    }
    return out;
}

void checkConversion(const QString& text, bool asciiLocale)
{
    const QByteArray converted = QByteArray::fromStdString(platform::toAnsiCodePage(text.toStdU16String()));
    if (!asciiLocale) {
        fuzz::Check(converted == surrogatesMarked(text).toUtf8(), "UTF-8 conversion is exact",
                    [&] { return fuzz::Shown(text); });
        return;
    }
    bool ascii = true;
    for (const char b : converted)
        ascii = ascii && static_cast<unsigned char>(b) < 0x80;
    fuzz::Check(ascii, "C-locale conversion is ASCII", [&] { return fuzz::Shown(text); });
    fuzz::Check(converted.count('\n') == text.count(u'\n') && converted.count('\r') == text.count(u'\r'),
                "the conversion adds or drops no line break", [&] { return fuzz::Shown(text); });
}

void checkProtectedPassword(const QString& password)
{
    const QString hex = QString::fromStdString(CryptRDPPassword(password.toStdU16String()));
    fuzz::Check(!hex.isEmpty() && hex.size() % 2 == 0, "the protected password is whole bytes of hex");
    bool digits = true;
    for (const QChar c : hex)
        digits = digits && ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    fuzz::Check(digits, "upper-case hex digits only");
    const QByteArray blob = QByteArray::fromHex(hex.toLatin1());
    std::u16string description;
    const auto clear =
        platform::unprotectData(std::vector<std::uint8_t>(blob.begin(), blob.end()), &description);
    fuzz::Check(clear.has_value() && description == u"psw", "the password unprotects with its description");
    std::vector<std::uint8_t> expected;
    for (const QChar c : password) {
        expected.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        expected.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    fuzz::Check(*clear == expected, "the password unprotects to its UTF-16LE bytes");
}

void checkFile(const QByteArray& file)
{
    const QList<QByteArray>& starts = templateLineStarts();
    const qsizetype lines = starts.size();
    fuzz::Check(file.count('\n') == lines && file.count('\r') == lines && file.count("\r\n") == lines &&
                    file.endsWith("\r\n"),
                "the file has the template's lines", [&] {
                    return QStringLiteral("%1 template lines; the file has %2 CR, %3 LF")
                        .arg(lines)
                        .arg(file.count('\r'))
                        .arg(file.count('\n'));
                });
    const QList<QByteArray> got = file.split('\n');
    for (qsizetype i = 0; i < lines; ++i)
        fuzz::Check(got.at(i).startsWith(starts.at(i)), "every line starts with its setting",
                    [&] { return QString::fromUtf8(starts.at(i)); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetUp();
    fuzz::Check(templateLineStarts().size() > 40, "the built-in template is there");

    const QString program = fuzz::TempDir() + QStringLiteral("program/");
    const QString work = fuzz::TempDir() + QStringLiteral("work/");
    fuzz::Check(QDir().mkpath(program) && QDir().mkpath(work), "the program and work folders are made");
    AppPaths::SetProgramDirForTesting(program);
    AppPaths::SetWorkDirForTesting(work);

    // One database for the whole run, opened once. Every input rewrites the one computer in it;
    // its writes need not survive a power cut.
    g_conn.SetDatabase(program + QStringLiteral("darav.prop"));
    g_conn.SetPassword(DbConnection::DefaultPassword());
    g_conn.Open();
    g_conn.ExecSQL(QStringLiteral("PRAGMA synchronous = OFF"));
    g_conn.ExecSQL(QStringLiteral("PRAGMA journal_mode = MEMORY"));
    fuzz::CreateTables(g_conn);
    DbQuery q(g_conn);
    ComputerRecord first;
    first.cname = QStringLiteral("fuzz");
    first.ipaddress = QStringLiteral("192.0.2.1");
    g_id = ComputerRecord::InsertCompute(q, first);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts = fuzz::Bytes(data, size).split('\0');
    const QByteArray options = parts.value(7);
    const int flags = options.isEmpty() ? 0 : static_cast<unsigned char>(options.at(0));
    const bool surrogates = flags & 1;
    const bool asciiLocale = flags & 2;
    ::setenv("LC_ALL", asciiLocale ? "C" : "C.UTF-8", 1);

    auto text = [&](int i) {
        QString t = QString::fromUtf8(parts.value(i));
        if (surrogates) {
            for (QChar& c : t) {
                if (c.unicode() >= 0xE000 && c.unicode() < 0xE800)
                    c = QChar(c.unicode() - 0xE000 + 0xD800);
            }
        }
        return t;
    };
    ComputerRecord r;
    r.cname = QStringLiteral("fuzz");
    r.ipaddress = text(0);
    r.account = text(1);
    r.loginpwd = text(2);
    r.ipport = parts.value(3).toInt();
    r.fullscreen = parts.value(4).toInt();
    r.screenwidth = parts.value(5).toInt();
    r.screenheight = parts.value(6).toInt();
    r.driver = flags & 4 ? 1 : 0;

    // The steps of Build on the values as given (the store may change a broken surrogate).
    QString passwordValue = r.loginpwd;
    if (!TextRules::IsBlank(r.loginpwd)) {
        checkProtectedPassword(r.loginpwd);
        passwordValue = QStringLiteral("0123456789ABCDEF");
    }
    const QString filled = RdpFileBuilder::FillTemplate(templateText(), r, passwordValue);
    checkConversion(filled, asciiLocale);
    checkConversion(r.ipaddress, asciiLocale);

    // Build itself, from the stored computer to the file.
    DbQuery q(g_conn);
    ComputerRecord::UpdateCompute(q, g_id, r);
    const bool built = RdpFileBuilder::Build(g_conn, g_id);
    QFile file(AppPaths::ConnectionFilePath(g_id));
    const bool opened = file.open(QIODevice::ReadOnly);
    fuzz::Check(built == opened, "a file exactly when Build reports one");
    if (!hasLineBreak(r.ipaddress) && !hasLineBreak(r.account) && !hasLineBreak(r.loginpwd))
        fuzz::Check(built, "Build writes the file of a computer without line breaks");
    if (opened)
        checkFile(file.readAll());
    return 0;
}
