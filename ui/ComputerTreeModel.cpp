/*
 * Shows a flat computer list model as a tree of groups and computers for a tree view. fill() turns
 * the list model's groups into a vector of nodes with the root at 0, hangs each group under its
 * parent and each list row under its group, and records each list row's parent node and position.
 * An index carries either a node number or a list row with the top bit kComputer set, so index(),
 * parent() and rowCount() answer from m_nodes, m_rowParent and m_rowPos alone. Computer rows take
 * their data from the list model, and group rows show a name and a folder icon. Drops are checked
 * here and then handed to the window through a queued MoveRequested.
 */
#include "ui/ComputerTreeModel.h"

#include "ui/ComputerDragDrop.h"
#include "ui/ComputerListModel.h"

#include <QApplication>
#include <QMimeData>
#include <QSet>
#include <QStyle>

// The root node is pushed at once so that nodeOf()'s 0 for an invalid index is a valid entry of
// m_nodes even before the first Rebuild.
ComputerTreeModel::ComputerTreeModel(ComputerListModel* list, QObject* parent)
    : QAbstractItemModel(parent), m_list(list),
      m_folder(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
{
    m_nodes.push_back({-1, 0, -1, {}, {}});
}

void ComputerTreeModel::Rebuild()
{
    // A full reset is needed because fill() renumbers nodes and list rows, and every index a view
    // holds encodes one of those numbers.
    beginResetModel();
    fill();
    endResetModel();
}

// Adds a node for groups[groupIdx] as the last group child of parent and returns its node number.
// Its row is the parent's current group count, so the third group under the root gets row 2.
int ComputerTreeModel::appendGroup(int parent, int groupIdx)
{
    const int node = static_cast<int>(m_nodes.size());
    const int row = static_cast<int>(m_nodes[static_cast<size_t>(parent)].groups.size());
    // Index m_nodes again after push_back rather than holding a reference to the parent, because
    // the push may reallocate the vector.
    m_nodes.push_back({parent, row, groupIdx, {}, {}});
    m_nodes[static_cast<size_t>(parent)].groups.push_back(node);
    return node;
}

void ComputerTreeModel::fill()
{
    const QVector<ComputerGroup>& groups = m_list->Groups();
    m_hasGroups = !groups.isEmpty();
    m_nodes.clear();
    m_nodes.push_back({-1, 0, -1, {}, {}});
    m_groupNodes.clear();
    // Maps a group id to its position in groups, so parent ids can be looked up without a search.
    QHash<int, int> groupIdx;
    for (int i = 0; i < groups.size(); ++i)
        groupIdx.insert(groups[i].id, i);
    // Without groups the window shows the flat list: no row is needed.
    const int rows = groups.isEmpty() ? 0 : m_list->MatchCount();
    // While a find is shown, only the groups that hold a match, at any depth.
    std::vector<bool> wanted(static_cast<size_t>(groups.size()), !m_list->Filtering());
    // For each matching row, this walks up its group chain and marks each group wanted. The walk
    // stops at the top level (0), at an id not among the groups, or at a group already marked,
    // because an earlier walk marked that group's ancestors too. The 64-step cap bounds a parent
    // cycle.
    if (m_list->Filtering()) {
        for (int row = 0; row < rows; ++row) {
            int group = m_list->GroupOf(m_list->RowId(row));
            for (int depth = 0; group != 0 && depth < 64; ++depth) {
                const auto found = groupIdx.constFind(group);
                if (found == groupIdx.constEnd() || wanted[static_cast<size_t>(*found)])
                    break;
                wanted[static_cast<size_t>(*found)] = true;
                group = groups[*found].parentid;
            }
        }
    }
    // Groups are placed in rounds from the top, each under its parent in the order read, so
    // siblings keep the order of the list even when a child was read before its parent.
    std::vector<bool> placed(static_cast<size_t>(groups.size()), false);
    // Each pass places the groups whose parent is already placed and repeats until a pass places
    // nothing. For example, groups read as [B under A, A at top]: pass 1 skips B and places A, and
    // pass 2 places B under A. Groups in a parent cycle are never placed.
    bool progress = true;
    while (progress) {
        progress = false;
        for (int i = 0; i < groups.size(); ++i) {
            if (placed[static_cast<size_t>(i)] || !wanted[static_cast<size_t>(i)])
                continue;
            const int parentId = groups[i].parentid;
            int parentNode = 0;
            // A parentid of 0, or one not among the groups, puts the group at the top level.
            if (parentId != 0 && groupIdx.contains(parentId)) {
                const auto found = m_groupNodes.constFind(parentId);
                if (found == m_groupNodes.constEnd())
                    continue; // its parent comes in a later round
                parentNode = *found;
            }
            m_groupNodes.insert(groups[i].id, appendGroup(parentNode, i));
            placed[static_cast<size_t>(i)] = true;
            progress = true;
        }
    }
    m_rowParent.assign(static_cast<size_t>(rows), 0);
    m_rowPos.assign(static_cast<size_t>(rows), 0);
    for (int row = 0; row < rows; ++row) {
        // A row whose group is 0, unknown or left unplaced falls back to node 0 and stands at the
        // top level.
        const int parentNode = m_groupNodes.value(m_list->GroupOf(m_list->RowId(row)), 0);
        std::vector<int>& computers = m_nodes[static_cast<size_t>(parentNode)].computers;
        m_rowParent[static_cast<size_t>(row)] = parentNode;
        m_rowPos[static_cast<size_t>(row)] = static_cast<int>(computers.size());
        computers.push_back(row);
    }
    // A computer's row among its parent's rows comes after the parent's groups.
    for (int row = 0; row < rows; ++row)
        m_rowPos[static_cast<size_t>(row)] += static_cast<int>(
            m_nodes[static_cast<size_t>(m_rowParent[static_cast<size_t>(row)])].groups.size());
}

int ComputerTreeModel::ListRow(const QModelIndex& index) const
{
    return isComputer(index) ? listRowOf(index) : -1;
}

QModelIndex ComputerTreeModel::IndexOfListRow(int listRow, int column) const
{
    // Without groups fill() sizes m_rowPos to 0, so every list row gives an invalid index then.
    if (listRow < 0 || listRow >= static_cast<int>(m_rowPos.size()))
        return QModelIndex();
    return createIndex(m_rowPos[static_cast<size_t>(listRow)], column,
                       kComputer | static_cast<quintptr>(listRow));
}

QModelIndex ComputerTreeModel::IndexOfGroup(int groupId) const
{
    const auto found = m_groupNodes.constFind(groupId);
    if (found == m_groupNodes.constEnd())
        return QModelIndex();
    return createIndex(m_nodes[static_cast<size_t>(*found)].row, 0, static_cast<quintptr>(*found));
}

// The first groups.size() rows under a parent are its group nodes and the rest are its computers.
// With 2 groups and 3 computers, row 3 is computers[1]. Computer rows and columns past 0 have no
// children.
QModelIndex ComputerTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ComputerListModel::ColumnCount || parent.column() > 0 || isComputer(parent))
        return QModelIndex();
    const Node& owner = m_nodes[static_cast<size_t>(nodeOf(parent))];
    if (row < 0)
        return QModelIndex();
    const size_t at = static_cast<size_t>(row);
    if (at < owner.groups.size())
        return createIndex(row, column, static_cast<quintptr>(owner.groups[at]));
    if (at - owner.groups.size() < owner.computers.size())
        return createIndex(row, column,
                           kComputer | static_cast<quintptr>(owner.computers[at - owner.groups.size()]));
    return QModelIndex();
}

