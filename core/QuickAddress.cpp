/*
 * Decides whether a find text is an address to connect to rather than words to look for, and
 * splits it into host and port. Bracketed text is an IPv6 address with an optional port; two or
 * more colons without brackets are a bare IPv6 address, which cannot carry a port. Anything else
 * may end in ":port" and must be a four-number IPv4 address or a dotted host name, or a single
 * label when a port follows. Both outputs are written only when it returns true.
 */
#include "core/QuickAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace
{
// Accepts only 1 to 65535, so ":0" or ":70000" makes the whole text no address.
bool portOf(const QString& text, int* port)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // The explicit '+' test rejects texts such as "+80".
    if (!ok || value < 1 || value > 65535 || text.startsWith(QLatin1Char('+')))
        return false;
    *port = value;
    return true;
}
} // namespace

bool QuickAddress::Parse(const QString& text, QString* address, int* port)
{
    const QString t = text.trimmed();
    // Any inner space means several find words, never one address.
    if (t.isEmpty() || t.contains(QLatin1Char(' ')))
        return false;
    QString host = t;
    int p = 3389;
    if (t.startsWith(QLatin1Char('['))) {
        const int close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty() && !(rest.startsWith(QLatin1Char(':')) && portOf(rest.mid(1), &p)))
            return false;
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else if (t.count(QLatin1Char(':')) >= 2) {
        // Here the whole text is the host, so "::1" keeps port 3389.
        if (QHostAddress(t).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else {
        const int colon = t.indexOf(QLatin1Char(':'));
        const bool withPort = colon >= 0;
        if (withPort) {
            host = t.left(colon);
            if (!portOf(t.mid(colon + 1), &p))
                return false;
        }
        // Total length 1 to 253, labels of up to 63 letters, digits or inner hyphens, and at least
        // one dot.
        static const QRegularExpression hostName(
            QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:["
                           "A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$"));
        // Three dots keeps only the full four-number form.
        const bool ipv4 = QHostAddress(host).protocol() == QAbstractSocket::IPv4Protocol &&
                          host.count(QLatin1Char('.')) == 3;
        static const QRegularExpression label(
            QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
        // A single word is more likely a name being looked for than a host, unless a port says
        // otherwise.
        if (!ipv4 && !hostName.match(host).hasMatch() && !(withPort && label.match(host).hasMatch()))
            return false;
        // Four numbers that are no IPv4 address are no host name either.
        if (!ipv4 && QRegularExpression(QStringLiteral("^[0-9.]+$")).match(host).hasMatch())
            return false;
    }
    *address = host;
    *port = p;
    return true;
}
