// Asks for the key of an mRemoteNG list that its owner encrypted under a master password of their
// own: the file, a password field, 确定/取消; after a wrong key it says so.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

class MRemoteNgKeyDialog : public QDialog
{
    Q_OBJECT
public:
    MRemoteNgKeyDialog(QWidget* owner, const QString& file, bool wrongBefore);
    ~MRemoteNgKeyDialog() override;

    // Shows the dialog; true with *key when the user pressed 确定. The typed text does not stay in
    // the dialog.
    static bool Ask(QWidget* owner, const QString& file, bool wrongBefore, QString* key);

private:
    QLabel* lblPrompt;
    QLineEdit* edtPassword;
};
