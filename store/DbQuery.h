// A query on a DbConnection: statement text with :Name parameters, a buffered result with a
// cursor, and field access by position or by lower-case column name.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class DbConnection;

class DbQuery
{
public:
    explicit DbQuery(DbConnection& connection) : m_conn(connection) {}

    // Replaces the text, discards any result held, forgets parameter values.
    void SetSQL(const QString& sql);
    const QString& SQL() const { return m_sql; }
    // The connection the query runs on.
    DbConnection& Connection() const { return m_conn; }
    void SetParam(const QString& name, const QString& value); // name without ':'
    void SetParam(const QString& name, long long value);
    // For "in (...)" over many values: the text ":<prefix>0,:<prefix>1,..." of count parameters,
    // to put in the statement, and, once it is set, the values bound to them in order.
    static QString ListParams(const QString& prefix, int count);
    void SetListParams(const QString& prefix, const QVector<int>& values);
    // The most values one list statement carries (the engine allows 999 parameters).
    static constexpr int MaxListParams = 500;

    // Runs a select: positioned on the first row. Throws AppError.
    void Open();
    // Runs an insert, update or delete. Throws AppError.
    void ExecSQL();
    void Close();
    // Row id of the last insert on this query's connection.
    long long LastInsertRowId() const;

    bool Eof() const { return m_row >= m_rows.size(); }
    void Next();
    int RecordCount() const { return m_rows.size(); }

    // Null, or no current row, reads as "" and 0.
    QString FieldAsString(int position) const;
    QString FieldAsString(const QString& name) const;
    long long FieldAsInteger(int position) const;
    long long FieldAsInteger(const QString& name) const;
    bool FieldIsNull(int position) const;
    bool FieldIsNull(const QString& name) const;

private:
    QVariant value(int position) const;
    int positionOf(const QString& name) const;
    void run(bool keepRows);

    DbConnection& m_conn;
    QString m_sql;
    QHash<QString, QVariant> m_params;
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    int m_row = 0;
};
