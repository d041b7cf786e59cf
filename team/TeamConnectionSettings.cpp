/*
 * Turns the stored server settings into what libpq is given. The TLS choice maps to and from
 * libpq's sslmode words. ConnectionKeywords builds parallel keyword and value arrays that
 * TeamConnection hands to PQconnectdbParams or PQconnectStartParams. When addresses were looked up
 * beforehand, each address is paired with the server's name, so libpq connects to the address yet
 * still has the name for TLS.
 */
#include "team/TeamConnectionSettings.h"

#include <QHostAddress>

#include <QByteArray>

TeamConnectionSettings::Tls TeamConnectionSettings::DefaultTls(const QString& server)
{
    // Only the three exact spellings IsLocalServer knows count as this machine; every other name
    // or address gets Require.
    return IsLocalServer(server) ? Tls::Disable : Tls::Require;
}

bool TeamConnectionSettings::IsLocalServer(const QString& server)
{
    // Trimmed and lowered first, so " LocalHost " matches as well.
    const QString s = server.trimmed().toLower();
    return s == QLatin1String("localhost") || s == QLatin1String("127.0.0.1") || s == QLatin1String("::1");
}

QString TeamConnectionSettings::SslMode(Tls tls)
{
    switch (tls) {
    case Tls::VerifyFull:
        return QStringLiteral("verify-full");
    case Tls::Disable:
        return QStringLiteral("disable");
    case Tls::Require:
        break;
    }
    // Reached for Require and for any value outside the enum, so the result is never empty.
    return QStringLiteral("require");
}

TeamConnectionSettings::Tls TeamConnectionSettings::TlsFromSslMode(const QString& mode)
{
    if (mode == QLatin1String("verify-full"))
        return Tls::VerifyFull;
    if (mode == QLatin1String("disable"))
        return Tls::Disable;
    // Any other text, an empty or unknown mode included, reads as Require.
    return Tls::Require;
}

QStringList TeamConnectionSettings::TlsCaptions()
{
    // The order must follow the enum: index 0 Require, 1 VerifyFull, 2 Disable, so a caption's
    // index equals the enum value.
    return {QStringLiteral("要求"), QStringLiteral("验证证书"), QStringLiteral("不使用")};
}

void TeamConnectionSettings::ConnectionKeywords(int timeoutSeconds, int statementSeconds,
                                                std::vector<QByteArray>* keys,
                                                std::vector<QByteArray>* values) const
{
    auto add = [&](const char* key, const QString& value) {
        keys->push_back(QByteArray(key));
        values->push_back(value.toUtf8());
    };
    // With two addresses, host becomes the trimmed name twice joined by a comma and hostaddr the
    // two addresses; the lists have the same count, so libpq can pair each address with the name.
    if (addresses.isEmpty()) {
        add("host", server.trimmed());
    } else {
        // One name for each address: libpq tries them in turn, as it would after its own lookup.
        QStringList hosts;
        for (int i = 0; i < addresses.size(); ++i)
            hosts << server.trimmed();
        add("host", hosts.join(QLatin1Char(',')));
        add("hostaddr", addresses.join(QLatin1Char(',')));
    }
    add("port", QString::number(port));
    add("dbname", database);
    add("user", user);
    add("password", password);
    add("sslmode", SslMode(tls));
    add("connect_timeout", QString::number(timeoutSeconds));
    // statement_timeout is in milliseconds: 30 seconds becomes "-c statement_timeout=30000", set
    // for the session when it starts.
    add("options", QStringLiteral("-c statement_timeout=%1").arg(statementSeconds * 1000));
    add("application_name", QStringLiteral("zelvane"));
    add("client_encoding", QStringLiteral("UTF8"));
    // A server that vanishes without closing the connection is noticed in about a minute.
    add("keepalives", QStringLiteral("1"));
    // 30 idle seconds, then up to 3 probes 10 seconds apart: about 30 + 3 × 10 = 60 seconds before
    // the connection is given up.
    add("keepalives_idle", QStringLiteral("30"));
    add("keepalives_interval", QStringLiteral("10"));
    add("keepalives_count", QStringLiteral("3"));
}

QString TeamConnectionSettings::Describe() const
{
    // Built from the fields alone, not from the keyword lists, so the password cannot appear.
    return QStringLiteral("%1@%2:%3/%4").arg(user, server.trimmed()).arg(port).arg(database);
}

bool TeamConnectionSettings::NeedsLookup() const
{
    const QString host = server.trimmed();
    // A name starting with "/" is a socket folder, and an empty server leaves the choice to libpq,
    // so neither needs a lookup; text that QHostAddress parses is already an address.
    return !host.isEmpty() && !host.startsWith(QLatin1Char('/')) && QHostAddress(host).isNull();
}
