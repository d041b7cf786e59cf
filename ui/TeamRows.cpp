/*
 * Turns every joined team list into ComputerGroup values and ComputerListReader::Row values with
 * negative ids. idFor() maps the keys "r:", "g:" and "c:" plus the list id and uuid to ids
 * counting down from FirstId. m_ids and m_next survive Read and Clear, so a uuid keeps its id.
 * Read() rebuilds every other container, and the lookups Computer, TeamOf, Group, AccountOf and
 * GroupChainOf answer from the last Read. Each row's texts are string_views into m_texts.
 */
#include "ui/TeamRows.h"

#include "datamodule/DM_Unit.h"
#include "team/TeamList.h"

#include <algorithm>

QString TeamRows::CrossListMessage()
{
    return QStringLiteral("本机列表和团队列表之间不能移动计算机或分组。");
}

// A key seen for the first time takes m_next, which then counts down: the first key gets -2 and
// the next gets -3.
int TeamRows::idFor(const QString& key)
{
    const auto found = m_ids.constFind(key);
    if (found != m_ids.constEnd())
        return *found;
    const int id = m_next--;
    m_ids.insert(key, id);
    return id;
}

// m_ids and m_next are not cleared, so ids handed out earlier are never given to a different key.
void TeamRows::Clear()
{
    m_groups.clear();
    m_membership.clear();
    m_computers.clear();
    m_groupEntries.clear();
    m_order.clear();
    m_rows.clear();
    m_texts.clear();
}

void TeamRows::Read(TDM& dm)
{
    Clear();
    const QVector<TeamListEntry> lists = dm.TeamLists();
    // sources runs parallel to lists and may hold null for a list DM does not return; such a list
    // still gets its top group, marked offline.
    QVector<const TeamList*> sources;
    int computers = 0;
    for (const TeamListEntry& entry : lists) {
        const TeamList* list = dm.TeamListOf(entry.id, false);
        sources.append(list);
        if (list)
            computers += int(list->Computers().size());
    }
    // Reserved up front: the rows point into these texts, which must not move.
    m_texts.reserve(size_t(computers) * 4);
    // The reservation counts exactly the four text() calls per computer below, so push_back stays
    // within capacity.
    m_rows.reserve(size_t(computers));
    for (int i = 0; i < lists.size(); ++i) {
        const TeamListEntry& entry = lists[i];
        const TeamList* list = sources[i];
        // The "<id>:" prefix keeps keys of different lists apart; for example, computer uuid u in
        // list 7 has the key "c:7:u".
        const QString team = QString::number(entry.id) + QLatin1Char(':');
        ComputerGroup root;
        root.id = idFor(QStringLiteral("r:") + team);
        root.gname = QStringLiteral("团队：") + entry.name;
        if (!list || !list->Online())
            root.gname += QStringLiteral("（离线）");
        root.displayorder = entry.displayorder;
        m_groups.append(root);
        // The top group's entry holds a default TeamGroup, whose empty uuid is what IsTeamRoot and
        // Group test for.
        m_groupEntries.insert(root.id, {entry.id, TeamGroup()});
        if (!list)
            continue;
        // An empty uuid, or one FindGroup does not know, maps to the list's top group. Top-level
        // groups therefore hang under it, and so does a computer or group whose group is missing.
        auto groupId = [&](const QString& uuid) {
            return uuid.isEmpty() || !list->FindGroup(uuid) ? root.id
                                                            : idFor(QStringLiteral("g:") + team + uuid);
        };
        for (const TeamGroup& g : list->Groups()) {
            ComputerGroup group;
            group.id = groupId(g.uuid);
            group.gname = g.gname;
            group.parentid = groupId(g.parentUuid);
            group.account = g.account;
            group.displayorder = g.displayorder;
            m_groups.append(group);
            m_groupEntries.insert(group.id, {entry.id, g});
        }
        for (const TeamComputer& c : list->Computers()) {
            const int id = idFor(QStringLiteral("c:") + team + c.uuid);
            m_computers.insert(id, {entry.id, c});
            m_order.append(id);
            m_membership.insert(id, groupId(c.groupUuid));
            auto text = [this](const QString& s) {
                m_texts.push_back(s.toUtf8());
                // The view points into the QByteArray just added; it stays valid only because the
                // vector never reallocates.
                return std::string_view(m_texts.back().constData(), size_t(m_texts.back().size()));
            };
            ComputerListReader::Row row;
            row.id = id;
            row.ipport = c.ipport;
            row.cname = text(c.cname);
            row.ipaddress = text(c.ipaddress);
            row.account = text(c.account);
            row.memo = text(c.memo);
            m_rows.push_back(row);
        }
    }
}

