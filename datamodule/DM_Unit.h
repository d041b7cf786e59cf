// TDM: the data module. Holds the database connection and the shared query objects, opens or
// creates the database at start, and carries the store-side operations of the program.
#pragma once

#include "store/ComputerGroup.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "store/MasterKey.h"
#include "team/TeamListEntry.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <map>
#include <memory>

class AdvertFetcher;
class DbOpenAhead;
class TeamList;
class TeamListWatch;

class TDM : public QObject
{
    Q_OBJECT
public:
    // DataModuleCreate: opens or creates DataDir + "darav.prop", posts WM_LOADLIST to
    // mainWindow and starts the advert request. It shows nothing: on a failure to open it keeps
    // the error (OpenFailure) and asks the application to terminate (Terminated() is then true);
    // another error that escapes creation is kept as well (EscapedError), and start-up goes on.
    // The window layer shows them right after creation. When ahead has opened the same file on
    // its own thread, that connection is taken over instead of opening the file again.
    explicit TDM(QObject* mainWindow, QObject* parent = nullptr, DbOpenAhead* ahead = nullptr);
    // DataModuleDestroy: closes the connection.
    ~TDM() override;

    bool Terminated() const { return m_terminated; }
    // The database engine's message when the file could not be opened; "" otherwise.
    const QString& OpenFailure() const { return m_openFailure; }
    // The message of an error that escaped creation after the open, when HasEscapedError().
    bool HasEscapedError() const { return m_hasEscapedError; }
    const QString& EscapedError() const { return m_escapedError; }

    // ---- the master password -------------------------------------------------------------
    // Whether the file is kept under a master password (set, or found at start).
    bool MasterPasswordSet() const { return m_masterFile; }
    // Whether the list waits for the master password: at start with such a file, and after Lock.
    bool Locked() const { return m_locked; }
    // Derives the key of password and opens the file with it; false when it does not open it.
    // On success the list is loaded (WM_LOADLIST). Throws AppError on other failures.
    bool Unlock(const QString& password);
    // Closes the connection and wipes the key; the file stays as it is.
    void Lock();
    // Puts the file under a new master password (none set so far, or after CheckMasterPassword).
    void SetMasterPassword(const QString& password);
    // Whether password is the current master password.
    bool CheckMasterPassword(const QString& password) const;
    // Returns the file to the database password's key.
    void RemoveMasterPassword();

    // A value of the settings table, or fallback when it has none.
    QString ReadSetting(const QString& key, const QString& fallback);
    void WriteSetting(const QString& key, const QString& value);
    // Minutes without input after which a list under a master password locks; 0: never.
    int IdleLockMinutes();

    DbConnection PubConn;
    DbQuery qryTemp1{PubConn};
    DbQuery qryTemp2{PubConn};

    QPoint LastFormPoint();
    void SaveFormPoint(const QPoint& point);

    // ---- groups ---------------------------------------------------------------------------------
    // Group 0 is the top level. The operations that change which account a computer connects
    // with remove its connection file, so the next connect writes it anew. Database failures and
    // refused names throw AppError with a message to show.
    // Every group, ordered by displayorder, name, id; parentid 0 at the top level.
    QVector<ComputerGroup> ReadGroups();
    // One group (for the account dialog); id 0 when there is none.
    ComputerGroup ReadGroup(int groupid);
    // Computer id to group id; a computer not in it is in no group.
    QHash<int, int> ReadGroupMembership();
    // Makes a group inside parentid (0: the top level); returns its id.
    int CreateGroup(const QString& name, int parentid);
    void RenameGroup(int groupid, const QString& name);
    // Its subgroups and computers move to its parent; no computer is removed.
    void DeleteGroup(int groupid);
    // False, with nothing changed, when the new parent is the group itself or inside it.
    bool MoveGroup(int groupid, int parentid);
    // A blank account clears the group's account and password.
    void SetGroupAccount(int groupid, const QString& account, const QString& password);
    // Moves the computers into groupid (0: the top level), all at once.
    void MoveComputersToGroup(const QVector<int>& computeids, int groupid);
    // Removes the computers, their memberships and their connection files, all at once; returns
    // the ids that were removed.
    QVector<int> RemoveComputers(const QVector<int>& computeids);
    // "上海/财务部", or "" for a computer in no group.
    QString GroupPathOf(int computeid);
    // The name of the group whose account the computer connects with, or "" when it uses its own
    // (or has none).
    QString SharedAccountGroupName(int computeid);
    // The group at the end of a path of names, made where missing (see ComputerGroup).
    int FindOrCreateGroupPath(const QString& path);

