// The joined team lists as rows and groups of the window's list. Each list becomes a top-level
// group "团队：<名称>" holding its groups and computers; they take negative ids (from -2 down) that
// never name a row of the local store, so the list, the tree, find, sort and multi-select treat
// them like local rows while every command that writes to the store can tell them apart. An id
// stays with its uuid for the life of the window, so a selection survives a refresh.
#pragma once

#include "store/ComputerGroup.h"
#include "store/ComputerListReader.h"
#include "team/TeamComputer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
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
    // "团队列表中的计算机在此版本中只能连接。"
    static QString ReadOnlyMessage();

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

private:
    struct Entry {
        int teamId;
        TeamComputer computer;
    };
    int idFor(const QString& key);

    QHash<QString, int> m_ids; // "c|g|r:<team>:<uuid>" -> id, kept across reads
    int m_next = FirstId;
    QVector<ComputerGroup> m_groups;
    QHash<int, int> m_membership;
    QHash<int, Entry> m_computers;
    QVector<int> m_order;
    std::vector<QByteArray> m_texts; // the UTF-8 the rows point into
    std::vector<ComputerListReader::Row> m_rows;
};
