// 加入/修改团队列表: where a team list lives and how to log in, with 测试连接. 确定 joins the list
// (or keeps the change) through the data module; a failure says why and keeps the dialog open.
// A kept password is never shown back: the field stays empty, and empty keeps it.
#pragma once

#include "team/TeamListEntry.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TeamListDialog : public QDialog
{
    Q_OBJECT
public:
    // entry.id 0: a new list to join; else the joined list to change.
    explicit TeamListDialog(QWidget* owner, const TeamListEntry& entry = TeamListEntry());

    // What the fields say now (the kept password when the field is empty).
    TeamListEntry Entry() const;
    // The joined list's id once 确定 has succeeded.
    int TeamId() const { return m_entry.id; }

    // 测试连接: the result shows beside the button.
    void TestConnection();
    void accept() override;

private:
    TeamListEntry m_entry;
    bool m_tlsChosen = false; // the user picked one: the server no longer decides it
    QLineEdit* edtName;
    QLineEdit* edtServer;
    QSpinBox* spnPort;
    QLineEdit* edtDatabase;
    QLineEdit* edtUser;
    QLineEdit* edtPassword;
    QComboBox* cbTls;
    QLabel* lblTest;
};
