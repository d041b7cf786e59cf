/*
 * Each command turns TeamRows ids into the team list that holds them through ListOf, refuses with
 * a box when RefuseReadOnly finds a reason, then builds an edited copy of the shown or current row
 * and writes it through TeamList. Writes that come back other than Saved are explained by saved,
 * and the bool a command returns tells the caller whether to show the team rows anew. Dialogs run
 * modal on m_owner, and both removal confirmations default to No.
 */
#include "ui/TeamCommands.h"

#include "core/AppError.h"
#include "datamodule/DM_Unit.h"
#include "ui/CredentialsDialog.h"
#include "ui/EditCompute_Unit.h"
#include "ui/MessageBox.h"
#include "ui/TeamRows.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QSet>
#include <QStringList>
#include <memory>

namespace
{
// One line of text asked in a small dialog; false when cancelled.
bool askText(QWidget* owner, const char* name, const QString& title, const QString& label, int maxLength,
             QString* text)
{
    QInputDialog dialog(owner);
    dialog.setObjectName(QString::fromLatin1(name));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(*text);
    // The length limit goes on the input dialog's own line edit; if none is found, no limit
    // applies.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(maxLength);
    // On accept the text is trimmed before it replaces *text; on cancel *text keeps what it had.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *text = dialog.textValue().trimmed();
    return true;
}
} // namespace

TeamCommands::TeamCommands(QWidget* owner, const TeamRows& rows) : m_owner(owner), m_rows(rows) {}

TeamList* TeamCommands::ListOf(int id) const
{
    const int teamId = m_rows.TeamOf(id);
    // A team id of 0 marks a local row, and without a data module no list is found.
    return teamId == 0 || !DM ? nullptr : DM->TeamListOf(teamId, false);
}

QString TeamCommands::ReadOnlyReason(const QVector<int>& ids) const
{
    QSet<int> seen;
    for (const int id : ids) {
        // Local rows are skipped, and each team is looked at once however many of its rows are
        // given; the first missing or read-only list decides the reason.
        if (!TeamRows::IsTeamId(id))
            continue;
        const int teamId = m_rows.TeamOf(id);
        if (teamId == 0 || seen.contains(teamId))
            continue;
        seen.insert(teamId);
        const TeamList* list = ListOf(id);
        if (!list)
            return TeamList::MissingMessage();
        if (list->ReadOnly())
            return list->ReadOnlyReason();
    }
    return QString();
}

bool TeamCommands::RefuseReadOnly(const QVector<int>& ids, const QString& caption) const
{
    const QString reason = ReadOnlyReason(ids);
    if (reason.isEmpty())
        return false;
    MessageBox::Show(m_owner, reason, caption, MessageBox::Icon::Information);
    return true;
}

bool TeamCommands::MayMove(const QVector<int>& computers, const QVector<int>& groups, int target) const
{
    const int team = m_rows.TeamOf(target);
    // Every row must share the target's team, 0 for local rows, so a local target with local rows
    // passes without the group checks below.
    for (const int id : computers + groups) {
        if (m_rows.TeamOf(id) != team)
            return false;
    }
    if (team == 0)
        return true;
    for (const int group : groups) {
        if (m_rows.IsTeamRoot(group))
            return false;
        // Up from the target through the team's groups: never the moved group itself.
        const QString moved = m_rows.GroupUuid(group);
        const TeamGroup* at = m_rows.Group(target);
        const TeamList* list = ListOf(target);
        // Refused when the target itself is the moved group, or when the chain GroupChain gives
        // for the target's parent holds the moved group's uuid.
        if (at && (at->uuid == moved || (list && list->GroupChain(at->parentUuid).contains(moved))))
            return false;
    }
    return true;
}

