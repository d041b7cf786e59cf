// The zelvane schema on a team server. The statements are those of docs/team-server.sql, which the
// program carries: its numbered "migration" sections are run here, in order, by a login that may
// create the schema; the administrator runs the whole script once instead.
#pragma once

#include <QByteArray>

class TeamConnection;

class TeamSchema
{
public:
    // The schema version this build reads and writes.
    static constexpr int CurrentVersion = 1;

    // Makes sure the server holds the schema at CurrentVersion, making or migrating it when the
    // login may. Throws AppError saying which rights are missing, or that the server's schema is
    // newer than this build.
    static void Ensure(TeamConnection& connection);
    // Whether the login may add and change rows (insert and update on both tables).
    static bool MayWrite(TeamConnection& connection);

    // The whole script, and one section of it ("" when there is none).
    static QByteArray ServerScript();
    static QByteArray Migration(int number);
    static QByteArray Grants();

private:
    static void migrate(TeamConnection& connection, int from);
};
