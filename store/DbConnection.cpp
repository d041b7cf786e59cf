#include "store/DbConnection.h"

#include "core/AppError.h"
#include "store/BusyCursor.h"
#include "store/MasterKey.h"

#include <sqlite3.h>

#ifndef SQLITE_HAS_CODEC
#error "SQLITE_HAS_CODEC must be defined so that the SQLCipher API is used"
#endif

namespace
{

QString engineMessage(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// The single text value of a one-row statement, or a null QString when it returns no row.
QString singleValue(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw AppError(engineMessage(db));
    QString result;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        result = QString::fromUtf8(text ? text : "");
    } else if (rc != SQLITE_DONE) {
        const QString message = engineMessage(db);
        sqlite3_finalize(stmt);
        throw AppError(message);
    }
    sqlite3_finalize(stmt);
    return result;
}

} // namespace

DbConnection::~DbConnection()
{
    Close();
}

QString DbConnection::DefaultPassword()
{
    const QByteArray fromEnv = qgetenv("ZELVANE_DB_PASSWORD");
    return fromEnv.isEmpty() ? QStringLiteral(ZELVANE_DEFAULT_DB_PASSWORD) : QString::fromUtf8(fromEnv);
}

void DbConnection::Open()
{
    BusyCursor busy;
    open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void DbConnection::OpenExisting()
{
    open(SQLITE_OPEN_READWRITE);
}

void DbConnection::TakeOver(DbConnection& other)
{
    if (&other == this)
        return;
    Close();
    m_db = other.m_db;
    other.m_db = nullptr;
}

void DbConnection::open(int flags)
{
    Close();
    m_keyRejected = false;
    sqlite3* db = nullptr;
    const QByteArray path = m_path.toUtf8();
    // One thread at a time uses a connection, so the engine need not lock around every call (a
    // tenth of reading the list goes to that locking otherwise).
    flags |= SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.constData(), &db, flags, nullptr) != SQLITE_OK) {
        const QString message = engineMessage(db);
        sqlite3_close(db);
        throw AppError(message);
    }
    // Set before the first statement, the key checks included: a second instance that finds the
    // file locked by a writer waits for it instead of failing.
    sqlite3_busy_timeout(db, 5000);
    try {
        int keyed = SQLITE_OK;
        if (m_master) {
            m_master->WithKeyText([&](const char* text, int size) { keyed = sqlite3_key(db, text, size); });
        } else {
            const QByteArray key = m_password.toUtf8();
            keyed = sqlite3_key(db, key.constData(), key.size());
        }
        if (keyed != SQLITE_OK)
            throw AppError(engineMessage(db));
        // A plain SQLite engine accepts the key silently and writes clear text; refuse it.
        if (singleValue(db, "PRAGMA cipher_version").isEmpty())
            throw AppError(QStringLiteral("The database engine does not encrypt (SQLCipher is missing)"));
        // Keeps newer SQLCipher builds on the same file format; older ones ignore it.
        sqlite3_exec(db, "PRAGMA cipher_compatibility = 3", nullptr, nullptr, nullptr);
        // A wrong key, a plain or a foreign file shows only at the first read.
        singleValue(db, "select count(*) from sqlite_master");
    } catch (...) {
        m_keyRejected = sqlite3_errcode(db) == SQLITE_NOTADB;
        sqlite3_close(db);
        throw;
    }
    m_db = db;
}

void DbConnection::Close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void DbConnection::ExecSQL(const QString& sql)
{
    if (!m_db)
        throw AppError(QStringLiteral("Database connection is not open"));
    BusyCursor busy;
    char* error = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_exec(m_db, text.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : engineMessage(m_db);
        sqlite3_free(error);
        throw AppError(message);
    }
}

long long DbConnection::LastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}
