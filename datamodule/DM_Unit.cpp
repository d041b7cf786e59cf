#include "datamodule/DM_Unit.h"

#include "advert/AdvertFetcher.h"
#include "connection/RdpFileBuilder.h"
#include "connection/RdpTemplate.h"
#include "core/AppError.h"
#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "core/TextRules.h"
#include "platform/Platform.h"
#include "store/BusyCursor.h"
#include "store/ComputerRecord.h"
#include "store/DbOpenAhead.h"
#include "store/DbRekey.h"
#include "team/TeamCache.h"
#include "team/TeamConnection.h"
#include "team/TeamList.h"
#include "team/TeamListWatch.h"
#include "team/TeamSchema.h"

#include <QCoreApplication>
#include <QFile>

TDM* DM = nullptr;

namespace
{
const char* const kCreateCompute =
    "create table compute(id integer not null primary key autoincrement,cname varchar(64) not null,"
    "ipaddress varchar(50) not null,ipport int not null default 3389,account varchar(64) null,"
    "loginpwd varchar(128) null,fullscreen tinyint not null default 0,screenwidth int not null default 0,"
    "screenheight int not null default 0,driver tinyint not null default 0,memo varchar(512) null,"
    "displayorder int not null default 0,createtime timestamp not null default "
    "(datetime('now','localtime')))";
const char* const kCreateSettings =
    "create table settings(settingkey varchar(24) not null primary key,settingvalue varchar(512) not null)";
} // namespace

TDM::TDM(QObject* mainWindow, QObject* parent, DbOpenAhead* ahead)
    : QObject(parent), m_mainWindow(mainWindow), m_ahead(ahead)
{
    DM = this;
    PubConn.SetPassword(DbConnection::DefaultPassword());
    try {
        DataModuleCreate();
    } catch (...) {
        m_hasEscapedError = true;
        m_escapedError = AppError::MessageOf(std::current_exception());
    }
}

TDM::~TDM()
{
    PubConn.Close(); // DataModuleDestroy
    if (DM == this)
        DM = nullptr;
}

QStringList TDM::SchemaStatements()
{
    return {QString::fromLatin1(kCreateCompute), QString::fromLatin1(kCreateSettings)};
}

QString TDM::ListIndexStatement()
{
    return QStringLiteral("create index if not exists compute_displayorder on compute(displayorder,id)");
}

QString TDM::DatabasePath(bool createFolder)
{
    return AppPaths::DataDir(createFolder) + QStringLiteral("darav.prop");
}

void TDM::DataModuleCreate()
{
    const QString path = DatabasePath();
    const std::string file = path.toStdString();
    // Tested before connecting, because connecting creates a missing file. A zero-length file
    // holds no data (a first start that ended before its tables were written): it is new.
    const bool existed = platform::fileSize(file) > 0;
    // The file holds every stored password: made owner-only before the engine writes to it, and
    // an existing one of ours that others may read is tightened.
    if (!existed)
        platform::createPrivateFile(file);
    platform::restrictToOwner(file);
    PubConn.SetDatabase(path);
    // A change of key that ended half-way left its work file; the database itself is whole.
    DbRekey::RemoveLeftovers(path);
    if (existed && MasterKey::HasMark(MasterKey::ReadFileHead(path))) {
        // Opened once the master password is given; the window shows meanwhile.
        m_masterFile = true;
        m_locked = true;
        if (m_mainWindow)
            QCoreApplication::postEvent(m_mainWindow, new QEvent(WM_UNLOCK));
        FetchAdvert();
        return;
    }
    // The engine takes the key's salt from the file when it opens it, and makes one up for an
    // empty file. When another first start writes the file between our look and our first read,
    // its salt is in the file now and ours is wrong: that shows as an unreadable file, and opening
    // it again (as the existing file it has become) reads it.
    bool retried = false;
    auto anotherStartWroteIt = [&] {
        if (existed || retried || platform::fileSize(file) <= 0)
            return false;
        retried = true;
        PubConn.Close();
        return true;
    };
    // Opened on another thread while the window was made: the key has been checked there.
    bool openedAhead = existed && m_ahead && m_ahead->TakeOver(path, PubConn);
    for (;;) {
        try {
            if (!openedAhead)
                PubConn.Open();
            openedAhead = false;
        } catch (const AppError& e) {
            if (anotherStartWroteIt())
                continue;
            m_openFailure = e.message();
            m_terminated = true;
            return;
        }
        // A first start killed while writing its tables leaves a journal; the open rolled it back,
        // so the file is empty again and new as well.
        if (existed && platform::fileSize(file) > 0)
            break;
        try {
            CreateTables();
            break;
        } catch (const AppError&) {
            if (!anotherStartWroteIt())
                throw;
        }
    }
    ListReady();
    FetchAdvert();
}

