// The computer list with its groups: group rows holding their subgroups and computers, over the
// rows of a ComputerListModel. At every level the groups come first, in the order the groups are
// read (displayorder, name, id), then the computers in the order the list model shows them;
// computers in no group stand at the top level after the groups. The groups and the membership are
// the list model's (ComputerListModel::SetGroups). The tree is made whole by Rebuild whenever the
// list model's rows change. While a find is shown, only the matches stand in the tree, each in its
// groups; groups without a match are left out.
//
// Rows may be dragged onto a group (or below every row, to the top level); the move itself is the
// window's: the model asks for it with MoveRequested once the drop is over.
#pragma once

#include "store/ComputerGroup.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QVector>
#include <functional>
#include <vector>

class ComputerListModel;

class ComputerTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // The group id of a group row; computer rows give none.
    static constexpr int GroupIdRole = Qt::UserRole + 16;

    explicit ComputerTreeModel(ComputerListModel* list, QObject* parent = nullptr);

    void Rebuild();
    // Whether the list had groups when last built (the window asks about shared accounts then).
    bool HasGroups() const { return m_hasGroups; }

    // The row of the list model behind a computer row; -1 for a group row or an invalid index.
    int ListRow(const QModelIndex& index) const;
    // The computer row showing that row of the list model, or an invalid index.
    QModelIndex IndexOfListRow(int listRow, int column = 0) const;
    // The group row of a group id, or an invalid index.
    QModelIndex IndexOfGroup(int groupId) const;
    static int GroupId(const QModelIndex& index) { return index.data(GroupIdRole).toInt(); }
    // The list rows of every computer under a group row, at any depth, in the order shown.
    QVector<int> ListRowsUnder(const QModelIndex& group) const;
    // A group's parent (0: the top level), as the tree places it.
    int ParentGroup(int groupId) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Which rows may be dropped into which group, beyond the tree's own rule (a group never into
    // itself): without one, only groups of the local list (ids above 0) take a drop.
    using DropRule =
        std::function<bool(const QVector<int>& computeIds, const QVector<int>& groupIds, int target)>;
    void SetDropRule(DropRule rule) { m_dropRule = std::move(rule); }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // Dropped rows to move into a group (0: the top level); sent after the drop is over.
    void MoveRequested(const QVector<int>& computeIds, const QVector<int>& groupIds, int targetGroup);

private:
    // The root and the group rows. A computer row has no node of its own (a list of 100,000 would
    // hold as many): its index carries its list row with kComputer set, and two numbers per list
    // row say where it stands.
    struct Node {
        int parent;                 // node index; -1 for the root
        int row;                    // among the parent's rows
        int groupIdx;               // into the list model's groups; -1 for the root
        std::vector<int> groups;    // child nodes, shown first
        std::vector<int> computers; // list rows, shown after the groups
    };
    static constexpr quintptr kComputer = quintptr(1) << (sizeof(quintptr) * 8 - 1);
    void fill();
    int appendGroup(int parent, int groupIdx);
    // The group a drop lands in: onto a group row, that group; onto a computer row, the computer's
    // group; between rows, the group they are in; below every row, the top level.
    int dropTarget(const QModelIndex& parent) const;
    void collectUnder(int node, QVector<int>* listRows) const;
    static bool isComputer(const QModelIndex& index)
    {
        return index.isValid() && (index.internalId() & kComputer);
    }
    static int listRowOf(const QModelIndex& index)
    {
        return static_cast<int>(index.internalId() & ~kComputer);
    }
    // The node of a group row; 0 (the root) for an invalid index. Not for a computer row.
    static int nodeOf(const QModelIndex& index)
    {
        return index.isValid() ? static_cast<int>(index.internalId()) : 0;
    }

    ComputerListModel* m_list;
    DropRule m_dropRule;
    bool m_hasGroups = false;
    std::vector<Node> m_nodes;    // [0] is the root
    QHash<int, int> m_groupNodes; // group id to node
    std::vector<int> m_rowParent; // list row to the node whose rows it is among
    std::vector<int> m_rowPos;    // list row to its row there
    QIcon m_folder;
};
