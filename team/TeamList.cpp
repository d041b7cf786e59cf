/*
 * Keeps one team list in memory and in step with its PostgreSQL server, falling back to the
 * locally saved copy when the server cannot be reached. Connecting, whether the blocking Connect
 * or the BeginConnect/ContinueConnect steps driven by the event loop, ends in finishConnect.
 * finishConnect ensures the schema, learns the write rights, subscribes to change notices and
 * reads every live row. Later reads fetch only rows written from the remembered snapshot xmin on.
 * Rows live in hashes keyed by uuid, publish turns them into sorted vectors with index maps, and
 * any read that changes something is written to TeamCache. Each edit checks writability, runs
 * inside guarded so a lost connection sends the list offline, then refreshes.
 */
#include "team/TeamList.h"

#include "core/AppError.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "team/TeamCache.h"
#include "team/TeamSchema.h"
#include "team/TeamTransaction.h"

#include <QUuid>
#include <algorithm>
#include <tuple>

// The statements are fixed texts put together from the fragments below; every value travels as a
// parameter. Times are read in UTC so every member's copy reads the same.
#define ZV_TS(x) "to_char(" x " at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')"

// Sixteen columns in the order computerAt reads them; nullable text reads as '' so the struct's ""
// conventions hold, and both times come through ZV_TS as UTC text.
#define ZV_COMPUTER_COLUMNS                                                                                  \
    "c.uuid::text, coalesce(c.group_uuid::text, ''), c.cname, c.ipaddress, c.ipport, coalesce(c.account, "   \
    "''), "                                                                                                  \
    "c.fullscreen, c.screenwidth, c.screenheight, c.driver, coalesce(c.memo, ''), c.displayorder, "          \
    "c.version, c.changed_by, " ZV_TS("c.changed_at") ", coalesce(" ZV_TS("c.deleted_at") ", '')"

// Nine columns in the order groupAt reads them; a null parent reads as '', the top of the list.
#define ZV_GROUP_COLUMNS                                                                                     \
    "g.uuid::text, coalesce(g.parent_uuid::text, ''), g.gname, coalesce(g.account, ''), g.displayorder, "    \
    "g.version, g.changed_by, " ZV_TS("g.changed_at") ", coalesce(" ZV_TS("g.deleted_at") ", '')"

// The start of every read: the server's time, and the oldest transaction the read cannot see yet;
// the next read asks for the rows written from that transaction on.
#define ZV_SNAPSHOT "select " ZV_TS("now()") ", pg_snapshot_xmin(pg_current_snapshot())::text"

// Changes of the group tree wait for each other, so two moves cannot together make a loop.
#define ZV_TREE_LOCK "select pg_advisory_xact_lock(hashtext('zelvane.grouptree'))"

