#include "store/ComputerGroup.h"

#include "core/AppError.h"
#include "core/TextRules.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "store/DbTransaction.h"

#include <QSet>
#include <sqlite3.h>

namespace
{

const QString kGroupColumns = QStringLiteral("id,gname,parentid,account,loginpwd,displayorder");

ComputerGroup fromRow(const DbQuery& q)
{
    ComputerGroup g;
    g.id = static_cast<int>(q.FieldAsInteger(0));
    g.gname = q.FieldAsString(1);
    g.parentid = static_cast<int>(q.FieldAsInteger(2));
    g.account = q.FieldAsString(3);
    g.loginpwd = q.FieldAsString(4);
    g.displayorder = static_cast<int>(q.FieldAsInteger(5));
    return g;
}

// The top level is stored as null; a parameter left unset binds as null.
void bindParent(DbQuery& q, const QString& name, int parentId)
{
    if (parentId != 0)
        q.SetParam(name, static_cast<long long>(parentId));
}

QString checkedName(const QString& name)
{
    const QString trimmed = TextRules::Trim(name);
    if (trimmed.isEmpty())
        throw AppError(QStringLiteral("分组名称不能为空。"));
    if (trimmed.size() > ComputerGroup::MaxNameLength)
        throw AppError(QStringLiteral("分组名称不能超过 %1 个字符。").arg(ComputerGroup::MaxNameLength));
    // Paths of groups ("上海/财务部") are written and read back split at "/".
    if (trimmed.contains(QLatin1Char('/')))
        throw AppError(QStringLiteral("分组名称不能包含“/”。"));
    return trimmed;
}

bool groupExists(DbQuery& q, int id)
{
    q.SetSQL(QStringLiteral("select count(*) from computegroup where id=:Id"));
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.Open();
    const bool found = q.FieldAsInteger(0) > 0;
    q.Close();
    return found;
}

void requireGroup(DbQuery& q, int id)
{
    if (!groupExists(q, id))
        throw AppError(QStringLiteral("分组不存在。"));
}

// The group and its parents, nearest first; stops at a parent that does not exist and at a loop.
QVector<ComputerGroup> chainFrom(DbQuery& q, int groupId)
{
    QVector<ComputerGroup> chain;
    QSet<int> seen;
    while (groupId != 0 && !seen.contains(groupId)) {
        seen.insert(groupId);
        q.SetSQL(QStringLiteral("select %1 from computegroup where id=:Id").arg(kGroupColumns));
        q.SetParam(QStringLiteral("Id"), static_cast<long long>(groupId));
        q.Open();
        if (q.Eof())
            break;
        chain.append(fromRow(q));
        q.Close();
        groupId = chain.last().parentid;
    }
    q.Close();
    return chain;
}

// The group and every group inside it, in a tree read with ReadTree.
QVector<int> subtree(const QVector<ComputerGroup>& tree, int groupId)
{
    QHash<int, QVector<int>> children;
    for (const ComputerGroup& g : tree)
        children[g.parentid].append(g.id);
    QVector<int> result{groupId};
    for (int i = 0; i < result.size(); ++i)
        result += children.value(result.at(i));
    return result;
}

// Runs q, a select of (id, account) of computers, and appends the ids of those with a blank
// account: the ones that take a group's account.
void appendBorrowers(DbQuery& q, QVector<int>* ids)
{
    q.Open();
    for (; !q.Eof(); q.Next()) {
        if (TextRules::IsBlank(q.FieldAsString(1)))
            ids->append(static_cast<int>(q.FieldAsInteger(0)));
    }
    q.Close();
}

} // namespace

QStringList ComputerGroup::TableStatements()
{
    return {
        QStringLiteral(
            "create table if not exists computegroup(id integer not null primary key autoincrement,"
            "gname varchar(64) not null,parentid int null,account varchar(64) null,"
            "loginpwd varchar(128) null,displayorder int not null default 0)"),
        QStringLiteral("create table if not exists computemember(computeid int not null primary key,"
                       "groupid int not null)"),
        // A group's members and a parent's children are read without a full scan.
        QStringLiteral("create index if not exists computemember_groupid on computemember(groupid)"),
        QStringLiteral("create index if not exists computegroup_parentid on computegroup(parentid)"),
    };
}

bool ComputerGroup::TablesPresent(DbQuery& q)
{
    q.SetSQL(QStringLiteral("select count(*) from sqlite_master where type='table' and "
                            "(name='computegroup' or name='computemember')"));
    q.Open();
    const bool present = q.FieldAsInteger(0) == 2;
    q.Close();
    return present;
}

