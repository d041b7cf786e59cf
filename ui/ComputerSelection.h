// What the list's selection means to its commands. Several rows may be selected (Ctrl-click,
// Shift-click, Ctrl+A): the commands for many act on the selected computers in the order the list
// shows them, the commands for one on the current computer. A group row stands for its group only
// while no computer is selected with it.
#pragma once

#include <QModelIndexList>
#include <QVector>

class QAbstractItemView;

class ComputerSelection
{
public:
    explicit ComputerSelection(const QAbstractItemView* view);

    // The selected computer rows (column 0), in the order shown; group rows are left out.
    const QModelIndexList& ComputerRows() const { return m_computers; }
    QVector<int> ComputerIds() const;
    int ComputerCount() const { return static_cast<int>(m_computers.size()); }
    // The row a command for one computer acts on: the current row while it is a selected
    // computer, else the first selected computer; invalid when none is selected.
    QModelIndex CurrentComputer() const;
    // The selected group when no computer is selected: the current row's when it is a selected
    // group, else the first selected group; 0 for none.
    int GroupId() const;

    // Puts rows in the order a view shows them: depth first, each level by row.
    static void SortAsShown(QModelIndexList& rows);

private:
    const QAbstractItemView* m_view;
    QModelIndexList m_computers;
    QModelIndexList m_groups;
};