namespace
{
// Column indexes must follow ZV_COMPUTER_COLUMNS exactly; a column added to one must be added to
// the other in the same place.
TeamComputer computerAt(const TeamResult& r, int row)
{
    TeamComputer c;
    c.uuid = r.Text(row, 0);
    c.groupUuid = r.Text(row, 1);
    c.cname = r.Text(row, 2);
    c.ipaddress = r.Text(row, 3);
    c.ipport = int(r.Integer(row, 4));
    c.account = r.Text(row, 5);
    c.fullscreen = int(r.Integer(row, 6));
    c.screenwidth = int(r.Integer(row, 7));
    c.screenheight = int(r.Integer(row, 8));
    c.driver = int(r.Integer(row, 9));
    c.memo = r.Text(row, 10);
    c.displayorder = int(r.Integer(row, 11));
    c.version = r.Integer(row, 12);
    c.changedBy = r.Text(row, 13);
    c.changedAt = r.Text(row, 14);
    c.deletedAt = r.Text(row, 15);
    return c;
}

// Indexes follow ZV_GROUP_COLUMNS, where the parent is column 1 and the name column 2, unlike the
// struct's field order.
TeamGroup groupAt(const TeamResult& r, int row)
{
    TeamGroup g;
    g.uuid = r.Text(row, 0);
    g.parentUuid = r.Text(row, 1);
    g.gname = r.Text(row, 2);
    g.account = r.Text(row, 3);
    g.displayorder = int(r.Integer(row, 4));
    g.version = r.Integer(row, 5);
    g.changedBy = r.Text(row, 6);
    g.changedAt = r.Text(row, 7);
    g.deletedAt = r.Text(row, 8);
    return g;
}

// An empty text is stored as null (no account, no group, no note).
QString orNull(const QString& text)
{
    // A null QString reaches the server as SQL null through TeamConnection::Exec; coalesce in the
    // column lists turns it back into '' on reading.
    return text.isEmpty() ? QString() : text;
}

// The canonical text of a uuid; anything else is refused before it reaches a statement.
QString checkedUuid(const QString& text)
{
    // A text QUuid cannot parse gives a null QUuid and is refused, so no free text reaches a
    // statement; the returned form has no braces.
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        throw AppError(QStringLiteral("团队列表中没有这一项。"));
    return uuid.toString(QUuid::WithoutBraces);
}

QString optionalUuid(const QString& text)
{
    // Empty means no group, the top of the list, and returns a null QString, which travels as SQL
    // null.
    return text.isEmpty() ? QString() : checkedUuid(text);
}

// An array parameter of checked uuids.
QString uuidArray(const QStringList& uuids)
{
    QStringList checked;
    for (const QString& u : uuids)
        checked.append(checkedUuid(u));
    // An array literal: two uuids give "{u1,u2}" and none gives "{}"; each element is checked
    // first, so none can carry a comma or brace.
    return QLatin1Char('{') + checked.join(QLatin1Char(',')) + QLatin1Char('}');
}

// $2 to $12 of a computer's insert and update.
QStringList computerParams(const TeamComputer& c)
{
    // The order fixes the placeholders: groupUuid is $2, memo $11, displayorder $12; callers put
    // the uuid in front as $1, and UpdateComputer appends the version as $13.
    return {optionalUuid(c.groupUuid),
            c.cname,
            c.ipaddress,
            QString::number(c.ipport),
            orNull(c.account),
            QString::number(c.fullscreen),
            QString::number(c.screenwidth),
            QString::number(c.screenheight),
            QString::number(c.driver),
            orNull(c.memo),
            QString::number(c.displayorder)};
}

// The rules of a local group's name: not blank, no "/", at most 64 characters; stored trimmed.
QString checkedGroupName(const QString& name)
{
    // "  a/b " trims to "a/b" and is refused for its slash; a 65-character name is refused by
    // size, counted in UTF-16 units.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw AppError(QStringLiteral("组名不能为空。"));
    if (trimmed.contains(QLatin1Char('/')))
        throw AppError(QStringLiteral("组名不能包含“/”。"));
    if (trimmed.size() > 64)
        throw AppError(QStringLiteral("组名不能超过 64 个字符。"));
    return trimmed;
}
} // namespace

TeamList::TeamList(DbConnection& local, const TeamListEntry& entry) : m_local(local), m_entry(entry) {}

QString TeamList::ConflictMessage()
{
    return QStringLiteral("该计算机已被他人修改，已显示最新内容。");
}

QString TeamList::MissingMessage()
{
    return QStringLiteral("该计算机已被他人移除。");
}

QString TeamList::ReadOnlyReason() const
{
    // Offline is checked first, so a list that cannot reach the server never reports rights from
    // an earlier session.
    if (!m_online)
        return QStringLiteral("团队服务器无法连接，显示的是上次保存的副本（离线），不能修改。");
    if (!m_mayWrite)
        return QStringLiteral("用户 %1 对该团队列表只有读取权限。").arg(m_entry.settings.user);
    return QString();
}

const TeamComputer* TeamList::FindComputer(const QString& uuid) const
{
    // The index maps uuid to position in m_computers and is rebuilt by publish; the pointer is
    // good only until the next publish.
    const int at = m_computerIndex.value(uuid, -1);
    return at < 0 ? nullptr : &m_computers[at];
}

const TeamGroup* TeamList::FindGroup(const QString& uuid) const
{
    const int at = m_groupIndex.value(uuid, -1);
    return at < 0 ? nullptr : &m_groups[at];
}