int ComputerGroup::Create(DbQuery& q, const QString& name, int parentId)
{
    const QString checked = checkedName(name);
    if (parentId != 0)
        requireGroup(q, parentId);
    q.SetSQL(QStringLiteral("insert into computegroup(gname,parentid) values(:Name,:Parent)"));
    q.SetParam(QStringLiteral("Name"), checked);
    bindParent(q, QStringLiteral("Parent"), parentId);
    q.ExecSQL();
    return static_cast<int>(q.LastInsertRowId());
}

void ComputerGroup::Rename(DbQuery& q, int id, const QString& name)
{
    const QString checked = checkedName(name);
    requireGroup(q, id);
    q.SetSQL(QStringLiteral("update computegroup set gname=:Name where id=:Id"));
    q.SetParam(QStringLiteral("Name"), checked);
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.ExecSQL();
}

QVector<int> ComputerGroup::Delete(DbQuery& q, int id)
{
    DbTransaction transaction(q.Connection());
    const ComputerGroup group = ReadGroup(q, id);
    if (group.id == 0)
        return {};
    const QVector<int> affected = AffectedBy(q, id);
    // The parent as read (a loop or a missing parent reads as the top level).
    int parent = 0;
    for (const ComputerGroup& g : ReadTree(q)) {
        if (g.id == id)
            parent = g.parentid;
    }

    q.SetSQL(QStringLiteral("update computegroup set parentid=:Parent where parentid=:Id"));
    bindParent(q, QStringLiteral("Parent"), parent);
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.ExecSQL();
    if (parent != 0) {
        q.SetSQL(QStringLiteral("update computemember set groupid=:Parent where groupid=:Id"));
        q.SetParam(QStringLiteral("Parent"), static_cast<long long>(parent));
    } else {
        q.SetSQL(QStringLiteral("delete from computemember where groupid=:Id"));
    }
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.ExecSQL();
    q.SetSQL(QStringLiteral("delete from computegroup where id=:Id"));
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.ExecSQL();
    transaction.Commit();
    return affected;
}

bool ComputerGroup::Move(DbQuery& q, int id, int newParentId, QVector<int>* affected)
{
    DbTransaction transaction(q.Connection());
    const QVector<ComputerGroup> tree = ReadTree(q);
    bool found = false;
    bool parentFound = newParentId == 0;
    for (const ComputerGroup& g : tree) {
        found = found || g.id == id;
        parentFound = parentFound || g.id == newParentId;
    }
    // A group cannot hold itself, directly or through one of its subgroups.
    if (!found || !parentFound || subtree(tree, id).contains(newParentId))
        return false;
    if (affected)
        *affected = AffectedBy(q, id);
    q.SetSQL(QStringLiteral("update computegroup set parentid=:Parent where id=:Id"));
    bindParent(q, QStringLiteral("Parent"), newParentId);
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.ExecSQL();
    transaction.Commit();
    return true;
}

QVector<int> ComputerGroup::SetAccount(DbQuery& q, int id, const QString& account, const QString& password)
{
    DbTransaction transaction(q.Connection());
    requireGroup(q, id);
    const QVector<int> affected = AffectedBy(q, id);
    WriteAccount(q, id, account, password);
    transaction.Commit();
    return affected;
}

void ComputerGroup::WriteAccount(DbQuery& q, int id, const QString& account, const QString& password)
{
    if (account.contains(QLatin1Char('\r')) || account.contains(QLatin1Char('\n')))
        throw AppError(QStringLiteral("账号不能包含换行。"));
    // Left unset, both bind as null: a group without an account keeps no password either.
    q.SetSQL(QStringLiteral("update computegroup set account=:Account,loginpwd=:LoginPwd where id=:Id"));
    if (!TextRules::IsBlank(account)) {
        q.SetParam(QStringLiteral("Account"), account);
        q.SetParam(QStringLiteral("LoginPwd"), password);
    }
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.ExecSQL();
}