QModelIndex ComputerTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    // A computer row's parent comes from m_rowParent and a group row's from its node. Parent
    // indexes are always in column 0.
    const int parentNode = isComputer(child) ? m_rowParent[static_cast<size_t>(listRowOf(child))]
                                             : m_nodes[static_cast<size_t>(nodeOf(child))].parent;
    // Node 0 (the root) or -1 means the row stands at the top level, whose parent is the invalid
    // index.
    if (parentNode <= 0)
        return QModelIndex();
    return createIndex(m_nodes[static_cast<size_t>(parentNode)].row, 0, static_cast<quintptr>(parentNode));
}

int ComputerTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0 || isComputer(parent))
        return 0;
    const Node& node = m_nodes[static_cast<size_t>(nodeOf(parent))];
    return static_cast<int>(node.groups.size() + node.computers.size());
}

int ComputerTreeModel::columnCount(const QModelIndex& /*parent*/) const
{
    return ComputerListModel::ColumnCount;
}

QVariant ComputerTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // A computer row forwards every role to the list model's index at the same list row and
    // column.
    if (isComputer(index))
        return m_list->index(listRowOf(index), index.column()).data(role);
    const Node& node = m_nodes[static_cast<size_t>(nodeOf(index))];
    const ComputerGroup& group = m_list->Groups()[node.groupIdx];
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