QVector<int> TeamRows::ComputerIds() const
{
    return m_order;
}

const TeamComputer* TeamRows::Computer(int id, int* teamId) const
{
    const auto found = m_computers.constFind(id);
    if (found == m_computers.constEnd())
        return nullptr;
    // teamId is optional; pass null when only the computer is wanted.
    if (teamId)
        *teamId = found->teamId;
    return &found->computer;
}

QString TeamRows::AccountOf(int id) const
{
    const TeamComputer* c = Computer(id);
    if (!c)
        return QString();
    // An account made only of whitespace counts as empty; a real account is returned untrimmed.
    if (!c->account.trimmed().isEmpty())
        return c->account;
    int group = m_membership.value(id, 0);
    // The walk follows parentid through m_groups until it reaches 0, a group it cannot find, or a
    // depth of 64, which also ends a loop of parents. For example, a computer without an account
    // in group G with account "x" returns "x".
    for (int depth = 0; group != 0 && depth < 64; ++depth) {
        const ComputerGroup* at = localGroup(group);
        if (!at)
            break;
        if (!at->account.trimmed().isEmpty())
            return at->account;
        group = at->parentid;
    }
    return QString();
}

const ComputerGroup* TeamRows::localGroup(int id) const
{
    const auto at =
        std::find_if(m_groups.cbegin(), m_groups.cend(), [id](const ComputerGroup& g) { return g.id == id; });
    return at == m_groups.cend() ? nullptr : &*at;
}

int TeamRows::TeamOf(int id) const
{
    // Computer ids and group ids never collide, because both come from idFor's single counter.
    if (const auto c = m_computers.constFind(id); c != m_computers.constEnd())
        return c->teamId;
    if (const auto g = m_groupEntries.constFind(id); g != m_groupEntries.constEnd())
        return g->teamId;
    return 0;
}

QString TeamRows::GroupUuid(int groupId) const
{
    const auto g = m_groupEntries.constFind(groupId);
    return g == m_groupEntries.constEnd() ? QString() : g->group.uuid;
}

bool TeamRows::IsTeamRoot(int groupId) const
{
    const auto g = m_groupEntries.constFind(groupId);
    return g != m_groupEntries.constEnd() && g->group.uuid.isEmpty();
}

const TeamGroup* TeamRows::Group(int groupId) const
{
    const auto g = m_groupEntries.constFind(groupId);
    // Returns null for unknown ids and for top groups, whose entry has an empty uuid.
    return g == m_groupEntries.constEnd() || g->group.uuid.isEmpty() ? nullptr : &g->group;
}

QStringList TeamRows::GroupChainOf(int computeId) const
{
    QStringList chain;
    int group = m_membership.value(computeId, 0);
    // The chain goes from the computer's own group upward and stops at the top group, because
    // Group() returns null for it, or after 64 steps.
    for (int depth = 0; group != 0 && depth < 64; ++depth) {
        const TeamGroup* g = Group(group);
        if (!g)
            break;
        chain << g->uuid;
        const ComputerGroup* at = localGroup(group);
        group = at ? at->parentid : 0;
    }
    return chain;
}
