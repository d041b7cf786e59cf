#include "exchange/ComputerImporter.h"

#include "connection/RdpFileBuilder.h"
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "core/TextRules.h"
#include "platform/Platform.h"
#include "store/ComputerGroup.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "store/DbTransaction.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace
{

// No group name holds this character, so joined names stay apart.
QString pathKey(const QStringList& names)
{
    return names.join(QChar(0x1F));
}

// The groups of the list as the import sees them: found by path, made where missing, and the
// account each one's computers without their own connect with.
class GroupIndex
{
public:
    explicit GroupIndex(DbQuery& q) : m_q(q)
    {
        const QVector<ComputerGroup> tree = ComputerGroup::ReadTree(q);
        for (const ComputerGroup& g : tree) {
            m_groups.insert(g.id, g);
            // The tree comes in list order: the first of namesakes under one parent is kept.
            const QString key = QString::number(g.parentid) + QChar(0x1F) + g.gname;
            if (!m_children.contains(key))
                m_children.insert(key, g.id);
        }
    }

    // The group at the path, made (with its missing parents) when not there; 0 for an empty path.
    int IdOf(const QStringList& names)
    {
        if (names.isEmpty())
            return 0;
        const QString key = pathKey(names);
        const auto known = m_paths.constFind(key);
        if (known != m_paths.constEnd())
            return *known;
        const int parent = IdOf(names.mid(0, names.size() - 1));
        const QString childKey = QString::number(parent) + QChar(0x1F) + names.last();
        int id = m_children.value(childKey);
        if (id == 0) {
            id = ComputerGroup::Create(m_q, names.last(), parent);
            ComputerGroup made;
            made.id = id;
            made.gname = names.last();
            made.parentid = parent;
            m_groups.insert(id, made);
            m_children.insert(childKey, id);
            m_made.insert(id);
        }
        m_paths.insert(key, id);
        return id;
    }

    // The group at a path already resolved by IdOf, when this import made it; else 0.
    int MadeAt(const QStringList& names) const
    {
        const int id = m_paths.value(pathKey(names));
        return m_made.contains(id) ? id : 0;
    }

    void SetAccount(int id, const QString& account, const QString& password)
    {
        ComputerGroup::WriteAccount(m_q, id, account, password);
        m_groups[id].account = account;
        m_groups[id].loginpwd = password;
    }

    // The nearest group with an account from the group up (id 0 when none), as a computer in it
    // connects (ComputerGroup::SharedAccountOf).
    ComputerGroup SharedAccount(int id)
    {
        const auto known = m_shared.constFind(id);
        if (known != m_shared.constEnd())
            return *known;
        ComputerGroup shared;
        // A tree read with ReadTree has no loops; the bound keeps to that.
        for (int at = id, steps = 0; at != 0 && steps <= m_groups.size(); ++steps) {
            const auto it = m_groups.constFind(at);
            if (it == m_groups.constEnd())
                break;
            if (!TextRules::IsBlank(it->account)) {
                shared = *it;
                break;
            }
            at = it->parentid;
        }
        m_shared.insert(id, shared);
        return shared;
    }

private:
    DbQuery& m_q;
    QHash<int, ComputerGroup> m_groups;
    QHash<QString, int> m_children; // "parent id␟name" → the group
    QHash<QString, int> m_paths;    // pathKey → the group
    QSet<int> m_made;
    QHash<int, ComputerGroup> m_shared;
};

} // namespace

QSet<QString> ComputerImporter::StoredKeys(DbConnection& conn)
{
    QSet<QString> keys;
    DbQuery q(conn);
    QHash<int, int> membership;
    std::unique_ptr<GroupIndex> groups;
    if (ComputerGroup::TablesPresent(q)) {
        membership = ComputerGroup::ReadMembership(q);
        if (!membership.isEmpty())
            groups = std::make_unique<GroupIndex>(q);
    }
    ComputerRecord::ListCompute(q);
    keys.reserve(q.RecordCount());
    for (; !q.Eof(); q.Next()) {
        QString account = q.FieldAsString(QStringLiteral("account"));
        if (groups && TextRules::IsBlank(account)) {
            const int group = membership.value(static_cast<int>(q.FieldAsInteger(QStringLiteral("id"))));
            if (group != 0)
                account = groups->SharedAccount(group).account;
        }
        keys.insert(ImportEntry::DuplicateKey(q.FieldAsString(QStringLiteral("ipaddress")),
                                              static_cast<int>(q.FieldAsInteger(QStringLiteral("ipport"))),
                                              account));
    }
    q.Close();
    return keys;
}

