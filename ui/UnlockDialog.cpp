/*
 * Asks for the master password and passes it to the Unlocker callback given at construction. A
 * true result accepts the dialog. A false result disables the field and OK for g_retryPause
 * milliseconds and shows a warning. When ErrorGuard::Run reports a failure, the dialog stays open
 * without a pause. 退出 rejects the dialog.
 */
#include "ui/UnlockDialog.h"

#include "ui/ErrorGuard.h"
#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace
{
// The pause is in milliseconds and is shared by every instance; SetRetryPauseForTesting changes it
// for later wrong guesses.
int g_retryPause = 1000;
}

void UnlockDialog::SetRetryPauseForTesting(int milliseconds)
{
    g_retryPause = milliseconds;
}

UnlockDialog::UnlockDialog(Unlocker unlocker, QWidget* owner)
    : QDialog(owner), m_unlocker(std::move(unlocker))
{
    setObjectName(QStringLiteral("dlgUnlock"));
    setWindowTitle(QStringLiteral("解锁"));
    // Window modality blocks only the owner's window chain, not every window of the application.
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtMasterPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setMaxLength(256);

    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnUnlock"));
    QPushButton* quit = buttons->addButton(QStringLiteral("退出(&X)"), QDialogButtonBox::RejectRole);
    quit->setObjectName(QStringLiteral("btnQuit"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("主密码:"), edtPassword);
    layout->addRow(buttons);
    setMinimumWidth(300);
}

void UnlockDialog::accept()
{
    // A disabled OK marks the pause after a wrong guess, so any call to accept() during it is
    // ignored.
    if (!btnOk->isEnabled())
        return;
    const QString password = edtPassword->text();
    // The field is cleared before the check, so the typed text does not stay in the widget and
    // each retry starts empty.
    edtPassword->clear();
    bool opened = false;
    if (!ErrorGuard::Run([&] { opened = m_unlocker(password); }))
        return;
    if (opened) {
        QDialog::accept();
        return;
    }
    // Each wrong guess costs a second on top of the derivation.
    btnOk->setEnabled(false);
    edtPassword->setEnabled(false);
    // The timer uses the dialog as its context, so the re-enabling lambda is dropped if the dialog
    // is destroyed first.
    QTimer::singleShot(g_retryPause, this, [this] {
        btnOk->setEnabled(true);
        edtPassword->setEnabled(true);
        edtPassword->setFocus();
    });
    MessageBox::Show(this, QStringLiteral("主密码不正确。"), windowTitle(), MessageBox::Icon::Warning);
}