QStringList TeamList::GroupChain(const QString& groupUuid) const
{
    QStringList chain;
    // The walk starts with the group itself and goes up through parents. The size bound stops a
    // cycle: with 3 groups, the chain ends after at most 4 entries. An unknown uuid is listed
    // once, and then the walk stops.
    for (QString at = groupUuid; !at.isEmpty() && chain.size() <= m_groups.size();) {
        chain << at;
        const TeamGroup* group = FindGroup(at);
        at = group ? group->parentUuid : QString();
    }
    return chain;
}

bool TeamList::Connect(int timeoutSeconds)
{
    // Every flag is reset first, so a failure at any point leaves the list offline with only this
    // attempt's error.
    m_lastError.clear();
    m_online = false;
    m_connecting = false;
    try {
        m_conn.Connect(m_entry.settings, timeoutSeconds);
        finishConnect();
    } catch (const AppError& e) {
        // Offline, the last saved copy is shown instead; the caller learns it from the false
        // returned.
        goOffline(e.message());
        LoadCopy();
    }
    return m_online;
}

TeamList::ConnectStep TeamList::BeginConnect()
{
    m_lastError.clear();
    m_online = false;
    try {
        m_conn.StartConnect(m_entry.settings);
    } catch (const AppError& e) {
        // Unlike Connect, nothing loads the saved copy here; Done tells the caller the attempt is
        // over.
        goOffline(e.message());
        return ConnectStep::Done;
    }
    // Set before the first poll so that ContinueConnect accepts it; the first poll may already
    // report Ready.
    m_connecting = true;
    return ContinueConnect();
}

TeamList::ConnectStep TeamList::ContinueConnect()
{
    // A call after the attempt finished or was abandoned returns Done, so a late socket event does
    // nothing.
    if (!m_connecting)
        return ConnectStep::Done;
    try {
        switch (m_conn.PollConnect()) {
        case TeamConnection::Step::WaitRead:
            return ConnectStep::WaitRead;
        case TeamConnection::Step::WaitWrite:
            return ConnectStep::WaitWrite;
        case TeamConnection::Step::Ready:
            break;
        }
        // Cleared before finishConnect, so both a failure handled by goOffline and a later
        // ContinueConnect see the attempt as over.
        m_connecting = false;
        finishConnect();
    } catch (const AppError& e) {
        goOffline(e.message());
    }
    return ConnectStep::Done;
}

void TeamList::AbandonConnect(const QString& why)
{
    // Only a pending attempt is abandoned; a list already online or offline keeps its state and
    // its error.
    if (m_connecting)
        goOffline(why);
}

// Once connected: the schema, the rights, the change channel, housekeeping and the rows.
void TeamList::finishConnect()
{
    // The schema is ensured before the rights are read and the rows selected; m_online becomes
    // true before PurgeExpired and readAll run.
    TeamSchema::Ensure(m_conn);
    m_mayWrite = TeamSchema::MayWrite(m_conn);
    m_conn.Listen();
    m_online = true;
    if (m_mayWrite) {
        // Housekeeping only: a server that does not let this login purge still serves the list.
        try {
            PurgeExpired();
        } catch (const AppError&) {
            // A purge refused on a live connection is ignored; a broken connection is rethrown so
            // the caller goes offline.
            if (!m_conn.IsOpen())
                throw;
        }
    }
    readAll();
}

void TeamList::LoadCopy()
{
    // With the local store closed, the rows held in memory stay as they were.
    if (!m_local.IsOpen())
        return;
    DbQuery q(m_local);
    QVector<TeamGroup> groups;
    QVector<TeamComputer> computers;
    TeamCache::ReadCopy(q, m_entry.id, &groups, &computers);
    m_groupRows.clear();
    m_computerRows.clear();
    for (const TeamGroup& g : groups)
        m_groupRows.insert(g.uuid, g);
    for (const TeamComputer& c : computers)
        m_computerRows.insert(c.uuid, c);
    // Rebuilds the sorted vectors and indexes from the hashes just filled.
    publish();
}

void TeamList::Disconnect()
{
    // With m_xmin cleared, the first Refresh after reconnecting reads everything rather than
    // changes.
    m_xmin.clear();
    m_conn.Close();
    m_online = false;
    m_connecting = false;
}

void TeamList::goOffline(const QString& why)
{
    m_conn.Close();
    m_online = false;
    m_connecting = false;
    m_xmin.clear();
    m_lastError = why;
    // The hook runs once the state is already offline, so ReadOnlyReason gives the offline text.
    if (m_offlineHook)
        m_offlineHook();
}

