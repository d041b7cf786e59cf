// One joined team list: a source of rows and groups beside the local list. Online it reads the list
// from the team's server, writes each change there at once (an edit names the version it was made
// from, and one made from an older version is refused), and keeps the last copy in the local
// store; offline it serves that copy, read-only. It never sends a password to the server.
//
// Everything runs on the calling thread. Server failures that break the connection turn the list
// offline (Online() false, the rows as last read); Connect() tries again.
#pragma once

#include "team/TeamComputer.h"
#include "team/TeamConnection.h"
#include "team/TeamGroup.h"
#include "team/TeamListEntry.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class DbConnection;

class TeamList
{
public:
    // local: the open local store that keeps the copy; entry: the joined list (its id keys the copy).
    TeamList(DbConnection& local, const TeamListEntry& entry);

    const TeamListEntry& Entry() const { return m_entry; }
    // A changed name or login (the next Connect uses it).
    void SetEntry(const TeamListEntry& entry) { m_entry = entry; }

    // Connects, makes sure the server has the schema, subscribes to changes, purges rows removed
    // more than 30 days ago (when it may) and reads the list. On failure the local copy is served
    // and LastError() says why. Returns Online().
    bool Connect(int timeoutSeconds = 10);
    // The same in steps, for the event loop (TeamListWatch): BeginConnect starts without waiting;
    // ContinueConnect moves on each time Socket() is ready for what it last asked, and once the
    // connection is made does the rest of Connect. Done: Online() or LastError() tells how it went.
    enum class ConnectStep { WaitRead, WaitWrite, Done };
    ConnectStep BeginConnect();
    ConnectStep ContinueConnect();
    // Gives up a connection under way (it took too long): offline with the reason.
    void AbandonConnect(const QString& why);
    // The server's addresses, looked up without blocking, for the next BeginConnect.
    void SetServerAddresses(const QStringList& addresses) { m_entry.settings.addresses = addresses; }
    // An attempt that failed before its connection was started (the name not found): offline.
    void FailConnect(const QString& why) { goOffline(why); }
    bool Connecting() const { return m_connecting; }
    // Called whenever the list goes offline (the connection is closed by then).
    void SetOfflineHook(std::function<void()> hook) { m_offlineHook = std::move(hook); }
    // Reads the local copy alone, without trying the server (an offline start).
    void LoadCopy();
    void Disconnect();
    bool Online() const { return m_online; }
    // Offline, or the login may only read.
    bool ReadOnly() const { return !m_online || !m_mayWrite; }
    // Why the list is read-only ("" when it is not): for the tooltip of the disabled commands.
    QString ReadOnlyReason() const;
    // The reason of the last failure to reach the server ("" after success).
    const QString& LastError() const { return m_lastError; }

    // The live rows (removed ones are not among them), groups ordered by displayorder, name.
    // A row whose group or parent has been removed stands at the top of the team list.
    const QVector<TeamGroup>& Groups() const { return m_groups; }
    const QVector<TeamComputer>& Computers() const { return m_computers; }
    const TeamComputer* FindComputer(const QString& uuid) const;
    const TeamGroup* FindGroup(const QString& uuid) const;
    // A group's uuid and those of the groups above it, nearest first ("" gives none). Bounded by
    // the number of groups, so a loop written by another program ends.
    QStringList GroupChain(const QString& groupUuid) const;

    // Reads what changed since the last read (the whole list after a connect) and keeps it in the
    // local copy. False when the server could not be reached (the list is then offline).
    bool Refresh();
    // The connection's socket, to watch for change notices or a connection under way (-1 offline).
    int Socket() const { return m_online || m_connecting ? m_conn.Socket() : -1; }
    // Takes the notices that have arrived without waiting. True when the list changed: another
    // member wrote (the list has been read again, unless refresh is false: then the caller reads
    // it when it likes) or the connection was lost (now offline).
    bool TakeChanges(bool refresh = true);

    // ---- writes: each is one transaction on the server; each throws AppError when the list is
    // read-only or the server refuses, and reads the list again after it.
    enum class Outcome {
        Saved,
        Conflict, // changed by someone else since it was read: nothing written
        Missing,  // removed (or never there): nothing written
    };
    // "该计算机已被他人修改，已显示最新内容。"
    static QString ConflictMessage();
    // The text for a row that another member has removed meanwhile.
    static QString MissingMessage();

    // Adds a computer (its uuid made here when blank); returns the row as stored.
    TeamComputer AddComputer(const TeamComputer& computer);
    // Writes an edit made from edited.version. current receives the row as the server now has it:
    // the stored edit, the newer row that refused it, or the removed row.
    Outcome UpdateComputer(const TeamComputer& edited, TeamComputer* current);
    // Moves the computers (each at the version it was read) into groupUuid ("" the top), all or
    // none; conflicting receives the first that refused.
    Outcome MoveComputers(const QVector<TeamComputer>& computers, const QString& groupUuid,
                          TeamComputer* conflicting);
    // Marks the computers removed; they stay on the server for 30 days.
    void RemoveComputers(const QStringList& uuids);
    // Computers removed in the last 30 days, most recent first.
    QVector<TeamComputer> RemovedComputers();
    void RestoreComputers(const QStringList& uuids);

    TeamGroup AddGroup(const QString& name, const QString& parentUuid);
    // Writes name, parent and account of a group edited from edited.version. A parent that is
    // the group itself or lies inside it is refused (AppError).
    Outcome UpdateGroup(const TeamGroup& edited, TeamGroup* current);
    // Marks the group removed; its computers and subgroups move to its parent.
    void RemoveGroup(const QString& uuid);
    QVector<TeamGroup> RemovedGroups();
    void RestoreGroups(const QStringList& uuids);

    // Deletes rows removed more than 30 days ago; returns how many. Needs an editor.
    int PurgeExpired();

private:
    // Runs a statement that marks rows as removed or brings them back ($1: their uuids), then
    // reads the list again; nothing for no uuids.
    void updateRows(const char* statement, const QStringList& uuids);
    // Runs a server step; a failure that broke the connection turns the list offline. Rethrows.
    void guarded(const std::function<void()>& step);
    void requireWritable() const;
    void goOffline(const QString& why);
    void finishConnect();
    // The whole list (at connect), or only what changed since the last read (while connected).
    void readAll();
    void readChanges();
    void publish();

    DbConnection& m_local;
    TeamListEntry m_entry;
    TeamConnection m_conn;
    bool m_online = false;
    bool m_connecting = false;
    bool m_mayWrite = false;
    QString m_lastError;
    std::function<void()> m_offlineHook;
    // The rows as the server has them, by uuid; and as shown (ordered, every row in a live group).
    QHash<QString, TeamGroup> m_groupRows;
    QHash<QString, TeamComputer> m_computerRows;
    QVector<TeamGroup> m_groups;
    QVector<TeamComputer> m_computers;
    QHash<QString, int> m_groupIndex; // uuid -> position in m_groups
    QHash<QString, int> m_computerIndex;
    // The oldest transaction the last read could not see ("" before the first read).
    QString m_xmin;
};