QVector<bool> ComputerImporter::MarkDuplicates(const QVector<ImportEntry>& entries,
                                               const QSet<QString>& stored)
{
    QVector<bool> duplicate(entries.size(), false);
    QSet<QString> seen = stored;
    for (int i = 0; i < entries.size(); ++i) {
        const QString key = entries.at(i).DuplicateKey();
        duplicate[i] = seen.contains(key);
        seen.insert(key);
    }
    return duplicate;
}

ComputerImporter::Result ComputerImporter::Store(DbConnection& conn, const ImportBatch& batch,
                                                 const QVector<bool>& chosen, const Progress& progress)
{
    return store(conn, batch.entries, batch.groupAccounts, chosen, progress);
}

ComputerImporter::Result ComputerImporter::Store(DbConnection& conn, const QVector<ImportEntry>& entries,
                                                 const QVector<bool>& chosen, const Progress& progress)
{
    return store(conn, entries, {}, chosen, progress);
}

ComputerImporter::Result ComputerImporter::store(DbConnection& conn, const QVector<ImportEntry>& entries,
                                                 const QVector<ImportBatch::GroupAccount>& accounts,
                                                 const QVector<bool>& chosen, const Progress& progress)
{
    QVector<int> picked;
    for (int i = 0; i < entries.size(); ++i) {
        if (chosen.isEmpty() || chosen.value(i))
            picked.append(i);
    }
    Result result;
    if (picked.isEmpty())
        return result;
    // Asked before the transaction: without a work folder no file can be built, and nothing is
    // begun that would have to be undone.
    AppPaths::RequireWorkDir();

    QVector<int> ids;
    ids.reserve(picked.size());
    // Undoes the files of a transaction that is not kept; its rows go with the rollback.
    auto removeFiles = [&ids] {
        for (int id : ids)
            platform::deleteFile(AppPaths::ConnectionFilePath(id).toStdString());
    };
    try {
        DbTransaction transaction(conn);
        DbQuery q(conn);

        // The groups first, so each file is built with the account the computer will connect with.
        // A file that could not take the group tables is filled without groups.
        QVector<int> groupOf(picked.size(), 0);
        std::unique_ptr<GroupIndex> groups;
        if (ComputerGroup::TablesPresent(q)) {
            groups = std::make_unique<GroupIndex>(q);
            for (int n = 0; n < picked.size(); ++n)
                groupOf[n] = groups->IdOf(entries.at(picked.at(n)).groups);
            for (const ImportBatch::GroupAccount& shared : accounts) {
                const int id = groups->MadeAt(shared.groups);
                if (id != 0)
                    groups->SetAccount(id, shared.account, shared.password);
            }
        }

        // The rows, then the memberships a group at a time, then the files, each built with the
        // account its computer will connect with.
        QHash<int, QVector<int>> members;
        QVector<int> stored;
        stored.reserve(picked.size());
        for (int n = 0; n < picked.size(); ++n) {
            const ImportEntry& e = entries.at(picked.at(n));
            ComputerRecord record = e.ToRecord();
            QString password = record.loginpwd;
            if (groupOf.at(n) != 0) {
                const ComputerGroup shared = groups->SharedAccount(groupOf.at(n));
                if (shared.id != 0 && record.account == shared.account &&
                    record.loginpwd == shared.loginpwd) {
                    record.account.clear();
                    record.loginpwd.clear();
                }
                if (TextRules::IsBlank(record.account) && shared.id != 0)
                    password = shared.loginpwd;
            }
            const int id = ComputerRecord::InsertCompute(q, record);
            stored.append(id);
            if (groupOf.at(n) != 0)
                members[groupOf.at(n)].append(id);
            if (password.isEmpty())
                ++result.withoutPassword;
        }
        for (auto it = members.constBegin(); it != members.constEnd(); ++it)
            ComputerGroup::AddMembers(q, it.value(), it.key());

        for (int n = 0; n < picked.size(); ++n) {
            if (progress && !progress(n, int(picked.size()))) {
                removeFiles();
                result = Result();
                result.cancelled = true;
                return result; // the transaction rolls back
            }
            ids.append(stored.at(n));
            if (!RdpFileBuilder::Build(conn, stored.at(n)))
                throw AppError(
                    QStringLiteral("生成“%1”的远程配置文件失败!").arg(entries.at(picked.at(n)).name));
        }
        // A cancel during the last record still counts: the commit is the point of no return.
        if (progress && !progress(int(picked.size()), int(picked.size()))) {
            removeFiles();
            result = Result();
            result.cancelled = true;
            return result;
        }
        transaction.Commit();
    } catch (...) {
        removeFiles();
        throw;
    }
    result.ids = ids;
    return result;
}
