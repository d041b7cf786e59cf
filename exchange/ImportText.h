// Text rules shared by the import readers: reading and decoding a file, addresses with ports,
// accounts with domains, yes/no values, and the wording of a broken file's message.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class ImportText
{
public:
    // Files larger than this are not connection lists; they are refused before being read whole.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    // The whole file. Throws AppError naming the file when it cannot be read or is too large.
    static QByteArray ReadFile(const QString& path);

    // What bytes that are neither marked nor UTF-8 are taken for.
    enum class Fallback { SystemCodePage, Gb18030 };

    // Text by its byte-order mark (UTF-8, UTF-16 LE or BE); without one, UTF-8 when the bytes are
    // valid UTF-8, UTF-16 LE when they look like it (a zero high byte first), else the system's
    // code page (files saved by Windows programs in the ANSI code page), or GB18030 first when
    // asked (what Chinese spreadsheet programs save, whatever this system's code page).
    static QString Decode(const QByteArray& bytes, Fallback fallback = Fallback::SystemCodePage);

    // "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address. *host gets IPv6 in brackets,
    // *port the port or 0 when none is given. False with *problem (Chinese) when the text is not one
    // of these forms or the port is not 1 to 65535.
    static bool SplitHostPort(const QString& text, QString* host, int* port, QString* problem);

    // Decimal 1 to 65535, blanks around allowed.
    static bool ParsePort(const QString& text, int* port);

    // DOMAIN\user when a domain is given and the user name names none itself; the user name alone
    // otherwise; "" without a user name.
    static QString Account(const QString& domain, const QString& user);

    // A group's name from a file as the list can store it: trimmed, line breaks as blanks, "/"
    // (which separates the names of a path) as "／", cut to the longest name a group may have; a
    // blank name becomes "未命名分组", so the group is kept apart from its parent.
    static QString GroupName(const QString& name);
    // A path of group names written "上海/财务部": split at "/", blank parts left out, each name as
    // GroupName makes it.
    static QStringList GroupPath(const QString& path);

    // "true", "yes", "1" (any case).
    static bool IsTrue(const QString& text);

    // The text in a blob that Windows protected for the current user (UTF-16 LE, trailing zeros
    // dropped); "" when it cannot be opened here (always off Windows).
    static QString UnprotectWindowsText(const QByteArray& blob);

    // The file's full path in the system's notation, as entries name their source.
    static QString SourcePath(const QString& path);

    // "第 n 行"
    static QString Line(long long line);

    // Settings that change how a connection is made and that the list cannot keep, as the
    // preview names them.
    static QString GatewaySetting() { return QStringLiteral("RD 网关设置"); }
    static QString StartProgramSetting() { return QStringLiteral("启动程序设置"); }
    static QString RemoteAppSetting() { return QStringLiteral("RemoteApp 设置"); }

    // The message of a file that cannot be imported: the file, where in it, what is wrong.
    static QString FileError(const QString& path, const QString& where, const QString& what);
};
