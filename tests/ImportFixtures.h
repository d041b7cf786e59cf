// Shared by the import and export tests: where the fixture files are, and an entry as one line
// of text, so a table row can name what a reader must find and a failure shows every field.
#pragma once

#include "exchange/ImportEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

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
// empty password whose source held one; screen as "full", "window WxH" or "-".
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
    return QStringLiteral("%1 | %2:%3 | %4 | %5 | %6 | %7 | %8")
        .arg(e.name, e.address)
        .arg(e.port)
        .arg(e.account, password, screen,
             e.mapDrives ? QStringLiteral("drives") : QStringLiteral("no drives"), note);
}

} // namespace ImportFixtures