QVector<ComputerGroup> TeamCommands::ChooserGroups(int teamId) const
{
    QVector<ComputerGroup> groups;
    int root = 0;
    for (const ComputerGroup& group : m_rows.Groups()) {
        // If several groups matched, the last one is taken as root; with none, root stays 0.
        if (m_rows.TeamOf(group.id) == teamId && m_rows.IsTeamRoot(group.id))
            root = group.id;
    }
    for (ComputerGroup group : m_rows.Groups()) {
        if (m_rows.TeamOf(group.id) != teamId || group.id == root)
            continue;
        // Children of the top group move to the chooser's top level: with root 500, group 501
        // under 500 gets parent 0 while 502 under 501 keeps 501.
        if (group.parentid == root)
            group.parentid = 0;
        groups.append(group);
    }
    return groups;
}

bool TeamCommands::saved(TeamList::Outcome result, const QString& caption, bool group) const
{
    if (result == TeamList::Outcome::Saved)
        return true;
    // Nothing was written; the list has been read again, so the window shows the newer rows.
    QString text;
    // Conflict gets the changed text; any other outcome but Saved is treated as the row being
    // gone.
    if (group)
        text = result == TeamList::Outcome::Conflict ? QStringLiteral("该分组已被他人修改，已显示最新内容。")
                                                     : QStringLiteral("该分组已被他人移除。");
    else
        text =
            result == TeamList::Outcome::Conflict ? TeamList::ConflictMessage() : TeamList::MissingMessage();
    MessageBox::Show(m_owner, text, caption, MessageBox::Icon::Warning);
    return false;
}

bool TeamCommands::EditComputer(int id, const QVector<DisplayChoice>& choices)
{
    TeamList* list = ListOf(id);
    const TeamComputer* computer = m_rows.Computer(id);
    if (!list || !computer || RefuseReadOnly({id}, QStringLiteral("修改")))
        return false;
    // The row as the list holds it now: a change read since the window showed it is the base.
    const TeamComputer* current = list->FindComputer(computer->uuid);
    if (!current) {
        MessageBox::Show(m_owner, TeamList::MissingMessage(), QStringLiteral("修改"),
                         MessageBox::Icon::Warning);
        // The box is shown and true returned, the same as after the editor runs.
        return true;
    }
    TfrmEditCompute editor(m_owner, list, *current, choices);
    editor.exec();
    // Saved, refused or cancelled: the list may have been read again meanwhile.
    return true;
}

bool TeamCommands::NewComputer(int groupId, const QVector<DisplayChoice>& choices)
{
    TeamList* list = ListOf(groupId);
    if (!list || RefuseReadOnly({groupId}, QStringLiteral("新建")))
        return false;
    // A blank computer carrying only the chosen group's uuid; the editor fills the rest, and only
    // closing it with mrOk counts as written.
    TeamComputer computer;
    computer.groupUuid = m_rows.GroupUuid(groupId);
    TfrmEditCompute editor(m_owner, list, computer, choices);
    return editor.exec() == TfrmEditCompute::mrOk;
}

bool TeamCommands::RemoveComputers(const QVector<int>& ids)
{
    if (ids.isEmpty() || RefuseReadOnly(ids, QStringLiteral("移除")))
        return false;
    TeamList* list = ListOf(ids.first());
    QStringList uuids;
    for (const int id : ids) {
        const TeamComputer* computer = m_rows.Computer(id);
        // Every id must be a computer of the first id's list; one stray row cancels the whole
        // removal before anything is asked.
        if (!computer || ListOf(id) != list) {
            MessageBox::Show(m_owner, QStringLiteral("请只选择同一个团队列表中的计算机。"),
                             QStringLiteral("移除"), MessageBox::Icon::Information);
            return false;
        }
        uuids << computer->uuid;
    }
    // One computer is named by its cname; for three ids the text counts 3.
    const QString text =
        ids.size() == 1
            ? QStringLiteral("是否从团队列表中移除“%1”？\n30 天内可从“团队回收站”恢复。")
                  .arg(m_rows.Computer(ids.first())->cname)
            : QStringLiteral("是否从团队列表中移除所选的 %1 台计算机？\n30 天内可从“团队回收站”恢复。")
                  .arg(ids.size());
    // Default No, so Enter keeps the computers.
    if (MessageBox::Show(m_owner, text, QStringLiteral("移除"), MessageBox::Icon::Question,
                         MessageBox::Buttons::YesNo, true) != MessageBox::Result::Yes)
        return false;
    list->RemoveComputers(uuids);
    return true;
}