void TDM::ListReady()
{
    CreateListIndex();
    CreateAddedTables();
    if (m_mainWindow)
        QCoreApplication::postEvent(m_mainWindow, new QEvent(WM_LOADLIST));
}

bool TDM::Unlock(const QString& password)
{
    if (!m_locked)
        return true;
    BusyCursor busy;
    MasterKey candidate;
    candidate.Derive(password, MasterKey::ReadFileHead(PubConn.DatabasePath()));
    m_master.TakeFrom(candidate);
    PubConn.SetMasterKey(&m_master);
    try {
        PubConn.Open();
    } catch (const AppError&) {
        m_master.Clear();
        if (PubConn.KeyRejected())
            return false;
        throw;
    }
    m_locked = false;
    ListReady();
    return true;
}

void TDM::Lock()
{
    if (!m_masterFile)
        return;
    // The team lists' rows and their login go with the list.
    m_teams.clear();
    PubConn.Close();
    m_master.Clear();
    m_locked = true;
}

void TDM::SetMasterPassword(const QString& password)
{
    BusyCursor busy;
    MasterKey fresh;
    fresh.Derive(password, MasterKey::NewSalt());
    DbRekey::Run(PubConn, &fresh, QString());
    m_master.TakeFrom(fresh);
    PubConn.SetMasterKey(&m_master);
    m_masterFile = true;
}

bool TDM::CheckMasterPassword(const QString& password) const
{
    if (!m_master.IsSet())
        return false;
    BusyCursor busy;
    MasterKey candidate;
    candidate.Derive(password, m_master.Salt());
    return candidate.SameKey(m_master);
}

void TDM::RemoveMasterPassword()
{
    DbRekey::Run(PubConn, nullptr, DbConnection::DefaultPassword());
    m_master.Clear();
    m_masterFile = false;
}

QString TDM::ReadSetting(const QString& key, const QString& fallback)
{
    DbQuery q(PubConn);
    q.SetSQL(QStringLiteral("select settingvalue from settings where settingkey=:Key"));
    q.SetParam(QStringLiteral("Key"), key);
    q.Open();
    return q.Eof() ? fallback : q.FieldAsString(0);
}

void TDM::WriteSetting(const QString& key, const QString& value)
{
    DbQuery q(PubConn);
    q.SetSQL(QStringLiteral("insert or replace into settings(settingkey,settingvalue) values(:Key,:Value)"));
    q.SetParam(QStringLiteral("Key"), key);
    q.SetParam(QStringLiteral("Value"), value);
    q.ExecSQL();
}

int TDM::IdleLockMinutes()
{
    bool ok = false;
    const int minutes = ReadSetting(QStringLiteral("idlelockminutes"), QStringLiteral("15")).toInt(&ok);
    return ok && minutes >= 0 ? minutes : 15;
}

void TDM::CreateTables()
{
    // Two first starts at the same moment: the immediate transaction lets one create the tables
    // while the other waits, then finds them there.
    PubConn.ExecSQL(QStringLiteral("begin immediate"));
    try {
        qryTemp1.SetSQL(
            QStringLiteral("select count(*) from sqlite_master where type='table' and name='compute'"));
        qryTemp1.Open();
        const bool present = qryTemp1.FieldAsInteger(0) > 0;
        qryTemp1.Close();
        if (!present) {
            for (const QString& statement : SchemaStatements())
                PubConn.ExecSQL(statement);
        }
        PubConn.ExecSQL(QStringLiteral("commit"));
    } catch (...) {
        try {
            PubConn.ExecSQL(QStringLiteral("rollback"));
        } catch (...) {
        }
        throw;
    }
}