void TeamList::guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const AppError& e) {
        // The error always reaches the caller; only a broken connection also takes the list
        // offline, while a refused statement leaves it online.
        if (!m_conn.IsOpen())
            goOffline(e.message());
        throw;
    }
}

void TeamList::requireWritable() const
{
    if (ReadOnly())
        throw AppError(ReadOnlyReason());
}

void TeamList::readAll()
{
    QHash<QString, TeamGroup> groups;
    QHash<QString, TeamComputer> computers;
    QString at;
    QString xmin;
    {
        // The time and xmin are taken in the same transaction as both selects, so the next
        // readChanges starts from where this read stood.
        TeamTransaction snapshot(m_conn, true);
        const TeamResult now = m_conn.Exec(ZV_SNAPSHOT);
        at = now.Text(0, 0);
        xmin = now.Text(0, 1);
        const TeamResult g =
            m_conn.Exec("select " ZV_GROUP_COLUMNS " from zelvane.computegroup g where g.deleted_at is null");
        groups.reserve(g.Rows());
        for (int row = 0; row < g.Rows(); ++row) {
            TeamGroup group = groupAt(g, row);
            groups.insert(group.uuid, group);
        }
        const TeamResult c =
            m_conn.Exec("select " ZV_COMPUTER_COLUMNS " from zelvane.compute c where c.deleted_at is null");
        computers.reserve(c.Rows());
        for (int row = 0; row < c.Rows(); ++row) {
            TeamComputer computer = computerAt(c, row);
            computers.insert(computer.uuid, computer);
        }
        snapshot.Commit();
    }
    // Stored only after Commit returned; an exception keeps the earlier value.
    m_xmin = xmin;
    // The copy is written only when the rows changed: a check that finds nothing new writes nothing.
    const bool changed = groups != m_groupRows || computers != m_computerRows || m_entry.copiedAt.isEmpty();
    if (!changed)
        return;
    m_groupRows = std::move(groups);
    m_computerRows = std::move(computers);
    publish();
    if (m_local.IsOpen()) {
        DbQuery q(m_local);
        // SaveCopy replaces the whole copy, stamped with the server time from the snapshot query.
        TeamCache::SaveCopy(q, m_entry.id, m_groupRows.values().toVector(),
                            m_computerRows.values().toVector(), at);
        m_entry.copiedAt = at;
    }
}

void TeamList::readChanges()
{
    QVector<TeamGroup> groups;
    QVector<TeamComputer> computers;
    QString at;
    QString xmin;
    {
        TeamTransaction snapshot(m_conn, true);
        const TeamResult now = m_conn.Exec(ZV_SNAPSHOT);
        at = now.Text(0, 0);
        xmin = now.Text(0, 1);
        // The rows written by transactions from the last read's xmin on, deleted ones included;
        // rows that read already saw may come again.
        const TeamResult g = m_conn.Exec("select " ZV_GROUP_COLUMNS
                                         " from zelvane.computegroup g where g.changed_xid >= $1::xid8",
                                         {m_xmin});
        for (int row = 0; row < g.Rows(); ++row)
            groups.append(groupAt(g, row));
        const TeamResult c = m_conn.Exec("select " ZV_COMPUTER_COLUMNS
                                         " from zelvane.compute c where c.changed_xid >= $1::xid8",
                                         {m_xmin});
        for (int row = 0; row < c.Rows(); ++row)
            computers.append(computerAt(c, row));
        snapshot.Commit();
    }
    m_xmin = xmin;
    // What the last read saw comes again (the reads overlap): only rows that differ count.
    QVector<TeamGroup> changedGroups;
    QStringList goneGroups;
    for (const TeamGroup& g : groups) {
        const auto known = m_groupRows.constFind(g.uuid);
        // A deleted row counts only when it is held; the removal of a row never seen is ignored.
        if (!g.deletedAt.isEmpty()) {
            if (known != m_groupRows.constEnd()) {
                m_groupRows.remove(g.uuid);
                goneGroups.append(g.uuid);
            }
        } else if (known == m_groupRows.constEnd() || *known != g) {
            m_groupRows.insert(g.uuid, g);
            changedGroups.append(g);
        }
    }
    QVector<TeamComputer> changedComputers;
    QStringList goneComputers;
    for (const TeamComputer& c : computers) {
        const auto known = m_computerRows.constFind(c.uuid);
        if (!c.deletedAt.isEmpty()) {
            if (known != m_computerRows.constEnd()) {
                m_computerRows.remove(c.uuid);
                goneComputers.append(c.uuid);
            }
        } else if (known == m_computerRows.constEnd() || *known != c) {
            m_computerRows.insert(c.uuid, c);
            changedComputers.append(c);
        }
    }
    // Nothing changed: no publish and no write, so the copy keeps the time of its last real
    // change.
    if (changedGroups.isEmpty() && goneGroups.isEmpty() && changedComputers.isEmpty() &&
        goneComputers.isEmpty())
        return;
    publish();
    if (m_local.IsOpen()) {
        DbQuery q(m_local);
        // Only the differences go to the store, with this read's server time.
        TeamCache::SaveChanges(q, m_entry.id, changedGroups, goneGroups, changedComputers, goneComputers, at);
        m_entry.copiedAt = at;
    }
}