QVector<int> ComputerGroup::MoveComputers(DbQuery& q, const QVector<int>& computeIds, int groupId)
{
    DbTransaction transaction(q.Connection());
    if (groupId != 0)
        requireGroup(q, groupId);
    QVector<int> affected;
    const QString p = QStringLiteral("I");
    for (int from = 0; from < computeIds.size(); from += DbQuery::MaxListParams) {
        const QVector<int> chunk = computeIds.mid(from, DbQuery::MaxListParams);
        const QString list = DbQuery::ListParams(p, int(chunk.size()));

        q.SetSQL(QStringLiteral("select id,account from compute where id in (%1)").arg(list));
        q.SetListParams(p, chunk);
        appendBorrowers(q, &affected);

        if (groupId == 0) {
            q.SetSQL(QStringLiteral("delete from computemember where computeid in (%1)").arg(list));
        } else {
            q.SetSQL(QStringLiteral("insert or replace into computemember(computeid,groupid) "
                                    "select id,:Group from compute where id in (%1)")
                         .arg(list));
            q.SetParam(QStringLiteral("Group"), static_cast<long long>(groupId));
        }
        q.SetListParams(p, chunk);
        q.ExecSQL();
    }
    transaction.Commit();
    return affected;
}

void ComputerGroup::SetMembership(DbQuery& q, int computeId, int groupId)
{
    if (groupId == 0) {
        q.SetSQL(QStringLiteral("delete from computemember where computeid=:Id"));
    } else {
        q.SetSQL(
            QStringLiteral("insert or replace into computemember(computeid,groupid) values(:Id,:Group)"));
        q.SetParam(QStringLiteral("Group"), static_cast<long long>(groupId));
    }
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(computeId));
    q.ExecSQL();
}

void ComputerGroup::AddMembers(DbQuery& q, const QVector<int>& computeIds, int groupId)
{
    const QString p = QStringLiteral("I");
    for (int from = 0; from < computeIds.size(); from += DbQuery::MaxListParams) {
        const QVector<int> chunk = computeIds.mid(from, DbQuery::MaxListParams);
        q.SetSQL(QStringLiteral("insert or replace into computemember(computeid,groupid) "
                                "select id,:Group from compute where id in (%1)")
                     .arg(DbQuery::ListParams(p, int(chunk.size()))));
        q.SetParam(QStringLiteral("Group"), static_cast<long long>(groupId));
        q.SetListParams(p, chunk);
        q.ExecSQL();
    }
}

QVector<ComputerGroup> ComputerGroup::ReadTree(DbQuery& q)
{
    QVector<ComputerGroup> groups;
    q.SetSQL(QStringLiteral("select %1 from computegroup order by displayorder,gname,id").arg(kGroupColumns));
    q.Open();
    groups.reserve(q.RecordCount());
    for (; !q.Eof(); q.Next())
        groups.append(fromRow(q));
    q.Close();

    QHash<int, int> index;
    for (int i = 0; i < groups.size(); ++i)
        index.insert(groups.at(i).id, i);
    for (ComputerGroup& g : groups) {
        if (!index.contains(g.parentid))
            g.parentid = 0;
    }
    // Follows each chain of parents once; a chain that comes back to a group on its own path is a
    // loop, broken where it closes.
    enum State { Unseen, OnPath, Done };
    QVector<State> state(groups.size(), Unseen);
    for (int start = 0; start < groups.size(); ++start) {
        QVector<int> path;
        int at = start;
        while (at >= 0 && state.at(at) == Unseen) {
            state[at] = OnPath;
            path.append(at);
            const int parent = groups.at(at).parentid;
            const int next = parent == 0 ? -1 : index.value(parent);
            if (next >= 0 && state.at(next) == OnPath) {
                groups[at].parentid = 0;
                break;
            }
            at = next;
        }
        for (int i : path)
            state[i] = Done;
    }
    return groups;
}

ComputerGroup ComputerGroup::ReadGroup(DbQuery& q, int id)
{
    q.SetSQL(QStringLiteral("select %1 from computegroup where id=:Id").arg(kGroupColumns));
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
    q.Open();
    const ComputerGroup g = q.Eof() ? ComputerGroup() : fromRow(q);
    q.Close();
    return g;
}

QHash<int, int> ComputerGroup::ReadMembership(DbQuery& q)
{
    // Stepped straight through: read at every load before the first screenful, and a list of
    // 100,000 computers has as many rows here. The table alone, matched against the few groups
    // here rather than joined row by row in the file.
    QSet<int> groups;
    q.SetSQL(QStringLiteral("select id from computegroup"));
    q.Open();
    for (; !q.Eof(); q.Next())
        groups.insert(static_cast<int>(q.FieldAsInteger(0)));
    q.Close();
    QHash<int, int> members;
    if (groups.isEmpty())
        return members;
    sqlite3* db = q.Connection().Handle();
    if (!db)
        throw AppError(QStringLiteral("Database connection is not open"));
    static const char kStatement[] = "select computeid,groupid from computemember";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, kStatement, -1, &stmt, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        throw AppError(message);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const int group = sqlite3_column_int(stmt, 1);
        if (groups.contains(group))
            members.insert(sqlite3_column_int(stmt, 0), group);
    }
    const QString message = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    if (!message.isEmpty())
        throw AppError(message);
    return members;
}