bool TeamCommands::Move(const QVector<int>& computers, const QVector<int>& groups, int target)
{
    if (!MayMove(computers, groups, target)) {
        MessageBox::Show(m_owner, TeamRows::CrossListMessage(), QStringLiteral("移动到分组"),
                         MessageBox::Icon::Information);
        return false;
    }
    // Checked after MayMove, with the target included so a read-only target list also refuses.
    if (RefuseReadOnly(computers + groups + QVector<int>{target}, QStringLiteral("移动到分组")))
        return false;
    TeamList* list = ListOf(target);
    const QString targetUuid = m_rows.GroupUuid(target);
    bool changed = false;
    // Groups go first, one write each; a group already under the target or no longer in the list
    // is skipped.
    for (const int id : groups) {
        const TeamGroup* shown = m_rows.Group(id);
        const TeamGroup* current = shown ? list->FindGroup(shown->uuid) : nullptr;
        if (!current || current->parentUuid == targetUuid)
            continue;
        TeamGroup edited = *current;
        edited.parentUuid = targetUuid;
        TeamGroup now;
        // The first refused group ends the command with true: groups moved before it stay moved
        // and no computer is moved.
        if (!saved(list->UpdateGroup(edited, &now), QStringLiteral("移动到分组"), true))
            return true;
        changed = true;
    }
    QVector<TeamComputer> moved;
    // Computers already in the target group are left out.
    for (const int id : computers) {
        const TeamComputer* shown = m_rows.Computer(id);
        // At the version the window showed: a change read since then refuses the move.
        if (shown && shown->groupUuid != targetUuid)
            moved.append(*shown);
    }
    if (!moved.isEmpty()) {
        TeamComputer conflicting;
        // All computers go in one call; changed is set whatever the outcome, since saved reports a
        // refusal and the list was read again.
        saved(list->MoveComputers(moved, targetUuid, &conflicting), QStringLiteral("移动到分组"));
        changed = true;
    }
    return changed;
}

bool TeamCommands::NewGroup(int parentId, const QString& name)
{
    TeamList* list = ListOf(parentId);
    if (!list || RefuseReadOnly({parentId}, QStringLiteral("新建分组")))
        return false;
    // The name is passed as given, with the parent row's uuid as the new group's parent.
    list->AddGroup(name, m_rows.GroupUuid(parentId));
    return true;
}

bool TeamCommands::RenameGroup(int groupId)
{
    // Renames go through editGroupText with the store's group-name length limit.
    return editGroupText(groupId, "dlgRenameGroup", QStringLiteral("重命名分组"),
                         QStringLiteral("分组名称："), ComputerGroup::MaxNameLength, &TeamGroup::gname);
}

bool TeamCommands::SetGroupAccount(int groupId)
{
    // The team shares the account's name only; each member's password stays on his machine.
    return editGroupText(groupId, "dlgTeamGroupAccount", QStringLiteral("设置分组账号"),
                         QStringLiteral("团队共用的登录账号（密码不保存到服务器）："), 64,
                         &TeamGroup::account);
}

// field is a pointer to the TeamGroup member to edit, so one routine serves both the name and the
// account.
bool TeamCommands::editGroupText(int groupId, const char* dialogName, const QString& caption,
                                 const QString& label, int maxLength, QString TeamGroup::*field)
{
    TeamList* list = ListOf(groupId);
    const TeamGroup* shown = m_rows.Group(groupId);
    if (!list || !shown || RefuseReadOnly({groupId}, caption))
        return false;
    // At the version shown: a change read while the dialog is open refuses the write.
    TeamGroup edited = *shown;
    // The dialog edits the copy's field in place; cancelling returns false with nothing written.
    if (!askText(m_owner, dialogName, caption, label, maxLength, &(edited.*field)))
        return false;
    TeamGroup now;
    // True once the dialog is accepted, saved or refused alike; saved has already shown a refusal.
    saved(list->UpdateGroup(edited, &now), caption, true);
    return true;
}

