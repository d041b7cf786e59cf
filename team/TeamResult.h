// The rows of one statement run on a team server, held until the object goes. Values are read as
// text by row and column position; null reads as "".
#pragma once

#include <QString>

struct pg_result;

class TeamResult
{
public:
    TeamResult() = default;
    explicit TeamResult(pg_result* result) : m_result(result) {}
    ~TeamResult();
    TeamResult(TeamResult&& other) noexcept;
    TeamResult& operator=(TeamResult&& other) noexcept;
    TeamResult(const TeamResult&) = delete;
    TeamResult& operator=(const TeamResult&) = delete;

    int Rows() const;
    // Rows changed by an insert, update or delete.
    int Affected() const;
    QString Text(int row, int column) const;
    long long Integer(int row, int column) const;
    bool IsNull(int row, int column) const;
    // "t" as PostgreSQL writes a true boolean.
    bool Boolean(int row, int column) const { return Text(row, column) == QLatin1String("t"); }

private:
    pg_result* m_result = nullptr;
};