int ComputerGroup::GroupOf(DbQuery& q, int computeId)
{
    q.SetSQL(QStringLiteral("select m.groupid from computemember m join computegroup g on g.id=m.groupid "
                            "where m.computeid=:Id"));
    q.SetParam(QStringLiteral("Id"), static_cast<long long>(computeId));
    q.Open();
    const int group = static_cast<int>(q.FieldAsInteger(0));
    q.Close();
    return group;
}

QString ComputerGroup::PathOf(DbQuery& q, int computeId)
{
    const QVector<ComputerGroup> chain = chainFrom(q, GroupOf(q, computeId));
    QStringList names;
    for (auto it = chain.crbegin(); it != chain.crend(); ++it)
        names.append(it->gname);
    return names.join(QLatin1Char('/'));
}

QString ComputerGroup::PathOfGroup(const QVector<ComputerGroup>& tree, int groupId)
{
    QHash<int, int> index;
    for (int i = 0; i < tree.size(); ++i)
        index.insert(tree.at(i).id, i);
    QStringList names;
    // A tree from ReadTree has no loops; the bound keeps any other one from running forever.
    for (int steps = 0; groupId != 0 && index.contains(groupId) && steps <= tree.size(); ++steps) {
        const ComputerGroup& g = tree.at(index.value(groupId));
        names.prepend(g.gname);
        groupId = g.parentid;
    }
    return names.join(QLatin1Char('/'));
}

int ComputerGroup::FindOrCreatePath(DbQuery& q, const QString& path)
{
    return FindOrCreatePath(q, path.split(QLatin1Char('/')), 0);
}

int ComputerGroup::FindOrCreatePath(DbQuery& q, const QStringList& names, int parentId)
{
    int at = parentId;
    for (const QString& raw : names) {
        const QString name = TextRules::Trim(raw);
        if (name.isEmpty())
            continue;
        q.SetSQL(QStringLiteral("select id from computegroup where gname=:Name and %1 "
                                "order by displayorder,gname,id limit 1")
                     .arg(at == 0 ? QStringLiteral("parentid is null") : QStringLiteral("parentid=:Parent")));
        q.SetParam(QStringLiteral("Name"), name);
        bindParent(q, QStringLiteral("Parent"), at);
        q.Open();
        const int found = static_cast<int>(q.FieldAsInteger(0));
        q.Close();
        at = found != 0 ? found : Create(q, name, at);
    }
    return at;
}

ComputerGroup ComputerGroup::SharedAccountOf(DbQuery& q, int computeId)
{
    for (const ComputerGroup& g : chainFrom(q, GroupOf(q, computeId))) {
        if (!TextRules::IsBlank(g.account))
            return g;
    }
    return ComputerGroup();
}

QString ComputerGroup::ApplySharedAccount(DbQuery& q, ComputerRecord& record)
{
    // A file made by a build without groups, and one that could not take the tables, has none.
    if (!TextRules::IsBlank(record.account) || !TablesPresent(q))
        return QString();
    const ComputerGroup shared = SharedAccountOf(q, record.id);
    if (shared.id == 0)
        return QString();
    record.account = shared.account;
    record.loginpwd = shared.loginpwd;
    return shared.gname;
}

QVector<int> ComputerGroup::AffectedBy(DbQuery& q, int groupId)
{
    const QVector<int> groups = subtree(ReadTree(q), groupId);
    QVector<int> affected;
    const QString p = QStringLiteral("G");
    for (int from = 0; from < groups.size(); from += DbQuery::MaxListParams) {
        const QVector<int> chunk = groups.mid(from, DbQuery::MaxListParams);
        q.SetSQL(
            QStringLiteral("select c.id,c.account from computemember m join compute c on c.id=m.computeid "
                           "where m.groupid in (%1)")
                .arg(DbQuery::ListParams(p, int(chunk.size()))));
        q.SetListParams(p, chunk);
        appendBorrowers(q, &affected);
    }
    return affected;
}