// The rows as the window shows them: in list order, and a row whose group (or parent) is not among
// the live groups stands at the top, so every copy is a tree whatever order changes came in.
void TeamList::publish()
{
    // Hash order is arbitrary, hence the sorts below; the hashes keep the true parents, and only
    // the published vectors are moved to the top.
    m_groups = m_groupRows.values().toVector();
    m_computers = m_computerRows.values().toVector();
    for (TeamGroup& g : m_groups) {
        // A group whose parent was removed, or has not arrived yet, shows at the top until that
        // parent is held.
        if (!g.parentUuid.isEmpty() && !m_groupRows.contains(g.parentUuid))
            g.parentUuid.clear();
    }
    for (TeamComputer& c : m_computers) {
        if (!c.groupUuid.isEmpty() && !m_groupRows.contains(c.groupUuid))
            c.groupUuid.clear();
    }
    std::sort(m_groups.begin(), m_groups.end(), [](const TeamGroup& a, const TeamGroup& b) {
        // Ties in displayorder fall back to name, then uuid, so every member sees the same order
        // for the same rows.
        return std::tie(a.displayorder, a.gname, a.uuid) < std::tie(b.displayorder, b.gname, b.uuid);
    });
    std::sort(m_computers.begin(), m_computers.end(), [](const TeamComputer& a, const TeamComputer& b) {
        return std::tie(a.displayorder, a.cname, a.uuid) < std::tie(b.displayorder, b.cname, b.uuid);
    });
    // Rebuilt after sorting, so FindGroup and FindComputer point at the sorted positions.
    m_groupIndex.clear();
    for (int i = 0; i < m_groups.size(); ++i)
        m_groupIndex.insert(m_groups[i].uuid, i);
    m_computerIndex.clear();
    for (int i = 0; i < m_computers.size(); ++i)
        m_computerIndex.insert(m_computers[i].uuid, i);
}

bool TeamList::Refresh()
{
    // Offline, nothing is read and false is returned without an error.
    if (!m_online)
        return false;
    try {
        // With no xmin, no full read has been done since connecting, so everything is read;
        // otherwise only the changes.
        if (m_xmin.isEmpty())
            readAll();
        else
            readChanges();
    } catch (const AppError& e) {
        // A statement error on a live connection goes to the caller; a lost connection turns into
        // offline and false.
        if (m_conn.IsOpen())
            throw;
        goOffline(e.message());
        return false;
    }
    return true;
}

bool TeamList::TakeChanges(bool refresh)
{
    if (!m_online)
        return false;
    int notices = 0;
    try {
        // Notices from this session's own writes are not counted, so an edit followed by its own
        // Refresh is not read again.
        notices = m_conn.TakeNotifications();
    } catch (const AppError& e) {
        goOffline(e.message());
        // True so the caller redraws: the list has just gone offline.
        return true;
    }
    if (notices == 0)
        return false;
    // With refresh false, the notices are still consumed and the caller learns only that something
    // changed.
    if (refresh)
        Refresh();
    return true;
}

