// The small modal prompt for an account and password, asked on connecting to a computer whose
// login is not saved (the client needs them on its standard input).
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;

class CredentialsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CredentialsDialog(QWidget* owner);

    QString Account() const;
    QString Password() const;

    // Shows the dialog with *account filled in; true with the typed account and password when the
    // user pressed OK. With remember given, a "记住密码" box is offered and its state returned
    // there (the test prompt leaves it unticked).
    static bool Ask(QWidget* owner, QString* account, QString* password, bool* remember = nullptr);

    // Replaces the dialog behind Ask (tests); an empty prompt restores it.
    using Prompt = std::function<bool(QWidget* owner, QString* account, QString* password)>;
    static void SetPromptForTesting(Prompt prompt);

private:
    QLineEdit* edtAccount;
    QLineEdit* edtLoginPWD;
    QCheckBox* chkRemember = nullptr;
};
