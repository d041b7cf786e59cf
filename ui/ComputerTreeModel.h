// The computer list with its groups: group rows holding their subgroups and computers, over the
// rows of a ComputerListModel. At every level the groups come first, in the order the groups are
// read (displayorder, name, id), then the computers in the order the list model shows them;
// computers in no group stand at the top level after the groups. The tree is made whole by Build
// and again by Rebuild whenever the list model's rows change.
#pragma once

#include "store/ComputerGroup.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QVector>
#include <vector>

class ComputerListModel;

class ComputerTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // The group id of a group row; computer rows give none.
    static constexpr int GroupIdRole = Qt::UserRole + 16;

    explicit ComputerTreeModel(ComputerListModel* list, QObject* parent = nullptr);

    // The groups (as TDM::ReadGroups gives them) and which computer is in which.
    void Build(const QVector<ComputerGroup>& groups, const QHash<int, int>& membership);
    void Rebuild();
    // Whether the list had groups when last built (the window asks about shared accounts then).
    bool HasGroups() const { return !m_groups.isEmpty(); }

    // The row of the list model behind a computer row; -1 for a group row or an invalid index.
    int ListRow(const QModelIndex& index) const;
    // The computer row showing that row of the list model, or an invalid index.
    QModelIndex IndexOfListRow(int listRow, int column = 0) const;
    // The group row of a group id, or an invalid index.
    QModelIndex IndexOfGroup(int groupId) const;
    static int GroupId(const QModelIndex& index) { return index.data(GroupIdRole).toInt(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Node {
        int parent;   // node index; -1 for the root
        int row;      // among the parent's children
        int groupIdx; // into m_groups; -1 for a computer
        int listRow;  // a computer's row of the list model
        std::vector<int> children;
    };
    void fill();
    int append(int parent, int groupIdx, int listRow);
    int nodeOf(const QModelIndex& index) const
    {
        return index.isValid() ? static_cast<int>(index.internalId()) : 0;
    }

    ComputerListModel* m_list;
    QVector<ComputerGroup> m_groups;
    QHash<int, int> m_membership;
    std::vector<Node> m_nodes;       // [0] is the root
    QHash<int, int> m_groupNodes;    // group id to node
    std::vector<int> m_listRowNodes; // list row to node
    QIcon m_folder;
};
