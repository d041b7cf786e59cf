// The joined team lists as rows and groups of the window's list. Each list becomes a top-level
// group "团队：<名称>" holding its groups and computers; they take negative ids (from -2 down) that
// never name a row of the local store, so the list, the tree, find, sort and multi-select treat
// them like local rows while every command that writes to the store can tell them apart. An id
// stays with its uuid for the life of the window, so a selection survives a refresh.
#pragma once

#include "store/ComputerGroup.h"
#include "store/ComputerListReader.h"
#include "team/TeamComputer.h"
#include "team/TeamGroup.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

class TDM;

class TeamRows
{
public:
    // Ids from here down are team rows and team groups (-1 marks group rows in the list, 0 the
    // quick-connect row).
    static constexpr int FirstId = -2;
    static bool IsTeamId(int id) { return id <= FirstId; }
    // "本机列表和团队列表之间不能移动计算机或分组。"
    static QString CrossListMessage();

    // Takes the rows and groups of every joined list from what each serves now (its local copy
    // until it has connected): this never waits on a server.
    void Read(TDM& dm);
    void Clear();

    // The groups to show after the local ones, and which team computer is in which.
    const QVector<ComputerGroup>& Groups() const { return m_groups; }
    const QHash<int, int>& Membership() const { return m_membership; }
    // The ids of the computers, in list order.
    QVector<int> ComputerIds() const;
    // The computers as rows for the list model; the texts stay valid until the next Read or Clear.
    const std::vector<ComputerListReader::Row>& Rows() const { return m_rows; }

    // A team computer of the last Read, or null; teamId receives its list.
    const TeamComputer* Computer(int id, int* teamId = nullptr) const;
    // The account a computer connects with: its own, else the nearest of its team groups'.
    QString AccountOf(int id) const;

    // The team list a team computer or group (the list's own top group too) belongs to; 0 for a
    // row of the local list.
    int TeamOf(int id) const;
    // A team group's uuid; "" for the list's own top group and for anything else.
    QString GroupUuid(int groupId) const;
    // The list's own top group "团队：<名称>".
    bool IsTeamRoot(int groupId) const;
    // The uuids of a team computer's groups, its own first, up to the top of its list.
    QStringList GroupChainOf(int computeId) const;
    // A team group of the last Read as its list holds it, or null (the top group too).
    const TeamGroup* Group(int groupId) const;

private:
    struct Entry {
        int teamId;
        TeamComputer computer;
    };
    struct GroupEntry {
        int teamId;
        TeamGroup group; // uuid "" for the list's own top group
    };
    const ComputerGroup* localGroup(int id) const;
    int idFor(const QString& key);

    QHash<QString, int> m_ids; // "c|g|r:<team>:<uuid>" -> id, kept across reads
    int m_next = FirstId;
    QVector<ComputerGroup> m_groups;
    QHash<int, int> m_membership;
    QHash<int, Entry> m_computers;
    QHash<int, GroupEntry> m_groupEntries;
    QVector<int> m_order;
    std::vector<QByteArray> m_texts; // the UTF-8 the rows point into
    std::vector<ComputerListReader::Row> m_rows;
};
