/*
 * Splits a view's selection into computer rows and group rows, keeping the column-0 index of each,
 * and puts both lists in the order the view shows them. The constructor reads the selection once.
 * ComputerIds, CurrentComputer and GroupId then use only those lists and the view's current index,
 * so an object describes the selection as it was when it was built.
 */
#include "ui/ComputerSelection.h"

#include "ui/ComputerListModel.h"
#include "ui/ComputerTreeModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

namespace
{
// Tells whether the index was new by comparing the set's size before and after the insert, so one
// insert does both the test and the add.
bool insertOnce(QSet<QModelIndex>& seen, const QModelIndex& index)
{
    const qsizetype before = seen.size();
    seen.insert(index);
    return seen.size() != before;
}
} // namespace

ComputerSelection::ComputerSelection(const QAbstractItemView* view) : m_view(view)
{
    const QItemSelectionModel* selection = view->selectionModel();
    if (!selection)
        return;
    // Straight from the ranges: selectedRows() asks every row of every range about every range,
    // which with a thousand Ctrl-clicks is a million checks. The list selects whole rows, so a
    // range's rows are selected rows; overlapping ranges are counted once.
    QSet<QModelIndex> seen;
    const QItemSelection ranges = selection->selection();
    for (const QItemSelectionRange& range : ranges) {
        const QModelIndex parent = range.parent();
        for (int r = range.top(); r <= range.bottom(); ++r) {
            const QModelIndex row = range.model()->index(r, 0, parent);
            // The seen set is only used with several ranges, because one range yields each row
            // number once; invalid indexes are skipped.
            if (!row.isValid() || (ranges.size() > 1 && !insertOnce(seen, row)))
                continue;
            // A row with a nonzero ComputerTreeModel::GroupId is a group row; every other row
            // counts as a computer.
            if (ComputerTreeModel::GroupId(row) != 0)
                m_groups.append(row);
            else
                m_computers.append(row);
        }
    }
    // The order of the ranges need not follow the view, so both lists are sorted into the order
    // shown.
    SortAsShown(m_computers);
    SortAsShown(m_groups);
}

QVector<int> ComputerSelection::ComputerIds() const
{
    QVector<int> ids;
    ids.reserve(m_computers.size());
    for (const QModelIndex& row : m_computers)
        ids.append(row.data(ComputerListModel::IdRole).toInt());
    return ids;
}

QModelIndex ComputerSelection::CurrentComputer() const
{
    if (m_computers.isEmpty())
        return QModelIndex();
    // The current index may sit in any column while the stored rows are column 0, hence
    // siblingAtColumn(0) before contains.
    const QModelIndex current = m_view->currentIndex().siblingAtColumn(0);
    if (current.isValid() && m_computers.contains(current))
        return current;
    return m_computers.first();
}

int ComputerSelection::GroupId() const
{
    // A selected computer outranks any selected group, so a mixed selection gives 0.
    if (!m_computers.isEmpty() || m_groups.isEmpty())
        return 0;
    const QModelIndex current = m_view->currentIndex().siblingAtColumn(0);
    if (current.isValid() && m_groups.contains(current))
        return ComputerTreeModel::GroupId(current);
    return ComputerTreeModel::GroupId(m_groups.first());
}

void ComputerSelection::SortAsShown(QModelIndexList& rows)
{
    if (rows.size() < 2)
        return;
    // Each row's path of row numbers from the top, compared level by level.
    std::vector<std::pair<std::vector<int>, QModelIndex>> keyed;
    keyed.reserve(static_cast<size_t>(rows.size()));
    for (const QModelIndex& row : std::as_const(rows)) {
        std::vector<int> path;
        for (QModelIndex at = row; at.isValid(); at = at.parent())
            path.push_back(at.row());
        std::reverse(path.begin(), path.end());
        keyed.emplace_back(std::move(path), row);
    }
    // Vectors compare element by element, so {2} < {2, 0} < {2, 5} < {3}: a parent comes before
    // its children, and they come before the parent's next sibling.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i] = keyed[static_cast<size_t>(i)].second;
}
