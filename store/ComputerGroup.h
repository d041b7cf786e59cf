// Groups of the list: one row of the computegroup table, the membership of computers
// (computemember) and the store operations on both. A computer without a membership row is in no
// group; parent 0 is the top level. Each operation runs fixed statements with bound values on the
// query it is given; the ones that change several rows do so in one transaction of their own, so
// they must not be called inside another.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class DbQuery;
struct ComputerRecord;

struct ComputerGroup {
    int id = 0;
    QString gname;
    int parentid = 0; // 0: at the top level
    QString account;
    QString loginpwd;
    int displayorder = 0;

    // The longest name the column is declared for.
    static constexpr int MaxNameLength = 64;

    // The two tables and their indexes, each "if not exists", in order: made at every open, so
    // a file made by a build without groups gets them and a new file has them from the start.
    static QStringList TableStatements();
    // Whether the file has both tables (a file that could not take them when it was opened
    // has none: it is read as a list without groups).
    static bool TablesPresent(DbQuery& q);

    // Makes a group inside parentId (0: the top level), with displayorder 0, so it stands among
    // its siblings by name; returns its id. Throws
    // AppError for a blank name, one longer than MaxNameLength or holding "/" (the separator of
    // group paths), and for a parent that does not exist.
    static int Create(DbQuery& q, const QString& name, int parentId);
    // The same name rules; throws AppError for a group that does not exist.
    static void Rename(DbQuery& q, int id, const QString& name);
    // Removes the group; its subgroups and computers move to its parent. No computer is removed.
    // Returns the computers whose shared account may change (see AffectedBy).
    static QVector<int> Delete(DbQuery& q, int id);
    // Puts the group under newParentId (0: the top level). False, with nothing changed, when the
    // group or the new parent does not exist or the new parent is the group or lies inside it.
    // affected (when given) receives the computers whose shared account may change.
    static bool Move(DbQuery& q, int id, int newParentId, QVector<int>* affected = nullptr);
    // Stores the group's account and password as a computer's own are stored; a blank account
    // clears both. Throws AppError for a line break in the account (it goes into the connection
    // file line by line) and for a group that does not exist. Returns the affected computers.
    static QVector<int> SetAccount(DbQuery& q, int id, const QString& account, const QString& password);
    // The same write alone, without a transaction of its own and without reading who is affected
    // (for a caller inside one, such as an import that makes the group it sets).
    static void WriteAccount(DbQuery& q, int id, const QString& account, const QString& password);

    // Moves the computers into groupId (0: out of every group), all in one transaction; ids of
    // computers that do not exist are passed over. Throws AppError for a group that does not
    // exist. Returns the moved computers whose own account is blank: their shared account may
    // change.
    static QVector<int> MoveComputers(DbQuery& q, const QVector<int>& computeIds, int groupId);
    // One computer's membership, without a transaction of its own (for a caller inside one, such
    // as an import).
    static void SetMembership(DbQuery& q, int computeId, int groupId);
    // Puts the computers into groupId (not 0) a few hundred a statement, without a transaction of
    // its own and without reading who is affected (for an import, inside its own).
    static void AddMembers(DbQuery& q, const QVector<int>& computeIds, int groupId);

    // Every group, ordered by displayorder, name, id (so each parent's children come in list
    // order). A parent that does not exist, or a loop of parents written by some other program,
    // reads as the top level.
    static QVector<ComputerGroup> ReadTree(DbQuery& q);
    // The row of one group; id 0 when there is none.
    static ComputerGroup ReadGroup(DbQuery& q, int id);
    // Computer id to group id, for the members of groups that exist.
    static QHash<int, int> ReadMembership(DbQuery& q);
    // The group a computer is in; 0 for none.
    static int GroupOf(DbQuery& q, int computeId);

    // The names from the top down to the computer's group joined by "/" ("上海/财务部"); "" when
    // it is in no group.
    static QString PathOf(DbQuery& q, int computeId);
    // The same for a group of a tree read with ReadTree.
    static QString PathOfGroup(const QVector<ComputerGroup>& tree, int groupId);
    // The group at the end of a path of names from the top (split at "/", each name trimmed,
    // empty parts skipped), making the groups that are missing. Names match exactly; among
    // namesakes the first in list order is taken. 0 for an empty path. No transaction of its
    // own: an import calls it inside its own.
    static int FindOrCreatePath(DbQuery& q, const QString& path);
    static int FindOrCreatePath(DbQuery& q, const QStringList& names, int parentId = 0);

    // The nearest group, from the computer's own up through its parents, that has an account
    // (id 0 when none does). Only a computer whose own account is blank uses it.
    static ComputerGroup SharedAccountOf(DbQuery& q, int computeId);
    // Fills the account and password of a record whose own account is blank from its nearest
    // group with an account; returns that group's name, or "" when the record keeps its own.
    static QString ApplySharedAccount(DbQuery& q, ComputerRecord& record);

    // Of the computers in the group and its subgroups, those whose own account is blank: the
    // ones whose shared account follows the group's.
    static QVector<int> AffectedBy(DbQuery& q, int groupId);
};