TeamComputer TeamList::AddComputer(const TeamComputer& computer)
{
    requireWritable();
    TeamComputer stored;
    guarded([&] {
        // A given uuid is kept once checked; otherwise one is made here, so the row is named
        // before the server sees it.
        const QString uuid = computer.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                     : checkedUuid(computer.uuid);
        const TeamResult r = m_conn.Exec(
            "insert into zelvane.compute as c (uuid, group_uuid, cname, ipaddress, ipport, account, "
            "fullscreen, screenwidth, screenheight, driver, memo, displayorder) values ($1::uuid, $2::uuid, "
            "$3, "
            "$4, $5::int, $6, $7::smallint, $8::int, $9::int, $10::smallint, $11, $12::int) "
            "returning " ZV_COMPUTER_COLUMNS,
            QStringList{uuid} + computerParams(computer));
        // The row as the server stored it, with its version and times; Refresh runs only after
        // success, since guarded rethrows every error.
        stored = computerAt(r, 0);
    });
    Refresh();
    return stored;
}

TeamList::Outcome TeamList::UpdateComputer(const TeamComputer& edited, TeamComputer* current)
{
    requireWritable();
    Outcome outcome = Outcome::Missing;
    guarded([&] {
        const QString uuid = checkedUuid(edited.uuid);
        const TeamResult r = m_conn.Exec(
            "update zelvane.compute as c set group_uuid = $2::uuid, cname = $3, ipaddress = $4, ipport = "
            "$5::int, "
            "account = $6, fullscreen = $7::smallint, screenwidth = $8::int, screenheight = $9::int, "
            "driver = $10::smallint, memo = $11, displayorder = $12::int "
            "where c.uuid = $1::uuid and c.version = $13::bigint and c.deleted_at is null "
            "returning " ZV_COMPUTER_COLUMNS,
            QStringList{uuid} + computerParams(edited) + QStringList{QString::number(edited.version)});
        // One row back means the version still matched: the edit is saved, and current holds the
        // new version.
        if (r.Rows() == 1) {
            *current = computerAt(r, 0);
            outcome = Outcome::Saved;
            return;
        }
        // No row means the version moved on, the row was removed, or it no longer exists; a fresh
        // read tells which.
        const TeamResult now = m_conn.Exec(
            "select " ZV_COMPUTER_COLUMNS " from zelvane.compute c where c.uuid = $1::uuid", {uuid});
        *current = now.Rows() == 1 ? computerAt(now, 0) : edited;
        // An edit at version 4 against a live row at 5 gives Conflict with version 5 in current; a
        // removed or absent row gives Missing.
        outcome = now.Rows() == 1 && current->deletedAt.isEmpty() ? Outcome::Conflict : Outcome::Missing;
    });
    Refresh();
    return outcome;
}

TeamList::Outcome TeamList::MoveComputers(const QVector<TeamComputer>& computers, const QString& groupUuid,
                                          TeamComputer* conflicting)
{
    requireWritable();
    Outcome outcome = Outcome::Saved;
    guarded([&] {
        const QString group = optionalUuid(groupUuid);
        // One transaction: either every computer moves or none does.
        TeamTransaction transaction(m_conn);
        // A removal of the group waits for the move or the move for it: the computers never land
        // in a group removed meanwhile.
        m_conn.Exec(ZV_TREE_LOCK);
        // A null group is the top of the list and needs no check.
        if (!group.isNull() &&
            m_conn.Exec("select 1 from zelvane.computegroup where uuid = $1::uuid and deleted_at is null",
                        {group})
                    .Rows() == 0)
            throw AppError(QStringLiteral("目标组已被他人移除。"));
        for (const TeamComputer& c : computers) {
            const QString uuid = checkedUuid(c.uuid);
            const TeamResult r =
                m_conn.Exec("update zelvane.compute set group_uuid = $2::uuid where uuid = $1::uuid "
                            "and version = $3::bigint and deleted_at is null",
                            {uuid, group, QString::number(c.version)});
            // Affected is 1 only when the computer is live and still at the version the caller
            // holds.
            if (r.Affected() == 1)
                continue;
            // Nothing of the move is kept: the transaction rolls back as it goes.
            const TeamResult now = m_conn.Exec(
                "select " ZV_COMPUTER_COLUMNS " from zelvane.compute c where c.uuid = $1::uuid", {uuid});
            *conflicting = now.Rows() == 1 ? computerAt(now, 0) : c;
            outcome =
                now.Rows() == 1 && conflicting->deletedAt.isEmpty() ? Outcome::Conflict : Outcome::Missing;
            // conflicting names the first computer that failed; the computers after it are not
            // tried.
            return;
        }
        transaction.Commit();
    });
    Refresh();
    return outcome;
}

