/*
 * Shows the removed groups and computers of the team list chosen in the combo box, and restores
 * the rows the user selects. fill() reads both sets from the list and tags each row with its uuid
 * and a group flag. It then records the list's read-only reason and online state. updateRestore()
 * enables 恢复 only when the list can be changed, a list is chosen and rows are selected. Choosing
 * another list, a change in the shown list's online state reported by TDM::TeamListChanged, and
 * each restore all call fill() again.
 */
#include "ui/TeamRecycleBinDialog.h"

#include "core/AppError.h"
#include "datamodule/DM_Unit.h"
#include "team/TeamList.h"
#include "ui/ErrorGuard.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

namespace
{
// These values follow the order of the header labels set below.
enum Column { NameColumn, AddressColumn, ByColumn, AtColumn };
// Item data: the row's uuid, and whether it is a group.
constexpr int UuidRole = Qt::UserRole;
// Both roles are stored only on the name column's data.
constexpr int GroupRole = Qt::UserRole + 1;
} // namespace

TeamRecycleBinDialog::TeamRecycleBinDialog(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("团队回收站"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cbTeamList = new QComboBox(this);
    cbTeamList->setObjectName(QStringLiteral("cbTeamList"));
    // Each combo item carries the list id as its data, which teamId() reads back.
    for (const TeamListEntry& entry : DM->TeamLists())
        cbTeamList->addItem(entry.name, entry.id);
    auto* listLabel = new QLabel(QStringLiteral("团队列表(&T)："), this);
    listLabel->setBuddy(cbTeamList);

    lvRemoved = new QTreeWidget(this);
    lvRemoved->setObjectName(QStringLiteral("lvRemoved"));
    // Extended selection lets several groups and computers be restored in one go.
    lvRemoved->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvRemoved->setRootIsDecorated(false);
    lvRemoved->setUniformRowHeights(true);
    lvRemoved->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("地址"), QStringLiteral("移除者"),
                                QStringLiteral("移除时间")});
    lvRemoved->header()->resizeSection(NameColumn, 200);
    lvRemoved->header()->resizeSection(AddressColumn, 140);

    lblRecycleState = new QLabel(this);
    lblRecycleState->setObjectName(QStringLiteral("lblRecycleState"));
    lblRecycleState->setWordWrap(true);

    btnRestore = new QPushButton(QStringLiteral("恢复(&R)"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAutoDefault(false);

    connect(btnRestore, &QPushButton::clicked, this,
            [this] { ErrorGuard::Run([this] { RestoreExecute(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbTeamList, &QComboBox::currentIndexChanged, this,
            [this] { ErrorGuard::Run([this] { fill(); }); });
    connect(lvRemoved, &QTreeWidget::itemSelectionChanged, this, [this] { updateRestore(); });
    // A list that comes online (or goes offline) while the dialog is open is read again.
    connect(DM, &TDM::TeamListChanged, this, [this](int teamid) {
        // Only events for the shown list count, and a reread happens only when Online() differs
        // from what fill() last saw. For example, a list shown offline that then connects gives
        // true against false, so fill() runs; other change events are ignored.
        const TeamList* list = teamid == teamId() ? DM->TeamListOf(teamid, false) : nullptr;
        if (list && list->Online() != m_shownOnline)
            ErrorGuard::Run([this] { fill(); });
    });

    auto* top = new QHBoxLayout;
    top->addWidget(listLabel);
    top->addWidget(cbTeamList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRestore);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lvRemoved, 1);
    layout->addWidget(lblRecycleState);
    layout->addLayout(buttons);
    resize(640, 380);
    // The first fill() comes last, because it uses the tree, the state label and btnRestore, which
    // must exist first.
    fill();
}

int TeamRecycleBinDialog::teamId() const
{
    // With no list joined the combo is empty, so this gives 0, and fill() then shows 尚未加入团队列表。.
    return cbTeamList->currentIndex() < 0 ? 0 : cbTeamList->currentData().toInt();
}

QString TeamRecycleBinDialog::LocalTime(const QString& serverTime)
{
    const QDateTime at = QDateTime::fromString(serverTime, Qt::ISODateWithMs);
    // A timestamp that does not parse is shown exactly as the server sent it.
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : serverTime;
}

void TeamRecycleBinDialog::fill()
{
    lvRemoved->clear();
    // Both fields are reset first, so the "no list" branch leaves Restore disabled only by teamId
    // and shows as offline.
    m_readOnlyReason.clear();
    m_shownOnline = false;
    QString state;
    TeamList* list = teamId() != 0 ? DM->TeamListOf(teamId()) : nullptr;
    if (!list) {
        state = QStringLiteral("尚未加入团队列表。");
    } else {
        try {
            // Both read before anything is shown: a list that fails halfway shows nothing.
            const QVector<TeamGroup> groups = list->RemovedGroups();
            const QVector<TeamComputer> computers = list->RemovedComputers();
            for (const TeamGroup& g : groups) {
                // A group row gets a "[分组] " prefix and an empty address cell.
                auto* item = new QTreeWidgetItem(lvRemoved, {QStringLiteral("[分组] ") + g.gname, QString(),
                                                             g.changedBy, LocalTime(g.deletedAt)});
                item->setData(NameColumn, UuidRole, g.uuid);
                item->setData(NameColumn, GroupRole, true);
            }
            for (const TeamComputer& c : computers) {
                // A computer on port 3389 shows only its address; any other port is appended, for
                // example port 5000 gives address:5000.
                const QString address =
                    c.ipport == 3389 ? c.ipaddress : QStringLiteral("%1:%2").arg(c.ipaddress).arg(c.ipport);
                auto* item =
                    new QTreeWidgetItem(lvRemoved, {c.cname, address, c.changedBy, LocalTime(c.deletedAt)});
                item->setData(NameColumn, UuidRole, c.uuid);
                item->setData(NameColumn, GroupRole, false);
            }
            // The empty-bin message appears only when both reads succeeded and returned nothing.
            if (groups.isEmpty() && computers.isEmpty())
                state = QStringLiteral("回收站是空的。");
        } catch (...) {
            // Offline (the reason) or the server failed: the dialog stays usable for another list.
            state = AppError::MessageOf(std::current_exception());
        }
        // Asked after the read, which may have found the server gone.
        m_readOnlyReason = list->ReadOnlyReason();
        // Saved here so the TeamListChanged handler can compare against it.
        m_shownOnline = list->Online();
    }
    lblRecycleState->setText(state);
    // The label is hidden when rows are listed with nothing to report.
    lblRecycleState->setVisible(!state.isEmpty());
    updateRestore();
}

void TeamRecycleBinDialog::updateRestore()
{
    // The tooltip shows the read-only reason and is empty when the list can be changed.
    btnRestore->setEnabled(m_readOnlyReason.isEmpty() && teamId() != 0 &&
                           !lvRemoved->selectedItems().isEmpty());
    btnRestore->setToolTip(m_readOnlyReason);
}

void TeamRecycleBinDialog::RestoreExecute()
{
    const int id = teamId();
    TeamList* list = id != 0 ? DM->TeamListOf(id) : nullptr;
    if (!list)
        return;
    QStringList groups;
    QStringList computers;
    // The selection is split by the group flag into two uuid lists, one for each restore call.
    for (const QTreeWidgetItem* item : lvRemoved->selectedItems())
        (item->data(NameColumn, GroupRole).toBool() ? groups : computers)
            << item->data(NameColumn, UuidRole).toString();
    if (groups.isEmpty() && computers.isEmpty())
        return;
    bool restored = false;
    try {
        // Groups are restored before computers, and a throw stops the rest. For example, if groups
        // succeed and computers throw, restored is true: the error is shown and the signal is
        // still emitted.
        if (!groups.isEmpty()) {
            list->RestoreGroups(groups);
            restored = true;
        }
        if (!computers.isEmpty()) {
            list->RestoreComputers(computers);
            restored = true;
        }
    } catch (...) {
        ErrorGuard::ShowError(AppError::MessageOf(std::current_exception()));
    }
    // The list is read again even after a failure, so the rows show what the server now holds.
    fill();
    if (restored)
        emit TeamListRestored(id);
}
