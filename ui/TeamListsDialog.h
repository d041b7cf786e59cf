// 工具 → 团队列表…: the team lists joined on this machine, with 加入…, 修改… and 离开. Leaving
// forgets the local copy and the passwords kept for it; the server keeps everything.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

class TeamListsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TeamListsDialog(QWidget* owner);

    // Whether a list was joined, changed or left while the dialog was open.
    bool Changed() const { return m_changed; }

    void JoinExecute();
    void EditExecute();
    void LeaveExecute();

signals:
    // A list was joined, changed or left (its id).
    void TeamListsChanged(int teamid);

private:
    void fill(int selectId);
    int selectedId() const;

    QListWidget* lstLists;
    QPushButton* btnEdit;
    QPushButton* btnLeave;
    bool m_changed = false;
};
