// The connection to the encrypted database file (SQLCipher through its C API).
#pragma once

#include <QString>

struct sqlite3;

class DbConnection
{
public:
    DbConnection() = default;
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    void SetDatabase(const QString& path) { m_path = path; }
    void SetPassword(const QString& password) { m_password = password; }

    // Opens the file, or creates a new, empty, encrypted database when none exists. Refuses an
    // engine without encryption and a file that the key does not open. Throws AppError.
    void Open();
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // Runs a statement without a result. Throws AppError with the engine's message.
    void ExecSQL(const QString& sql);

    long long LastInsertRowId() const;
    sqlite3* Handle() const { return m_db; }

    // The database password: ZELVANE_DB_PASSWORD when set, else the build-time default.
    static QString DefaultPassword();

private:
    QString m_path;
    QString m_password;
    sqlite3* m_db = nullptr;
};