void TDM::CreateListIndex()
{
    // Only speed depends on it: a file that cannot take it (read-only, locked by a writer past the
    // busy timeout, a foreign schema) is read without it.
    try {
        PubConn.ExecSQL(ListIndexStatement());
    } catch (const AppError&) {
    }
}

void TDM::CreateAddedTables()
{
    // Added tables beside the designed two (groups, team lists): a build without them opens the
    // file all the same. A file that cannot take a set (read-only, locked past the busy timeout)
    // is read as a list without it. A file without the list is someone else's: it is not made
    // over.
    try {
        DbQuery q(PubConn);
        q.SetSQL(QStringLiteral("select count(*) from sqlite_master where type='table' and name='compute'"));
        q.Open();
        if (q.FieldAsInteger(0) == 0)
            return;
        q.Close();
    } catch (const AppError&) {
        return;
    }
    for (const QStringList& statements : {ComputerGroup::TableStatements(), TeamCache::TableStatements()}) {
        try {
            for (const QString& statement : statements)
                PubConn.ExecSQL(statement);
        } catch (const AppError&) {
        }
    }
}

void TDM::RemoveConnectionFiles(const QVector<int>& computeids)
{
    // Without a work folder there are no connection files, and a bare file name must not be
    // removed from the current folder.
    if (AppPaths::WorkDir().isEmpty())
        return;
    for (int id : computeids)
        platform::deleteFile(AppPaths::ConnectionFilePath(id).toStdString());
}

QVector<ComputerGroup> TDM::ReadGroups()
{
    DbQuery q(PubConn);
    return ComputerGroup::TablesPresent(q) ? ComputerGroup::ReadTree(q) : QVector<ComputerGroup>();
}

ComputerGroup TDM::ReadGroup(int groupid)
{
    DbQuery q(PubConn);
    return ComputerGroup::TablesPresent(q) ? ComputerGroup::ReadGroup(q, groupid) : ComputerGroup();
}

QHash<int, int> TDM::ReadGroupMembership()
{
    DbQuery q(PubConn);
    return ComputerGroup::TablesPresent(q) ? ComputerGroup::ReadMembership(q) : QHash<int, int>();
}

int TDM::CreateGroup(const QString& name, int parentid)
{
    DbQuery q(PubConn);
    return ComputerGroup::Create(q, name, parentid);
}

void TDM::RenameGroup(int groupid, const QString& name)
{
    DbQuery q(PubConn);
    ComputerGroup::Rename(q, groupid, name);
}

void TDM::DeleteGroup(int groupid)
{
    DbQuery q(PubConn);
    RemoveConnectionFiles(ComputerGroup::Delete(q, groupid));
}

bool TDM::MoveGroup(int groupid, int parentid)
{
    DbQuery q(PubConn);
    QVector<int> affected;
    if (!ComputerGroup::Move(q, groupid, parentid, &affected))
        return false;
    RemoveConnectionFiles(affected);
    return true;
}

void TDM::SetGroupAccount(int groupid, const QString& account, const QString& password)
{
    DbQuery q(PubConn);
    RemoveConnectionFiles(ComputerGroup::SetAccount(q, groupid, account, password));
}

void TDM::MoveComputersToGroup(const QVector<int>& computeids, int groupid)
{
    DbQuery q(PubConn);
    RemoveConnectionFiles(ComputerGroup::MoveComputers(q, computeids, groupid));
}

QVector<int> TDM::RemoveComputers(const QVector<int>& computeids)
{
    DbQuery q(PubConn);
    const QVector<int> removed = ComputerRecord::DeleteComputes(q, computeids);
    RemoveConnectionFiles(removed);
    return removed;
}