void TeamList::updateRows(const char* statement, const QStringList& uuids)
{
    requireWritable();
    // An empty list runs no statement and no Refresh.
    if (uuids.isEmpty())
        return;
    // All uuids travel as one array parameter, so one statement covers them all.
    guarded([&] { m_conn.Exec(statement, {uuidArray(uuids)}); });
    Refresh();
}

void TeamList::RemoveComputers(const QStringList& uuids)
{
    // A soft removal: deleted_at marks the row, which RemovedComputers lists for 30 days and
    // RestoreComputers can undo; a row already removed keeps its first time.
    updateRows("update zelvane.compute set deleted_at = now() where uuid = any($1::uuid[]) "
               "and deleted_at is null",
               uuids);
}

QVector<TeamComputer> TeamList::RemovedComputers()
{
    // Reading removed rows needs the server but not write rights.
    if (!m_online)
        throw AppError(ReadOnlyReason());
    QVector<TeamComputer> removed;
    guarded([&] {
        const TeamResult r = m_conn.Exec("select " ZV_COMPUTER_COLUMNS " from zelvane.compute c "
                                         "where c.deleted_at > now() - interval '30 days' "
                                         "order by c.deleted_at desc, c.cname, c.uuid");
        for (int row = 0; row < r.Rows(); ++row)
            removed.append(computerAt(r, row));
    });
    return removed;
}

void TeamList::RestoreComputers(const QStringList& uuids)
{
    // Only rows removed within the last 30 days come back; a restored computer whose group is
    // still removed shows at the top, through publish.
    updateRows("update zelvane.compute set deleted_at = null where uuid = any($1::uuid[]) "
               "and deleted_at > now() - interval '30 days'",
               uuids);
}

TeamGroup TeamList::AddGroup(const QString& name, const QString& parentUuid)
{
    requireWritable();
    // Checked before the server is asked, so a bad name never leaves the machine.
    const QString gname = checkedGroupName(name);
    TeamGroup stored;
    guarded([&] {
        const QString parent = optionalUuid(parentUuid);
        // The parent must be live when the row is written; the insert reads it in one statement.
        const TeamResult r =
            m_conn.Exec("insert into zelvane.computegroup as g (uuid, gname, parent_uuid) "
                        "select $1::uuid, $2, $3::uuid where $3::uuid is null or exists (select 1 from "
                        "zelvane.computegroup p where p.uuid = $3::uuid and p.deleted_at is null) "
                        "returning " ZV_GROUP_COLUMNS,
                        {QUuid::createUuid().toString(QUuid::WithoutBraces), gname, parent});
        // No row inserted means the parent was not live when the statement ran.
        if (r.Rows() == 0)
            throw AppError(QStringLiteral("上级组已被他人移除。"));
        stored = groupAt(r, 0);
    });
    Refresh();
    return stored;
}

