// Asks for the master password of a locked list. Window-modal over the main window and never
// blocking: OK tries the password (a wrong one is refused, then a pause of a second before the
// next try), 退出 ends the program.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

class UnlockDialog : public QDialog
{
    Q_OBJECT
public:
    // Opens the list with the typed password; false when it is not the master password.
    using Unlocker = std::function<bool(const QString& password)>;

    UnlockDialog(Unlocker unlocker, QWidget* owner);

    // The pause after a wrong password, in milliseconds (shortened by tests).
    static void SetRetryPauseForTesting(int milliseconds);
    void accept() override;

private:
    Unlocker m_unlocker;
    QLineEdit* edtPassword;
    QPushButton* btnOk;
};