bool TeamCommands::SetOwnLogin(int id)
{
    const int teamId = m_rows.TeamOf(id);
    const TeamComputer* computer = m_rows.Computer(id);
    const TeamGroup* group = m_rows.Group(id);
    if (teamId == 0 || (!computer && !group))
        return false;
    const QString uuid = computer ? computer->uuid : group->uuid;
    QString account;
    // The kept password and its account come from the local store by the row's uuid.
    const QString kept = DM->TeamPassword(uuid, &account);
    if (account.trimmed().isEmpty())
        account = computer ? m_rows.AccountOf(id) : group->account;
    CredentialsDialog dialog(m_owner);
    dialog.setObjectName(QStringLiteral("dlgTeamOwnLogin"));
    dialog.setWindowTitle(computer ? QStringLiteral("记住的账号和密码") : QStringLiteral("本机账号和密码"));
    dialog.findChild<QLineEdit*>(QStringLiteral("edtAccount"))->setText(account);
    dialog.findChild<QLineEdit*>(QStringLiteral("edtLoginPWD"))->setText(kept);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // An emptied password forgets the login; otherwise account and password are stored under the
    // team and the uuid.
    if (dialog.Password().isEmpty())
        DM->ForgetTeamPassword(uuid);
    else
        DM->RememberTeamPassword(teamId, uuid, dialog.Account(), dialog.Password());
    return false; // nothing of the team's changed
}

void TeamCommands::ChooseLocalGroupLogin(int groupId)
{
    const TeamGroup* group = m_rows.Group(groupId);
    const int teamId = m_rows.TeamOf(groupId);
    if (!group || teamId == 0)
        return;
    const QString uuid = group->uuid;
    QVector<ComputerGroup> withAccount;
    for (const ComputerGroup& local : DM->ReadGroups()) {
        if (!local.account.trimmed().isEmpty())
            withAccount.append(local);
    }
    if (withAccount.isEmpty()) {
        MessageBox::Show(m_owner, QStringLiteral("本机列表中没有设置了账号的分组。"),
                         QStringLiteral("使用本机分组的账号"), MessageBox::Icon::Information);
        return;
    }
    const int current = DM->TeamGroupLocalLogin(uuid);
    // Entry 0 is none, so entry i stands for withAccount[i-1].
    QStringList items{QStringLiteral("（不使用）")};
    int selected = 0;
    for (const ComputerGroup& local : std::as_const(withAccount)) {
        items << QStringLiteral("%1（%2）").arg(local.gname, local.account);
        if (local.id == current)
            selected = int(items.size()) - 1;
    }
    QInputDialog dialog(m_owner);
    dialog.setObjectName(QStringLiteral("dlgTeamLocalGroupLogin"));
    dialog.setWindowTitle(QStringLiteral("使用本机分组的账号"));
    dialog.setLabelText(QStringLiteral("“%1”中没有自己账号的计算机使用：").arg(group->gname));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(items.value(selected));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The chosen text is matched back to its index; 0 or a text not found stores 0, and identical
    // entries resolve to the first.
    const int chosen = int(items.indexOf(dialog.textValue()));
    DM->SetTeamGroupLocalLogin(teamId, uuid, chosen <= 0 ? 0 : withAccount[chosen - 1].id);
}

bool TeamCommands::DeleteGroup(int groupId)
{
    TeamList* list = ListOf(groupId);
    const TeamGroup* group = m_rows.Group(groupId);
    if (!list || !group || RefuseReadOnly({groupId}, QStringLiteral("删除分组")))
        return false;
    // The uuid is copied before the modal box runs, so the removal does not read the row
    // afterwards.
    const QString uuid = group->uuid;
    const MessageBox::Result answer = MessageBox::Show(
        m_owner,
        QStringLiteral(
            "是否从团队列表中删除分组“%1”？其中的计算机和子分组将移到上一级。\n30 天内可从“团队回收站”恢复。")
            .arg(group->gname),
        QStringLiteral("删除分组"), MessageBox::Icon::Question, MessageBox::Buttons::YesNo, true);
    if (answer != MessageBox::Result::Yes)
        return false;
    list->RemoveGroup(uuid);
    return true;
}
