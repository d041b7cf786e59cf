// The dialogs that set, change and remove the master password of the list. They check what was
// typed (empty, the two new ones differ, the current one wrong) and say why on the field at fault;
// the caller puts the file under the new key.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;

class MasterPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Set, Change, Remove };
    // Whether a typed text is the current master password (asked for by Change and Remove).
    using Checker = std::function<bool(const QString& current)>;

    MasterPasswordDialog(Mode mode, Checker checker, QWidget* owner);

    // The new master password once accepted (Set, Change).
    QString NewPassword() const;
    void accept() override;

private:
    bool refuse(QLineEdit* field, const QString& text);

    Mode m_mode;
    Checker m_checker;
    QLineEdit* edtCurrent = nullptr;
    QLineEdit* edtNew = nullptr;
    QLineEdit* edtConfirm = nullptr;
};
