// The list's commands on a team list's rows. Each writes to the list's server at once (one
// transaction), and the list is read again after it; the window then shows the team rows anew.
// An edit, a move or a rename made from a row another member has changed since is refused with
// TeamList::ConflictMessage() and nothing is written. A list that is offline, or whose login may
// only read, refuses every change with the reason. Passwords never go to the server: the ones a
// member keeps for a team computer or group stay in the local store.
#pragma once

#include "connection/DisplayChoices.h"
#include "store/ComputerGroup.h"
#include "team/TeamList.h"

#include <QString>
#include <QVector>

class QWidget;
class TeamRows;

class TeamCommands
{
public:
    TeamCommands(QWidget* owner, const TeamRows& rows);

    // The list of a team computer or group (its top group too); null for a local row.
    TeamList* ListOf(int id) const;
    // Why these team rows cannot be changed: "" when every one is in a list that may be written.
    QString ReadOnlyReason(const QVector<int>& ids) const;
    // Shows ReadOnlyReason in a box when there is one; true then.
    bool RefuseReadOnly(const QVector<int>& ids, const QString& caption) const;
    // Whether computers and groups may go into target: all of one team list with the target, the
    // list's top group never moved, a group never into itself or below itself. A mix of local and
    // team rows, or of two lists, cannot move.
    bool MayMove(const QVector<int>& computers, const QVector<int>& groups, int target) const;

    // The team's groups for the group chooser: the list's top group is its top level (id 0).
    QVector<ComputerGroup> ChooserGroups(int teamId) const;

    // Each returns true when the list was written (the window shows it anew).
    bool EditComputer(int id, const QVector<DisplayChoice>& choices);
    // A new computer in a team group or the list's top group.
    bool NewComputer(int groupId, const QVector<DisplayChoice>& choices);
    // Asks once; the computers stay in the team's recycle bin for 30 days.
    bool RemoveComputers(const QVector<int>& ids);
    // target: a group of the same list, or its top group.
    bool Move(const QVector<int>& computers, const QVector<int>& groups, int target);
    bool NewGroup(int parentId, const QString& name);
    bool RenameGroup(int groupId);
    // The account the team's computers in the group connect with (the team's, no password).
    bool SetGroupAccount(int groupId);
    // This member's own account and password for a team computer, or for the computers of a team
    // group that have no account of their own; kept here only (a blank password forgets it).
    bool SetOwnLogin(int id);
    // Which local group's account and password the team group's computers without an account of
    // their own connect with, chosen among the local groups that have an account (or none).
    void ChooseLocalGroupLogin(int groupId);
    // Asks first; its computers and subgroups move to its parent, as with local groups.
    bool DeleteGroup(int groupId);

private:
    // Asks one text of a team group (its name, its account) and writes it.
    bool editGroupText(int groupId, const char* dialogName, const QString& caption, const QString& label,
                       int maxLength, QString TeamGroup::*field);
    // Shows what a refused write of a computer (or a group) means; true for Saved.
    bool saved(TeamList::Outcome result, const QString& caption, bool group = false) const;

    QWidget* m_owner;
    const TeamRows& m_rows;
};
