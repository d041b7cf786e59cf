/*
 * Builds a modal dialog that sets, changes or removes a master password: the current-password
 * field appears in Change and Remove, and the new and confirm fields in Set and Change. Ok runs
 * the overridden accept(), which checks the fields in a fixed order and closes only when all pass;
 * each failure warns, focuses the offending field and keeps the dialog open. NewPassword() reads
 * the new field afterwards, empty in Remove mode.
 */
#include "ui/MasterPasswordDialog.h"

#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
QLineEdit* passwordField(QWidget* owner, const char* name)
{
    auto* field = new QLineEdit(owner);
    field->setObjectName(QString::fromLatin1(name));
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(256);
    return field;
}
} // namespace

MasterPasswordDialog::MasterPasswordDialog(Mode mode, Checker checker, QWidget* owner)
    : QDialog(owner), m_mode(mode), m_checker(std::move(checker))
{
    setObjectName(QStringLiteral("dlgMasterPassword"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QFormLayout(this);
    if (mode == Mode::Set)
        setWindowTitle(QStringLiteral("设置主密码"));
    else if (mode == Mode::Change)
        setWindowTitle(QStringLiteral("更改主密码"));
    else
        setWindowTitle(QStringLiteral("取消主密码"));

    // Fields a mode does not create stay null, so accept() and NewPassword() test them before use.
    if (mode != Mode::Set) {
        edtCurrent = passwordField(this, "edtCurrentPassword");
        layout->addRow(QStringLiteral("当前主密码:"), edtCurrent);
    }
    if (mode != Mode::Remove) {
        edtNew = passwordField(this, "edtNewPassword");
        edtConfirm = passwordField(this, "edtConfirmPassword");
        layout->addRow(QStringLiteral("新主密码:"), edtNew);
        layout->addRow(QStringLiteral("确认主密码:"), edtConfirm);
        auto* warning = new QLabel(
            QStringLiteral("请牢记主密码：忘记主密码后，任何人（包括本程序）都无法再打开计算机列表。"), this);
        warning->setObjectName(QStringLiteral("lblWarning"));
        warning->setWordWrap(true);
        layout->addRow(warning);
    } else {
        auto* note = new QLabel(QStringLiteral("取消后，计算机列表将只用数据库密码加密。"), this);
        note->setWordWrap(true);
        layout->addRow(note);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定(&O)"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消(&C)"));
    // accept is virtual, so this connection reaches the override below, not the base closing
    // directly.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
    setMinimumWidth(320);
}

QString MasterPasswordDialog::NewPassword() const
{
    return edtNew ? edtNew->text() : QString();
}

// Always returns false; callers here ignore it and return themselves.
bool MasterPasswordDialog::refuse(QLineEdit* field, const QString& text)
{
    MessageBox::Show(this, text, windowTitle(), MessageBox::Icon::Warning);
    field->setFocus();
    field->selectAll();
    return false;
}

void MasterPasswordDialog::accept()
{
    // The checker is called only after every local check passes, so an empty or mismatched entry
    // never reaches it.
    if (edtCurrent && edtCurrent->text().isEmpty()) {
        refuse(edtCurrent, QStringLiteral("请输入当前主密码。"));
        return;
    }
    if (edtNew && edtNew->text().isEmpty()) {
        refuse(edtNew, QStringLiteral("新主密码不能为空。"));
        return;
    }
    // edtConfirm is created together with edtNew, so it is non-null here.
    if (edtNew && edtConfirm->text() != edtNew->text()) {
        refuse(edtConfirm, QStringLiteral("两次输入的主密码不一致。"));
        return;
    }
    // A missing checker counts as a wrong password, so Change and Remove cannot be accepted
    // without one.
    if (edtCurrent && !(m_checker && m_checker(edtCurrent->text()))) {
        edtCurrent->clear();
        refuse(edtCurrent, QStringLiteral("主密码不正确。"));
        return;
    }
    QDialog::accept();
}
