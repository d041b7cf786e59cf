// TfrmEditCompute: the modal dialog that adds a remote computer or changes a stored one.
#pragma once

#include "connection/DisplayChoices.h"
#include "team/TeamComputer.h"

#include <QDialog>
#include <QStringList>
#include <QVector>

class TeamList;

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

    // A computer of a team list (version 0: a new one, added in computer.groupUuid): saved to the
    // list's server, which never receives the password; a password typed here is kept on this
    // machine only. An edit made from an older version is refused, and the dialog then shows the
    // newer row and stays open.
    TfrmEditCompute(QWidget* owner, TeamList* list, const TeamComputer& computer,
                    const QVector<DisplayChoice>& choices);
    // The team computer as last saved (or shown).
    const TeamComputer& TeamRow() const { return m_teamRow; }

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
    void LoadTeamComputer();
    // The window size, drive mapping and note of a loaded computer.
    void ShowDisplay(bool fullScreen, int width, int height, int driver, const QString& memo);
    // Writes the team computer; false while the dialog stays open.
    bool SaveTeamComputer(TeamComputer edited, const QString& password);
    // Warns with the Save caption and moves the focus to the field.
    void Refuse(const QString& text, QWidget* field);
    // Cuts typed or pasted text beyond kMemoMaxLength; text set by the program is left whole.
    void LimitMemo();

    void Setup(const QVector<DisplayChoice>& choices);

    Ui::TfrmEditCompute* ui;
    TeamList* m_team = nullptr;
    TeamComputer m_teamRow;
    bool m_loading = false;
    int m_memoChangeEnd = 0;
    int m_memoChangeAdded = 0;
};
