/*
 * Builds the modal prompt for an account and password, and runs it through the static Ask, which
 * writes the typed values back through its pointers on OK. When a test prompt is set, Ask calls it
 * instead and builds no widget. The remember box is created only when Ask gets a remember pointer,
 * so chkRemember stays null otherwise.
 */
#include "ui/CredentialsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

CredentialsDialog::CredentialsDialog(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("连接"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    edtAccount = new QLineEdit(this);
    edtAccount->setObjectName(QStringLiteral("edtAccount"));
    edtAccount->setMaxLength(64);
    edtLoginPWD = new QLineEdit(this);
    edtLoginPWD->setObjectName(QStringLiteral("edtLoginPWD"));
    edtLoginPWD->setMaxLength(64);
    edtLoginPWD->setEchoMode(QLineEdit::Password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定(&O)"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消(&C)"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("登录账号:"), edtAccount);
    layout->addRow(QStringLiteral("登录密码:"), edtLoginPWD);
    layout->addRow(buttons);
    // Fixes the size to the layout's hint, at least 260 wide, so the dialog cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
}

QString CredentialsDialog::Account() const
{
    return edtAccount->text();
}

QString CredentialsDialog::Password() const
{
    return edtLoginPWD->text();
}

namespace
{
CredentialsDialog::Prompt& testPrompt()
{
    // A function-local static, created on first use and shared by every Ask.
    static CredentialsDialog::Prompt prompt;
    return prompt;
}
} // namespace

void CredentialsDialog::SetPromptForTesting(Prompt prompt)
{
    testPrompt() = std::move(prompt);
}

bool CredentialsDialog::Ask(QWidget* owner, QString* account, QString* password, bool* remember)
{
    // Cleared first, so the test prompt, Cancel and an unticked box all leave it false.
    if (remember)
        *remember = false;
    if (testPrompt())
        return testPrompt()(owner, account, password);
    CredentialsDialog dialog(owner);
    if (remember) {
        dialog.chkRemember = new QCheckBox(QStringLiteral("记住密码(&R)"), &dialog);
        dialog.chkRemember->setObjectName(QStringLiteral("chkRemember"));
        auto* layout = static_cast<QFormLayout*>(dialog.layout());
        // Row 2 falls between the password row and the buttons, and the size is fixed again
        // because the constructor fixed it before this box existed.
        layout->insertRow(2, QString(), dialog.chkRemember);
        dialog.setFixedSize(dialog.sizeHint().expandedTo(QSize(260, 0)));
    }
    // A saved account comes filled in; only its password is asked for then.
    dialog.edtAccount->setText(*account);
    if (!account->isEmpty())
        dialog.edtLoginPWD->setFocus();
    // On Cancel, *account and *password are left as they were.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *account = dialog.Account();
    *password = dialog.Password();
    if (remember)
        *remember = dialog.chkRemember->isChecked();
    return true;
}
