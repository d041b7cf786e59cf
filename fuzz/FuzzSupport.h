// Shared set-up of the fuzz targets: a private home, offscreen Qt, one QCoreApplication, and a
// way to report a broken property as a crash that libFuzzer keeps.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

class DbConnection;

namespace fuzz
{

// Once per process: makes a private folder under $TMPDIR (default /tmp) and points HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at it, so the data protection's key file and
// anything else a target writes never lands in the real user's folders; sets
// QT_QPA_PLATFORM=offscreen and creates the QCoreApplication. Later calls do nothing.
void SetUp();

// The private folder of SetUp, with a trailing '/'.
QString TempDir();

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Prints "property broken: what" and the detail (never a stored secret) and aborts, which
// libFuzzer reports as a crash and saves the input of.
[[noreturn]] void Fail(const char* what, const QString& detail = QString());

// Fails unless the condition holds.
inline void Check(bool condition, const char* what)
{
    if (!condition)
        Fail(what);
}

// As above, with a detail made only on failure: detail() returns a QString.
template <typename Detail> void Check(bool condition, const char* what, const Detail& detail)
{
    if (!condition)
        Fail(what, detail());
}

// Creates the two tables of a new database, as datamodule/DM_Unit.cpp does on a first start.
void CreateTables(DbConnection& conn);

// Text for a failure message: the code units in hex, so control characters stay visible.
QString Shown(const QString& text);

} // namespace fuzz
