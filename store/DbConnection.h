// The connection to the encrypted database file (SQLCipher through its C API).
#pragma once

#include <QString>

struct sqlite3;
class MasterKey;

class DbConnection
{
public:
    DbConnection() = default;
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    void SetDatabase(const QString& path) { m_path = path; }
    void SetPassword(const QString& password)
    {
        m_password = password;
        m_master = nullptr;
    }
    // Keys the file with a master password's derived key instead (null: the password again). The
    // key is read at each open and must outlive the connection's use of it.
    void SetMasterKey(const MasterKey* key) { m_master = key; }
    const QString& DatabasePath() const { return m_path; }
    // Whether the last failed open failed because the key does not open the file (or the file is
    // no database at all: the engine cannot tell these apart).
    bool KeyRejected() const { return m_keyRejected; }

    // Opens the file, or creates a new, empty, encrypted database when none exists. Refuses an
    // engine without encryption and a file that the key does not open. Throws AppError.
    void Open();
    // The same for a file that must already exist (nothing is created), without the busy cursor:
    // for a thread other than the GUI thread.
    void OpenExisting();
    // Takes the other connection's open handle (closing its own first); the other is left closed.
    // The handle is used by one thread at a time: whoever opened it hands it over once it is done.
    void TakeOver(DbConnection& other);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // Runs a statement without a result. Throws AppError with the engine's message.
    void ExecSQL(const QString& sql);

    long long LastInsertRowId() const;
    sqlite3* Handle() const { return m_db; }

    // The database password: ZELVANE_DB_PASSWORD when set, else the build-time default.
    static QString DefaultPassword();

private:
    void open(int flags);

    QString m_path;
    QString m_password;
    const MasterKey* m_master = nullptr;
    bool m_keyRejected = false;
    sqlite3* m_db = nullptr;
};
