// The modal choice of a group to move computers to: the groups as a tree under a top item "顶层"
// (the top level).
#pragma once

#include "store/ComputerGroup.h"

#include <QDialog>
#include <QVector>

class QTreeWidget;

class GroupChooser : public QDialog
{
    Q_OBJECT
public:
    // groups as TDM::ReadGroups gives them; current is selected at the start (0: the top level).
    GroupChooser(QWidget* owner, const QVector<ComputerGroup>& groups, int current);

    // The chosen group; 0 for the top level.
    int Chosen() const;

private:
    QTreeWidget* m_tree;
};
