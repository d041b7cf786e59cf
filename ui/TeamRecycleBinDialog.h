// 工具 → 团队回收站…: the groups and computers removed from a team list in the last 30 days (the
// server keeps them that long), with who removed them and when; 恢复 brings the selected back.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class TeamRecycleBinDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TeamRecycleBinDialog(QWidget* owner);

    // Restores the selected rows of the chosen list, then reads its removed rows again.
    void RestoreExecute();

    // The time of a removal as the server gives it (ISO 8601, UTC), in local time.
    static QString LocalTime(const QString& serverTime);

signals:
    // Rows of the list came back (its id).
    void TeamListRestored(int teamid);

private:
    // Reads the removed rows of the chosen list.
    void fill();
    void updateRestore();
    int teamId() const;

    QComboBox* cbTeamList;
    QTreeWidget* lvRemoved;
    QLabel* lblRecycleState;
    QPushButton* btnRestore;
    // Why the chosen list cannot be changed ("" when it can).
    QString m_readOnlyReason;
    // Whether the chosen list was online when its rows were read.
    bool m_shownOnline = false;
};