TeamList::Outcome TeamList::UpdateGroup(const TeamGroup& edited, TeamGroup* current)
{
    requireWritable();
    const QString gname = checkedGroupName(edited.gname);
    Outcome outcome = Outcome::Missing;
    guarded([&] {
        const QString uuid = checkedUuid(edited.uuid);
        const QString parent = optionalUuid(edited.parentUuid);
        TeamTransaction transaction(m_conn);
        m_conn.Exec(ZV_TREE_LOCK);
        // A top-level group, with a null parent, cannot form a loop, so both checks are skipped.
        if (!parent.isNull()) {
            if (m_conn
                    .Exec("select 1 from zelvane.computegroup where uuid = $1::uuid and deleted_at is null",
                          {parent})
                    .Rows() == 0)
                throw AppError(QStringLiteral("上级组已被他人移除。"));
            // Walks up from the new parent: meeting the group itself would make a loop.
            const TeamResult loop = m_conn.Exec(
                "with recursive up(uuid) as (select $2::uuid union select g.parent_uuid from "
                "zelvane.computegroup g join up on g.uuid = up.uuid where g.parent_uuid is not null) "
                "select exists (select 1 from up where uuid = $1::uuid)",
                {uuid, parent});
            // Moving A under its child B fails, since the walk from B reaches A; moving A under
            // itself is caught at the walk's start.
            if (loop.Boolean(0, 0))
                throw AppError(QStringLiteral("不能把组移到它自己或它的下级组中。"));
        }
        const TeamResult r = m_conn.Exec(
            "update zelvane.computegroup as g set gname = $2, parent_uuid = $3::uuid, account = $4 "
            "where g.uuid = $1::uuid and g.version = $5::bigint and g.deleted_at is null "
            "returning " ZV_GROUP_COLUMNS,
            {uuid, gname, parent, orNull(edited.account), QString::number(edited.version)});
        // Commit only on success; on Conflict or Missing nothing is committed.
        if (r.Rows() == 1) {
            *current = groupAt(r, 0);
            transaction.Commit();
            outcome = Outcome::Saved;
            return;
        }
        const TeamResult now = m_conn.Exec(
            "select " ZV_GROUP_COLUMNS " from zelvane.computegroup g where g.uuid = $1::uuid", {uuid});
        *current = now.Rows() == 1 ? groupAt(now, 0) : edited;
        // Same rule as for computers: a live row at another version is a Conflict, and a removed
        // or absent row is Missing.
        outcome = now.Rows() == 1 && current->deletedAt.isEmpty() ? Outcome::Conflict : Outcome::Missing;
    });
    Refresh();
    return outcome;
}

void TeamList::RemoveGroup(const QString& uuid)
{
    requireWritable();
    guarded([&] {
        const QString group = checkedUuid(uuid);
        TeamTransaction transaction(m_conn);
        // The tree lock makes this wait for moves and other removals, so nothing is placed under
        // the group while it is being removed.
        m_conn.Exec(ZV_TREE_LOCK);
        const TeamResult row = m_conn.Exec(
            "select parent_uuid::text from zelvane.computegroup where uuid = $1::uuid and deleted_at is null",
            {group});
        if (row.Rows() == 0)
            return; // removed already
        // A top-level group's null parent becomes a null QString, so its computers and child
        // groups move to the top.
        const QString parent = row.IsNull(0, 0) ? QString() : row.Text(0, 0);
        // Computers and then child groups move up one level before the group is marked removed, so
        // no live row points at a removed group.
        m_conn.Exec("update zelvane.compute set group_uuid = $2::uuid where group_uuid = $1::uuid "
                    "and deleted_at is null",
                    {group, parent});
        m_conn.Exec("update zelvane.computegroup set parent_uuid = $2::uuid where parent_uuid = $1::uuid "
                    "and deleted_at is null",
                    {group, parent});
        m_conn.Exec("update zelvane.computegroup set deleted_at = now() where uuid = $1::uuid", {group});
        transaction.Commit();
    });
    Refresh();
}

QVector<TeamGroup> TeamList::RemovedGroups()
{
    if (!m_online)
        throw AppError(ReadOnlyReason());
    QVector<TeamGroup> removed;
    guarded([&] {
        // Only the last 30 days, newest first: the same window RestoreGroups accepts.
        const TeamResult r = m_conn.Exec("select " ZV_GROUP_COLUMNS " from zelvane.computegroup g "
                                         "where g.deleted_at > now() - interval '30 days' "
                                         "order by g.deleted_at desc, g.gname, g.uuid");
        for (int row = 0; row < r.Rows(); ++row)
            removed.append(groupAt(r, row));
    });
    return removed;
}

void TeamList::RestoreGroups(const QStringList& uuids)
{
    // A restored group keeps its stored parent and shows at the top if that parent is removed; its
    // former computers and children stay where RemoveGroup moved them.
    updateRows("update zelvane.computegroup set deleted_at = null where uuid = any($1::uuid[]) "
               "and deleted_at > now() - interval '30 days'",
               uuids);
}

int TeamList::PurgeExpired()
{
    requireWritable();
    int purged = 0;
    // The server function returns the count it purged; which rows go is decided on the server, and
    // no Refresh follows here.
    guarded([&] { purged = int(m_conn.Exec("select zelvane.purge_removed()").Integer(0, 0)); });
    return purged;
}