QVector<int> ComputerTreeModel::ListRowsUnder(const QModelIndex& group) const
{
    QVector<int> rows;
    if (group.isValid() && !isComputer(group))
        collectUnder(nodeOf(group), &rows);
    return rows;
}

// Goes depth-first, subgroups before the node's own computers, which matches the order the rows
// are shown in.
void ComputerTreeModel::collectUnder(int node, QVector<int>* listRows) const
{
    const Node& n = m_nodes[static_cast<size_t>(node)];
    for (const int child : n.groups)
        collectUnder(child, listRows);
    for (const int row : n.computers)
        listRows->append(row);
}

// Searches the list model's groups in a line and returns the parentid as stored. An id not found
// gives 0.
int ComputerTreeModel::ParentGroup(int groupId) const
{
    for (const ComputerGroup& group : m_list->Groups()) {
        if (group.id == groupId)
            return group.parentid;
    }
    return 0;
}

// An invalid index stands for the area below every row, and a drop there targets the top level.
Qt::ItemFlags ComputerTreeModel::flags(const QModelIndex& index) const
{
    // Only the whole list's tree is rearranged by dragging, never a find's.
    if (!index.isValid())
        return m_list->Filtering() ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!m_list->Filtering())
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return flags;
}

Qt::DropActions ComputerTreeModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions ComputerTreeModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QStringList ComputerTreeModel::mimeTypes() const
{
    return {ComputerDragDrop::MimeType()};
}

QMimeData* ComputerTreeModel::mimeData(const QModelIndexList& indexes) const
{
    ComputerDragDrop::Items items;
    QSet<quintptr> rows;
    // A selection gives one index per column, so rows are counted once by their internal id.
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || rows.contains(index.internalId()))
            continue; // one entry per row, whatever its columns
        rows.insert(index.internalId());
        if (isComputer(index)) {
            const int id = m_list->RowId(listRowOf(index));
            if (id != ComputerListModel::QuickConnectId) // no stored computer
                items.computers.append(id);
        } else {
            // A team list's rows too: the drop rule says where they may go.
            items.groups.append(m_list->Groups()[m_nodes[static_cast<size_t>(nodeOf(index))].groupIdx].id);
        }
    }
    // When only the quick-connect row was chosen, there is nothing to drag and no mime data is
    // made.
    if (items.isEmpty())
        return nullptr;
    return ComputerDragDrop::Encode(items, this);
}

int ComputerTreeModel::dropTarget(const QModelIndex& parent) const
{
    // Below every row the drop lands at the top level, group 0.
    if (!parent.isValid())
        return 0;
    if (isComputer(parent))
        return m_list->GroupOf(m_list->RowId(listRowOf(parent)));
    return m_list->Groups()[m_nodes[static_cast<size_t>(nodeOf(parent))].groupIdx].id;
}

bool ComputerTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int /*row*/,
                                        int /*column*/, const QModelIndex& parent) const
{
    ComputerDragDrop::Items items;
    if (action != Qt::MoveAction || m_list->Filtering() || !ComputerDragDrop::Decode(data, this, &items))
        return false;
    const int target = dropTarget(parent);
    // Without a drop rule, only a negative target is refused.
    if (m_dropRule ? !m_dropRule(items.computers, items.groups, target) : target < 0)
        return false;
    // Each dragged group must pass GroupMayMoveInto, which follows parents through ParentGroup.
    for (const int group : std::as_const(items.groups)) {
        if (!ComputerDragDrop::GroupMayMoveInto(group, target, [this](int g) { return ParentGroup(g); }))
            return false;
    }
    return true;
}

bool ComputerTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    ComputerDragDrop::Items items;
    // Decode's result is not checked again because canDropMimeData just decoded the same data.
    ComputerDragDrop::Decode(data, this, &items);
    const int target = dropTarget(parent);
    // The move rebuilds the tree: not while the view is still inside its drop.
    QMetaObject::invokeMethod(
        this, [this, items, target] { emit MoveRequested(items.computers, items.groups, target); },
        Qt::QueuedConnection);
    // The view's own removal of the dragged rows finds nothing to remove here (removeRows is not
    // offered): the rows come back from the store.
    return true;
}

QVariant ComputerTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The header text is the list model's, so both views show the same columns.
    return m_list->headerData(section, orientation, role);
}