    // ---- team lists -----------------------------------------------------------------------------
    // Lists shared with a team on a PostgreSQL server, beside the local list. Their rows, groups
    // and changes go through the TeamList of each (TeamListOf); the local store keeps the lists
    // joined, a copy of each for offline starts and the passwords the member chose to keep for
    // team computers and groups (never sent to the server). Failures throw AppError.
    // Every joined list, in display order.
    QVector<TeamListEntry> TeamLists();
    // "测试连接": "" when the server answers and holds (or may be given) the team list's schema;
    // otherwise the reason. Nothing is kept.
    static QString TestTeamConnection(const TeamConnectionSettings& settings);
    // Keeps the list and reads it (its copy is then stored); returns its id. Throws AppError with
    // the reason when the server cannot be used; nothing is kept then.
    int JoinTeamList(const TeamListEntry& entry);
    // A changed name or login of a joined list. A new login makes its connection anew on the next
    // use; a new name alone keeps it.
    void UpdateTeamList(const TeamListEntry& entry);
    // Forgets the list, its copy and the passwords kept for it; the server keeps everything.
    void LeaveTeamList(int teamid);
    // The source of a joined list's rows and groups, made on first use: connected to the server
    // when it answers, else serving the local copy read-only. Owned here; null for an unknown id.
    // With connectNow false it serves the copy at once and a TeamListWatch connects it while the
    // event loop runs (a start that shows the window first). The pointer holds until the list is
    // left or changed, or the store is locked.
    TeamList* TeamListOf(int teamid, bool connectNow = true);
    // Keeps a joined list current while the event loop runs (change notices, a check now and
    // then, reconnecting while offline, connecting at once when it is not online) and tells of
    // every change by TeamListChanged. False for an unknown id.
    bool FollowTeamList(int teamid);
    // The password kept for a team computer's or group's uuid ("" when none), and the account kept
    // with it.
    QString TeamPassword(const QString& uuid, QString* account = nullptr);
    bool HasTeamPassword(const QString& uuid);
    void RememberTeamPassword(int teamid, const QString& uuid, const QString& account,
                              const QString& password);
    void ForgetTeamPassword(const QString& uuid);
    // The local group (0: none) whose account and password a team group's computers without an
    // account of their own connect with, as this member chose for the team group's uuid.
    int TeamGroupLocalLogin(const QString& uuid);
    void SetTeamGroupLocalLogin(int teamid, const QString& uuid, int groupid);

    bool BuildRDPFile(int computeid);
    QString LoadRDPTemplate();
    void FetchAdvert();

    // DataDir + "darav.prop"; createFolder = false makes no folder (a look ahead of start-up).
    static QString DatabasePath(bool createFolder = true);
    // The two statements that create the tables of a new database, in order.
    static QStringList SchemaStatements();
    // Made at every open when missing: the list's order, so its first rows need no full scan.
    static QString ListIndexStatement();

signals:
    // The rows, the groups or the online state of a followed team list may have changed.
    void TeamListChanged(int teamid);

private:
    void DataModuleCreate();
    void CreateTables();
    void CreateListIndex();
    void CreateAddedTables();
    static void RemoveConnectionFiles(const QVector<int>& computeids);
    // The connection files of a joined team group's computers, at any depth.
    void RemoveTeamGroupFiles(const QString& groupUuid);
    void ListReady();

    QObject* m_mainWindow;
    bool m_terminated = false;
    QString m_openFailure;
    bool m_hasEscapedError = false;
    QString m_escapedError;
    AdvertFetcher* m_advert = nullptr;
    DbOpenAhead* m_ahead = nullptr;
    MasterKey m_master;
    bool m_masterFile = false;
    bool m_locked = false;
    // A joined list in use and its watch, which goes first.
    struct TeamSlot {
        std::unique_ptr<TeamList> list;
        std::unique_ptr<TeamListWatch> watch;
    };
    std::map<int, TeamSlot> m_teams;
};

// The one data module of the running program (null before it is created).
extern TDM* DM;
