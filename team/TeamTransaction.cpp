#include "team/TeamTransaction.h"

#include "core/AppError.h"
#include "team/TeamConnection.h"

TeamTransaction::TeamTransaction(TeamConnection& connection, bool snapshot) : m_conn(connection)
{
    m_conn.Exec(snapshot ? "begin isolation level repeatable read, read only" : "begin");
}

TeamTransaction::~TeamTransaction()
{
    if (!m_open || !m_conn.IsOpen())
        return;
    try {
        m_conn.Exec("rollback");
    } catch (const AppError&) {
        // A connection that broke meanwhile has no transaction left to undo.
    }
}

void TeamTransaction::Commit()
{
    m_open = false;
    m_conn.Exec("commit");
}
