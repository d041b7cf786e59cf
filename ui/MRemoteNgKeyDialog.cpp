/*
 * Builds a modal prompt asking for the master password of an mRemoteNG file, optionally warning
 * that the last try was wrong. Ask runs it on the stack with exec, copies the typed text out only
 * when it is accepted, and clears the field before returning.
 */
#include "ui/MRemoteNgKeyDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MRemoteNgKeyDialog::MRemoteNgKeyDialog(QWidget* owner, const QString& file, bool wrongBefore) : QDialog(owner)
{
    setObjectName(QStringLiteral("MRemoteNgKeyDialog"));
    setWindowTitle(QStringLiteral("mRemoteNG 主密码"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setWordWrap(true);
    // Plain text, so characters in the file path are never read as markup.
    lblPrompt->setTextFormat(Qt::PlainText);
    QString text =
        QStringLiteral("“%1”由 mRemoteNG 主密码加密，请输入它的主密码：").arg(QDir::toNativeSeparators(file));
    // After a failed attempt, the warning goes on its own line above the usual prompt.
    if (wrongBefore)
        text = QStringLiteral("主密码不对，请重新输入。\n") + text;
    lblPrompt->setText(text);

    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt);
    layout->addWidget(edtPassword);
    layout->addWidget(buttons);
    // Keeps the layout's height but gives the dialog at least 380 pixels of width for long paths.
    resize(sizeHint().expandedTo(QSize(380, 0)));
    edtPassword->setFocus();
}

MRemoteNgKeyDialog::~MRemoteNgKeyDialog()
{
    // Clears the field again when the dialog is destroyed.
    edtPassword->clear();
}

bool MRemoteNgKeyDialog::Ask(QWidget* owner, const QString& file, bool wrongBefore, QString* key)
{
    MRemoteNgKeyDialog dialog(owner, file, wrongBefore);
    const bool given = dialog.exec() == QDialog::Accepted;
    // On cancel, *key is left untouched and false is returned.
    if (given)
        *key = dialog.edtPassword->text();
    dialog.edtPassword->clear();
    return given;
}
