#include "exchange/ImportText.h"

#include "core/AppError.h"
#include "core/TextRules.h"
#include "platform/Platform.h"
#include "store/ComputerGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdint>
#include <string>
#include <vector>

QByteArray ImportText::ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(FileError(path, QString(), QStringLiteral("无法打开（%1）").arg(file.errorString())));
    if (file.size() > kMaxFileBytes)
        throw AppError(FileError(path, QString(), QStringLiteral("文件太大，不是连接列表")));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(FileError(path, QString(), QStringLiteral("读取失败（%1）").arg(file.errorString())));
    return bytes;
}

QString ImportText::Decode(const QByteArray& bytes, Fallback fallback)
{
    auto decode = [](QStringConverter::Encoding encoding, const QByteArray& data) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder(data));
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, bytes.mid(2));
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.at(0) != 0 && bytes.at(1) == 0)
        return decode(QStringConverter::Utf16LE, bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    if (fallback == Fallback::Gb18030) {
        if (const auto gb = platform::fromGb18030(std::string(bytes.constData(), std::size_t(bytes.size()))))
            return QString::fromStdU16String(*gb);
    }
    return decode(QStringConverter::System, bytes);
}

bool ImportText::ParsePort(const QString& text, int* port)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    int value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    *port = value;
    return true;
}

bool ImportText::SplitHostPort(const QString& text, QString* host, int* port, QString* problem)
{
    const QString value = text.trimmed();
    host->clear();
    *port = 0;
    auto portAfter = [&](const QString& rest) {
        if (rest.isEmpty())
            return true;
        if (ParsePort(rest, port))
            return true;
        *problem = QStringLiteral("端口“%1”无效").arg(rest);
        return false;
    };
    if (value.startsWith(QLatin1Char('['))) {
        const int close = value.indexOf(QLatin1Char(']'));
        if (close < 2) {
            *problem = QStringLiteral("地址“%1”的 IPv6 方括号不完整").arg(value);
            return false;
        }
        *host = value.left(close + 1);
        const QString rest = value.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) {
            *problem = QStringLiteral("地址“%1”在“]”之后只能是“:端口”").arg(value);
            return false;
        }
        return portAfter(rest.mid(1));
    }
    const int colons = int(value.count(QLatin1Char(':')));
    if (colons >= 2) {
        // A bare IPv6 address carries no port: the brackets make "address:port" readable again.
        *host = QLatin1Char('[') + value + QLatin1Char(']');
        return true;
    }
    if (colons == 1) {
        const int colon = value.indexOf(QLatin1Char(':'));
        *host = value.left(colon).trimmed();
        return portAfter(value.mid(colon + 1).trimmed());
    }
    *host = value;
    return true;
}

QString ImportText::Account(const QString& domain, const QString& user)
{
    const QString name = user.trimmed();
    const QString dom = domain.trimmed();
    if (name.isEmpty())
        return QString();
    if (dom.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('@')))
        return name;
    return dom + QLatin1Char('\\') + name;
}

bool ImportText::IsTrue(const QString& text)
{
    const QString v = text.trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1");
}

QString ImportText::UnprotectWindowsText(const QByteArray& blob)
{
    if (blob.isEmpty())
        return QString();
    auto clear = platform::unprotectWindowsUserData(std::vector<std::uint8_t>(blob.begin(), blob.end()));
    if (!clear)
        return QString();
    std::u16string units;
    for (std::size_t i = 0; i + 1 < clear->size(); i += 2)
        units.push_back(static_cast<char16_t>((*clear)[i] | (*clear)[i + 1] << 8));
    // The clear bytes are not left behind in freed memory.
    for (auto& b : *clear)
        *static_cast<volatile std::uint8_t*>(&b) = 0;
    while (!units.empty() && units.back() == u'\0')
        units.pop_back();
    return QString::fromStdU16String(units);
}

QString ImportText::SourcePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString ImportText::Line(long long line)
{
    return QStringLiteral("第 %1 行").arg(line);
}

QString ImportText::FileError(const QString& path, const QString& where, const QString& what)
{
    const QString file = QDir::toNativeSeparators(path);
    if (where.isEmpty())
        return QStringLiteral("无法导入文件“%1”：%2。").arg(file, what);
    return QStringLiteral("无法导入文件“%1”，%2：%3。").arg(file, where, what);
}

QString ImportText::GroupName(const QString& name)
{
    QString text = name;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('/'), QChar(0xFF0F));
    text = TextRules::Trim(text);
    if (text.isEmpty())
        return QStringLiteral("未命名分组");
    if (text.size() > ComputerGroup::MaxNameLength) {
        int length = ComputerGroup::MaxNameLength;
        // Never half of a character outside the basic plane.
        if (text.at(length - 1).isHighSurrogate())
            --length;
        text = TextRules::Trim(text.left(length));
    }
    return text;
}

QStringList ImportText::GroupPath(const QString& path)
{
    QStringList names;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (!TextRules::IsBlank(part))
            names.append(GroupName(part));
    }
    return names;
}
