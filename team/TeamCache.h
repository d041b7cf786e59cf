// The team lists in the local encrypted store: the lists joined, the last copy of each list's rows
// and groups (shown when the server cannot be reached), and the passwords a member chose to keep
// for team computers and groups, keyed by their uuid, and the local groups whose logins a member
// chose for team groups. Five added tables, made at every open like
// the group tables; a file with them still opens in a build that does not know them. Each
// operation runs fixed statements with bound values on the query it is given.
#pragma once

#include "team/TeamComputer.h"
#include "team/TeamGroup.h"
#include "team/TeamListEntry.h"

#include <QStringList>
#include <QVector>

class DbQuery;

class TeamCache
{
public:
    // Each "if not exists", in order.
    static QStringList TableStatements();

    // Every joined list, in display order; and one (id 0 when there is none).
    static QVector<TeamListEntry> Lists(DbQuery& q);
    static TeamListEntry List(DbQuery& q, int id);
    // Keeps a newly joined list; returns its id. A blank name becomes the database's name.
    static int AddList(DbQuery& q, const TeamListEntry& entry);
    // Stores a list's name and settings (a changed password, say).
    static void UpdateList(DbQuery& q, const TeamListEntry& entry);
    // Forgets a list: its copy and the passwords kept for its computers and groups go with it;
    // the server keeps everything. One transaction of its own.
    static void RemoveList(DbQuery& q, int id);

    // Replaces the copy of a list's rows, in one transaction of its own.
    static void SaveCopy(DbQuery& q, int id, const QVector<TeamGroup>& groups,
                         const QVector<TeamComputer>& computers, const QString& copiedAt);
    // Writes the rows that changed and drops the ones removed, in one transaction of its own.
    static void SaveChanges(DbQuery& q, int id, const QVector<TeamGroup>& groups,
                            const QStringList& removedGroups, const QVector<TeamComputer>& computers,
                            const QStringList& removedComputers, const QString& copiedAt);
    static void ReadCopy(DbQuery& q, int id, QVector<TeamGroup>* groups, QVector<TeamComputer>* computers);

    // The password kept for a team computer's or group's uuid ("" when none); account receives
    // the account kept with it (for a group whose account the member chose locally).
    static QString Password(DbQuery& q, const QString& uuid, QString* account = nullptr);
    static bool HasPassword(DbQuery& q, const QString& uuid);
    // teamid: the list it belongs to, so that leaving the list forgets it, whatever became of the row.
    static void RememberPassword(DbQuery& q, int teamid, const QString& uuid, const QString& account,
                                 const QString& password);
    static void ForgetPassword(DbQuery& q, const QString& uuid);

    // The local group whose account and password a team group's computers connect with, as this
    // member chose (0: none); the password stays the local group's own.
    static int LocalGroupFor(DbQuery& q, const QString& uuid);
    // groupid 0 forgets the choice.
    static void SetLocalGroupFor(DbQuery& q, int teamid, const QString& uuid, int groupid);
};
