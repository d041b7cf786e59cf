#include "ui/ComputerTreeModel.h"

#include "ui/ComputerListModel.h"

#include <QApplication>
#include <QStyle>

ComputerTreeModel::ComputerTreeModel(ComputerListModel* list, QObject* parent)
    : QAbstractItemModel(parent), m_list(list),
      m_folder(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
{
    m_nodes.push_back({-1, 0, -1, -1, {}});
}

void ComputerTreeModel::Build(const QVector<ComputerGroup>& groups, const QHash<int, int>& membership)
{
    beginResetModel();
    m_groups = groups;
    m_membership = membership;
    fill();
    endResetModel();
}

void ComputerTreeModel::Rebuild()
{
    beginResetModel();
    fill();
    endResetModel();
}

int ComputerTreeModel::append(int parent, int groupIdx, int listRow)
{
    const int node = static_cast<int>(m_nodes.size());
    Node& owner = m_nodes[static_cast<size_t>(parent)];
    m_nodes.push_back({parent, static_cast<int>(owner.children.size()), groupIdx, listRow, {}});
    m_nodes[static_cast<size_t>(parent)].children.push_back(node);
    return node;
}

void ComputerTreeModel::fill()
{
    m_nodes.clear();
    m_nodes.push_back({-1, 0, -1, -1, {}});
    m_groupNodes.clear();
    QHash<int, int> groupIdx;
    for (int i = 0; i < m_groups.size(); ++i)
        groupIdx.insert(m_groups[i].id, i);
    // Groups are placed in rounds from the top, each under its parent in the order read, so
    // siblings keep the order of the list even when a child was read before its parent.
    std::vector<bool> placed(static_cast<size_t>(m_groups.size()), false);
    bool progress = true;
    while (progress) {
        progress = false;
        for (int i = 0; i < m_groups.size(); ++i) {
            if (placed[static_cast<size_t>(i)])
                continue;
            const int parentId = m_groups[i].parentid;
            int parentNode = 0;
            if (parentId != 0 && groupIdx.contains(parentId)) {
                const auto found = m_groupNodes.constFind(parentId);
                if (found == m_groupNodes.constEnd())
                    continue; // its parent comes in a later round
                parentNode = *found;
            }
            m_groupNodes.insert(m_groups[i].id, append(parentNode, i, -1));
            placed[static_cast<size_t>(i)] = true;
            progress = true;
        }
    }
    // Without groups the window shows the flat list: no node is needed.
    const int rows = m_groups.isEmpty() ? 0 : m_list->MatchCount();
    m_listRowNodes.assign(static_cast<size_t>(rows), -1);
    for (int row = 0; row < rows; ++row) {
        const int groupId = m_membership.value(m_list->RowId(row), 0);
        const int parentNode = m_groupNodes.value(groupId, 0);
        m_listRowNodes[static_cast<size_t>(row)] = append(parentNode, -1, row);
    }
}

int ComputerTreeModel::ListRow(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    return m_nodes[static_cast<size_t>(nodeOf(index))].listRow;
}

QModelIndex ComputerTreeModel::IndexOfListRow(int listRow, int column) const
{
    if (listRow < 0 || listRow >= static_cast<int>(m_listRowNodes.size()))
        return QModelIndex();
    const int node = m_listRowNodes[static_cast<size_t>(listRow)];
    return createIndex(m_nodes[static_cast<size_t>(node)].row, column, static_cast<quintptr>(node));
}

QModelIndex ComputerTreeModel::IndexOfGroup(int groupId) const
{
    const auto found = m_groupNodes.constFind(groupId);
    if (found == m_groupNodes.constEnd())
        return QModelIndex();
    return createIndex(m_nodes[static_cast<size_t>(*found)].row, 0, static_cast<quintptr>(*found));
}

QModelIndex ComputerTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ComputerListModel::ColumnCount || parent.column() > 0)
        return QModelIndex();
    const Node& owner = m_nodes[static_cast<size_t>(nodeOf(parent))];
    if (row < 0 || row >= static_cast<int>(owner.children.size()))
        return QModelIndex();
    return createIndex(row, column, static_cast<quintptr>(owner.children[static_cast<size_t>(row)]));
}

QModelIndex ComputerTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const int parentNode = m_nodes[static_cast<size_t>(nodeOf(child))].parent;
    if (parentNode <= 0)
        return QModelIndex();
    return createIndex(m_nodes[static_cast<size_t>(parentNode)].row, 0, static_cast<quintptr>(parentNode));
}

int ComputerTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(m_nodes[static_cast<size_t>(nodeOf(parent))].children.size());
}

int ComputerTreeModel::columnCount(const QModelIndex& /*parent*/) const
{
    return ComputerListModel::ColumnCount;
}

QVariant ComputerTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Node& node = m_nodes[static_cast<size_t>(nodeOf(index))];
    if (node.groupIdx < 0)
        return m_list->index(node.listRow, index.column()).data(role);
    const ComputerGroup& group = m_groups[node.groupIdx];
    if (role == GroupIdRole)
        return group.id;
    // A group row is no computer: no id a command could act on.
    if (role == ComputerListModel::IdRole)
        return -1;
    if (index.column() != ComputerListModel::NameColumn)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return group.gname;
    if (role == Qt::DecorationRole)
        return m_folder;
    return QVariant();
}

QVariant ComputerTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_list->headerData(section, orientation, role);
}
