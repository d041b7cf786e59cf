/*
 * Lists the team lists that DM->TeamLists() reports and lets the user join, change or leave them.
 * Each action runs inside ErrorGuard::Run and either opens a TeamListDialog or asks for
 * confirmation. It then refills the list with fill(), selecting the affected id, sets m_changed
 * and emits TeamListsChanged. Each item keeps the list's id and name as item data, which
 * selectedId() and LeaveExecute read back. The 修改 and 离开 buttons are enabled only while a row is
 * current.
 */
#include "ui/TeamListsDialog.h"

#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "team/TeamList.h"
#include "ui/ErrorGuard.h"
#include "ui/MessageBox.h"
#include "ui/TeamListDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TeamListsDialog::TeamListsDialog(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("团队列表"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lstLists = new QListWidget(this);
    lstLists->setObjectName(QStringLiteral("lstTeamLists"));
    // The button's handler is a member-function pointer called inside ErrorGuard::Run, so whatever
    // it throws passes through the guard instead of escaping the Qt slot.
    auto button = [this](const QString& text, const char* name, void (TeamListsDialog::*handler)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, handler] { ErrorGuard::Run([this, handler] { (this->*handler)(); }); });
        return b;
    };
    QPushButton* join = button(QStringLiteral("加入(&J)…"), "btnTeamJoin", &TeamListsDialog::JoinExecute);
    btnEdit = button(QStringLiteral("修改(&E)…"), "btnTeamEdit", &TeamListsDialog::EditExecute);
    btnLeave = button(QStringLiteral("离开(&L)"), "btnTeamLeave", &TeamListsDialog::LeaveExecute);
    // Clearing the list or emptying it gives row -1, which disables both buttons.
    connect(lstLists, &QListWidget::currentRowChanged, this, [this](int row) {
        btnEdit->setEnabled(row >= 0);
        btnLeave->setEnabled(row >= 0);
    });
    // Double-clicking a row does the same as 修改.
    connect(lstLists, &QListWidget::itemDoubleClicked, this,
            [this] { ErrorGuard::Run([this] { EditExecute(); }); });

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* side = new QVBoxLayout;
    side->addWidget(join);
    side->addWidget(btnEdit);
    side->addWidget(btnLeave);
    side->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addWidget(lstLists, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(close);
    resize(420, 260);
    // Id 0 matches no joined list, so the first row, if any, becomes current.
    fill(0);
}

void TeamListsDialog::fill(int selectId)
{
    lstLists->clear();
    for (const TeamListEntry& entry : DM->TeamLists()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1    %2").arg(entry.name, entry.settings.Describe()), lstLists);
        item->setData(Qt::UserRole, entry.id);
        item->setData(Qt::UserRole + 1, entry.name);
        if (entry.id == selectId)
            lstLists->setCurrentItem(item);
    }
    // When selectId matched nothing (for example a list that was just left), the first row is
    // selected instead.
    if (lstLists->currentRow() < 0 && lstLists->count() > 0)
        lstLists->setCurrentRow(0);
    // The buttons are also set directly here, so they match the result even when the current row
    // did not change and no signal fired.
    btnEdit->setEnabled(lstLists->currentRow() >= 0);
    btnLeave->setEnabled(lstLists->currentRow() >= 0);
}

int TeamListsDialog::selectedId() const
{
    const QListWidgetItem* item = lstLists->currentItem();
    // 0 means nothing is selected; every caller returns early on 0.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TeamListsDialog::JoinExecute()
{
    TeamListDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgTeamList"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_changed = true;
    // TeamId() holds the id that the dialog's successful accept() got from JoinTeamList.
    fill(dialog.TeamId());
    emit TeamListsChanged(dialog.TeamId());
}

void TeamListsDialog::EditExecute()
{
    const int id = selectedId();
    if (id == 0)
        return;
    TeamListEntry entry;
    // The entry is fetched again from DM, not built from the item, so the dialog opens with the
    // full settings, including the stored password. If the id is gone, entry keeps id 0, and the
    // dialog must then not open, because it would treat the entry as a new list to join.
    for (const TeamListEntry& e : DM->TeamLists()) {
        if (e.id == id)
            entry = e;
    }
    if (entry.id == 0)
        return;
    TeamListDialog dialog(this, entry);
    dialog.setObjectName(QStringLiteral("dlgTeamList"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_changed = true;
    // Refilling with the same id keeps the changed list selected.
    fill(id);
    emit TeamListsChanged(id);
}

void TeamListsDialog::LeaveExecute()
{
    const int id = selectedId();
    if (id == 0)
        return;
    const QString name = lstLists->currentItem()->data(Qt::UserRole + 1).toString();
    if (MessageBox::Show(this,
                         QStringLiteral("是否离开团队列表“%1”？本机的副本和为它记住的密码将被删除，"
                                        "服务器上的内容不受影响。")
                             .arg(name),
                         QStringLiteral("离开团队列表"), MessageBox::Icon::Question,
                         MessageBox::Buttons::YesNo, true) != MessageBox::Result::Yes)
        return;
    // The connection files of its computers may carry passwords kept for them (protected).
    QStringList uuids;
    // The computers' uuids are collected before LeaveTeamList, while DM can still return the list.
    if (const TeamList* list = DM->TeamListOf(id, false)) {
        for (const TeamComputer& computer : list->Computers())
            uuids << computer.uuid;
    }
    DM->LeaveTeamList(id);
    // Each connection file is removed only after the list has been left. The result of
    // QFile::remove is ignored, so a computer without a file is simply skipped.
    for (const QString& uuid : std::as_const(uuids))
        QFile::remove(AppPaths::TeamConnectionFilePath(uuid));
    m_changed = true;
    fill(0);
    // The id that was just left is emitted; it no longer appears in the refilled list.
    emit TeamListsChanged(id);
}
