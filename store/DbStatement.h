// One statement prepared once and run many times with new values: for writing many rows in one
// transaction, where preparing the text again for each row would cost more than the row itself.
// Values are bound by position (?1, ?2…); texts are bound as text, as DbQuery binds them.
#pragma once

#include <QString>

class DbConnection;
struct sqlite3_stmt;

class DbStatement
{
public:
    // Throws AppError with the engine's message.
    DbStatement(DbConnection& connection, const char* sql);
    ~DbStatement();
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;

    void Bind(int position, const QString& value);
    void Bind(int position, long long value);
    // Runs it to its end and makes it ready for the next values. Throws AppError.
    void Exec();

private:
    DbConnection& m_conn;
    sqlite3_stmt* m_stmt = nullptr;
};
