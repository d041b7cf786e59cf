// TfrmEditCompute: the modal dialog that adds a remote computer or changes a stored one.
#pragma once

#include "connection/DisplayChoices.h"

#include <QDialog>
#include <QStringList>
#include <QVector>

namespace Ui
{
class TfrmEditCompute;
}

class TfrmEditCompute : public QDialog
{
    Q_OBJECT
public:
    // The dialog's modal results.
    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    // editid: the record to change, -1 for a new one. The window sizes offered are taken from
    // the connect choices.
    TfrmEditCompute(QWidget* owner, int editid, const QVector<DisplayChoice>& choices);
    ~TfrmEditCompute() override;

    static TfrmEditCompute* CreateIt(QWidget* owner, int editid, const QVector<DisplayChoice>& choices);

    // The record this dialog works on; -1 for a new one, also after it has been inserted.
    const int EditID;

    // The window sizes offered: each choice before the first full-screen one, as "WxH". *selected
    // is the last "1440x900", else the last entry, else -1.
    static QStringList ResolutionEntries(const QVector<DisplayChoice>& choices, int* selected);

    // The memo's input limit, in characters.
    static constexpr int kMemoMaxLength = 256;

public slots:
    // Closing the window ends the dialog with Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate(const QVector<DisplayChoice>& choices);
    void FormShow();
    void LoadCompute();
    void cbFullScreenClick();
    void cbNotSaveAccountClick();
    void btnSaveClick();
    // Warns with the Save caption and moves the focus to the field.
    void Refuse(const QString& text, QWidget* field);
    // Cuts typed or pasted text beyond kMemoMaxLength; text set by the program is left whole.
    void LimitMemo();

    Ui::TfrmEditCompute* ui;
    bool m_loading = false;
    int m_memoChangeEnd = 0;
    int m_memoChangeAdded = 0;
};