QString TDM::GroupPathOf(int computeid)
{
    DbQuery q(PubConn);
    return ComputerGroup::TablesPresent(q) ? ComputerGroup::PathOf(q, computeid) : QString();
}

QString TDM::SharedAccountGroupName(int computeid)
{
    DbQuery q(PubConn);
    ComputerRecord::ReadCompute(q, computeid);
    if (q.Eof())
        return QString();
    ComputerRecord record = ComputerRecord::FromCurrentRow(q);
    q.Close();
    return ComputerGroup::ApplySharedAccount(q, record);
}

int TDM::FindOrCreateGroupPath(const QString& path)
{
    DbQuery q(PubConn);
    return ComputerGroup::FindOrCreatePath(q, path);
}

QPoint TDM::LastFormPoint()
{
    QPoint point(0, 0);
    qryTemp2.SetSQL(
        QStringLiteral("select settingkey,settingvalue from settings where settingkey='formleft' or "
                       "settingkey='formtop'"));
    qryTemp2.Open();
    while (!qryTemp2.Eof()) {
        const QString key = qryTemp2.FieldAsString(0);
        if (key == QLatin1String("formtop"))
            point.setY(TextRules::StrToInt(qryTemp2.FieldAsString(1)));
        else if (key == QLatin1String("formleft"))
            point.setX(TextRules::StrToInt(qryTemp2.FieldAsString(1)));
        qryTemp2.Next();
    }
    qryTemp2.Close();
    return point;
}

void TDM::SaveFormPoint(const QPoint& point)
{
    const std::pair<const char*, int> entries[] = {{"formtop", point.y()}, {"formleft", point.x()}};
    for (const auto& [key, value] : entries) {
        const QString name = QString::fromLatin1(key);
        qryTemp2.SetSQL(QStringLiteral("select settingvalue from settings where settingkey='%1'").arg(name));
        qryTemp2.Open();
        const bool oneRow = qryTemp2.RecordCount() == 1;
        qryTemp2.Close();
        if (oneRow) {
            // The row found above gets the new value in place (the edit-and-post of that row).
            qryTemp2.SetSQL(QStringLiteral("Update settings set settingvalue='%1' where settingkey='%2'")
                                .arg(value)
                                .arg(name));
        } else {
            qryTemp2.SetSQL(QStringLiteral("Insert Into settings(settingkey,settingvalue) values('%1','%2')")
                                .arg(name)
                                .arg(value));
        }
        qryTemp2.ExecSQL();
    }
}

bool TDM::BuildRDPFile(int computeid)
{
    return RdpFileBuilder::Build(PubConn, computeid);
}

QString TDM::LoadRDPTemplate()
{
    return RdpTemplate::Load(AppPaths::DataDir());
}

void TDM::FetchAdvert()
{
    // Asynchronous: the window shows at once and WM_LOADLIST is handled before any advert.
    m_advert = new AdvertFetcher(m_mainWindow, this);
    m_advert->start();
}

QVector<TeamListEntry> TDM::TeamLists()
{
    DbQuery q(PubConn);
    return TeamCache::Lists(q);
}

