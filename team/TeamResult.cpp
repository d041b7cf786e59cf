/*
 * Owns one libpq result and reads its cells; the result is freed once, by whichever object holds
 * it last. Built without libpq, every reader answers as for an empty result.
 */
#include "team/TeamResult.h"

#ifdef ZELVANE_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <utility>

TeamResult::~TeamResult()
{
#ifdef ZELVANE_HAVE_LIBPQ
    if (m_result)
        PQclear(m_result);
#endif
}

TeamResult::TeamResult(TeamResult&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}

// Swapping hands this object's old result to other, which frees it when that object goes.
TeamResult& TeamResult::operator=(TeamResult&& other) noexcept
{
    if (this != &other)
        std::swap(m_result, other.m_result);
    return *this;
}

#ifdef ZELVANE_HAVE_LIBPQ
int TeamResult::Rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int TeamResult::Affected() const
{
    // PQcmdTuples gives "" for a statement that changes no rows, and toInt reads "" as 0.
    return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : 0;
}

QString TeamResult::Text(int row, int column) const
{
    // A cell outside the result reads as ""; libpq also gives "" for a null cell, so Text alone
    // cannot tell the two apart.
    if (!m_result || row >= PQntuples(m_result) || column >= PQnfields(m_result))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

bool TeamResult::IsNull(int row, int column) const
{
    if (!m_result || row >= PQntuples(m_result) || column >= PQnfields(m_result))
        return true;
    return PQgetisnull(m_result, row, column) != 0;
}
#else
int TeamResult::Rows() const
{
    return 0;
}

int TeamResult::Affected() const
{
    return 0;
}

QString TeamResult::Text(int, int) const
{
    return QString();
}

bool TeamResult::IsNull(int, int) const
{
    return true;
}
#endif

long long TeamResult::Integer(int row, int column) const
{
    return Text(row, column).toLongLong();
}
