// One transaction on a team server: everything done through the connection while it lives is kept
// by Commit, and undone otherwise.
#pragma once

class TeamConnection;

class TeamTransaction
{
public:
    // Throws AppError when it cannot begin. A snapshot reads every statement as of its first one
    // and writes nothing (a whole list read in one consistent piece).
    explicit TeamTransaction(TeamConnection& connection, bool snapshot = false);
    // Rolls back unless Commit succeeded; never throws.
    ~TeamTransaction();
    TeamTransaction(const TeamTransaction&) = delete;
    TeamTransaction& operator=(const TeamTransaction&) = delete;

    // Throws AppError; the transaction is then over (the server rolls back a failed commit).
    void Commit();

private:
    TeamConnection& m_conn;
    bool m_open = true;
};