QString TDM::TestTeamConnection(const TeamConnectionSettings& settings)
{
    try {
        TeamConnection connection;
        connection.Connect(settings);
        TeamSchema::Ensure(connection);
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

int TDM::JoinTeamList(const TeamListEntry& entry)
{
    // The same list twice would show every computer twice, with two copies to keep.
    for (const TeamListEntry& joined : TeamLists()) {
        const TeamConnectionSettings& a = joined.settings;
        const TeamConnectionSettings& b = entry.settings;
        if (a.server.trimmed().compare(b.server.trimmed(), Qt::CaseInsensitive) == 0 && a.port == b.port &&
            a.database == b.database && a.user == b.user)
            throw AppError(QStringLiteral("已经以该用户加入了这个团队列表（“%1”）。").arg(joined.name));
    }
    const QString failure = TestTeamConnection(entry.settings);
    if (!failure.isEmpty())
        throw AppError(failure);
    DbQuery q(PubConn);
    const int id = TeamCache::AddList(q, entry);
    TeamListOf(id);
    return id;
}

void TDM::UpdateTeamList(const TeamListEntry& entry)
{
    DbQuery q(PubConn);
    const TeamConnectionSettings before = TeamCache::List(q, entry.id).settings;
    TeamCache::UpdateList(q, entry);
    const TeamConnectionSettings& after = entry.settings;
    const auto found = m_teams.find(entry.id);
    if (found == m_teams.end())
        return;
    // A new name alone keeps the connection (and the list online); a new login makes it anew.
    if (before.server == after.server && before.port == after.port && before.database == after.database &&
        before.user == after.user && before.password == after.password && before.tls == after.tls)
        found->second.list->SetEntry(entry);
    else
        m_teams.erase(found);
}

void TDM::LeaveTeamList(int teamid)
{
    m_teams.erase(teamid);
    DbQuery q(PubConn);
    TeamCache::RemoveList(q, teamid);
}

TeamList* TDM::TeamListOf(int teamid, bool connectNow)
{
    const auto found = m_teams.find(teamid);
    if (found != m_teams.end())
        return found->second.list.get();
    DbQuery q(PubConn);
    const TeamListEntry entry = TeamCache::List(q, teamid);
    if (entry.id == 0)
        return nullptr;
    auto list = std::make_unique<TeamList>(PubConn, entry);
    if (connectNow)
        list->Connect();
    else
        list->LoadCopy();
    return m_teams.emplace(teamid, TeamSlot{std::move(list), nullptr}).first->second.list.get();
}

bool TDM::FollowTeamList(int teamid)
{
    TeamList* list = TeamListOf(teamid, false);
    if (!list)
        return false;
    TeamSlot& slot = m_teams.at(teamid);
    if (!slot.watch) {
        slot.watch = std::make_unique<TeamListWatch>(*list);
        connect(slot.watch.get(), &TeamListWatch::Changed, this,
                [this, teamid] { emit TeamListChanged(teamid); });
    }
    slot.watch->ConnectNow();
    return true;
}

QString TDM::TeamPassword(const QString& uuid, QString* account)
{
    DbQuery q(PubConn);
    return TeamCache::Password(q, uuid, account);
}

bool TDM::HasTeamPassword(const QString& uuid)
{
    DbQuery q(PubConn);
    return TeamCache::HasPassword(q, uuid);
}

void TDM::RememberTeamPassword(int teamid, const QString& uuid, const QString& account,
                               const QString& password)
{
    DbQuery q(PubConn);
    TeamCache::RememberPassword(q, teamid, uuid, account, password);
}

void TDM::ForgetTeamPassword(const QString& uuid)
{
    DbQuery q(PubConn);
    TeamCache::ForgetPassword(q, uuid);
    // The computer's last connection file carries it too (protected), as do those of a group's
    // computers that connected with the group's login.
    QFile::remove(AppPaths::TeamConnectionFilePath(uuid));
    RemoveTeamGroupFiles(uuid);
}

void TDM::RemoveTeamGroupFiles(const QString& groupUuid)
{
    for (const auto& joined : m_teams) {
        const TeamList& list = *joined.second.list;
        if (!list.FindGroup(groupUuid))
            continue;
        for (const TeamComputer& computer : list.Computers()) {
            if (list.GroupChain(computer.groupUuid).contains(groupUuid))
                QFile::remove(AppPaths::TeamConnectionFilePath(computer.uuid));
        }
    }
}

int TDM::TeamGroupLocalLogin(const QString& uuid)
{
    DbQuery q(PubConn);
    return TeamCache::LocalGroupFor(q, uuid);
}

void TDM::SetTeamGroupLocalLogin(int teamid, const QString& uuid, int groupid)
{
    DbQuery q(PubConn);
    TeamCache::SetLocalGroupFor(q, teamid, uuid, groupid);
    RemoveTeamGroupFiles(uuid);
}
