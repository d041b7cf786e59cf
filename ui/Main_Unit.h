// TfrmMain: the main window with the computer list, its commands, the connect menu and the banner.
#pragma once

#include "connection/ClientLauncher.h"
#include "connection/DisplayChoices.h"
#include "ui/AnchoredLayout.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class ComputerListModel;
class ComputerSelection;
class ComputerTreeModel;
class QAbstractItemModel;
struct ComputerRecord;
class ComputerListReader;
class IdleWatch;
class OnlineProbe;
class SessionLockWatch;
class TeamCommands;
class TeamRows;
class UnlockDialog;
class QHelpEvent;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace Ui
{
class TfrmMain;
}

class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Where WM_LOADLIST places the window: (0,0), or an edge beyond minus the window's size,
    // centres it; anything else is applied as stored.
    static bool ShouldCentre(const QPoint& stored, int width, int height);

    // Clears the list and shows its first screenful at once; the rest follows in short batches
    // from the event loop (ListLoading() until then).
    void LoadComputeList();
    bool ListLoading() const;

    // The connect choices measured at creation; the editor offers its window sizes from them.
    const QVector<DisplayChoice>& DisplayChoiceList() const { return m_choices; }
    // Fills the connect menu with one entry per choice, in order. Creation calls it once with the
    // measured choices; tests hand in their own.
    void SetDisplayChoices(const QVector<DisplayChoice>& choices);

    // The text shown in the status bar.
    QString StatusText() const;

    // The find bar under the list: opened with the text typed so far (Ctrl+F: empty), closed by
    // Esc or by clearing it, which shows the whole list again in the designed layout.
    void OpenFind(const QString& typed);
    void CloseFind();
    bool FindOpen() const;

    // Where the tools menu asks for files: the system's dialogs, replaced in tests. Returns the
    // chosen paths; none when cancelled.
    enum class FileChoice {
        ImportFiles, // existing files, several at once
        ImportFolder,
        ExportCsv, // a file to write
    };
    using FileChooser = std::function<QStringList(QWidget* owner, FileChoice choice)>;
    static void SetFileChooserForTesting(FileChooser chooser);
    // Where the dialog of that kind opens: the folder the last one ended in, else the home folder.
    QString StartFolder(FileChoice choice);
    // Imports the files and folders (the tools menu, a drop) and reloads the list when any
    // computer was stored.
    void ImportPaths(const QStringList& paths);
    // Exports the computers the list shows, in its order.
    void ExportShown(const QString& path);

    // "允许调整窗口大小": the window may grow from its designed size, the list taking the room.
    // Off: exactly the designed fixed window.
    void SetResizable(bool on);
    bool Resizable() const { return m_resizable; }
    // "检测在线状态": the rows on screen are probed on their ports and marked (off by default).
    void SetOnlineCheck(bool on);
    bool OnlineCheck() const { return m_probe != nullptr; }

    // A list under a master password: locking clears the list, closes whatever is being asked or
    // edited without saving, closes the database and asks for the password again. Connections
    // already started keep running.
    void LockNow();
    // The dialog asking for the master password, while it shows.
    UnlockDialog* UnlockPrompt() const;

    // Part of the list row: the record id and the note held with it.
    static int RowId(const QModelIndex& row);
    static QString RowMemo(const QModelIndex& row);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool ShowCellToolTip(QHelpEvent* e);
    QString ComputerName(int computeid) const;
    void FormCreate();
    void BuildConnectMenu();
    void WMLoadList();
    void WMShowAd();
    void FormClose();
    void FormConstrainedResize();
    void Relayout();
    void RestoreViewSettings();
    void SaveViewSettings();
    void ResizableExecute();
    void CopyFieldExecute(int column);
    void HeaderClicked(int column);
    void OnlineCheckExecute();
    void ProbeVisibleRows();
    ComputerRecord QuickConnectRecord() const;
    void SaveQuickConnect();
    void ApplySort(int column, Qt::SortOrder order);
    void PlaceWindow();

    void btnConnectClick();
    void actNewExecute();
    void actEditExecute();
    void actRemoveExecute();
    void ConnectMenuClick(QAction* sender);
    void lvComputeSelectItem(const QModelIndex& row, bool selected);
    void lvComputeSelectionChanged();
    void lvComputeContextMenu(const QPoint& pos);

    // Connects one computer; false when no client could be started (so going on is pointless).
    bool ConnectCompute(int computeid, int width, int height);
    // False, after saying so, when a connect found no client.
    bool ClientFound(ClientLauncher::Outcome outcome);
    // The connect commands: the selected computer, each of several selected (asked first when
    // there are many), or every computer of a selected group (asked first). Without a selection
    // shows noneMessage and returns false.
    bool ConnectSelected(int width, int height, const QString& noneMessage);
    // Asks once, naming the number, and removes them with their connection files.
    void RemoveSeveral(const QVector<int>& ids);
    // Moves computers and groups into a group (0: the top level), as a drop or the chooser asks.
    void MoveDropped(const QVector<int>& computeIds, const QVector<int>& groupIds, int targetGroup);
    // Runs one modal editor for the record (-1: a new one); reloads the list after a save.
    void RunEditor(int editid);
    // The computer row a command for one acts on (column 0), or an invalid index.
    QModelIndex SelectedRow() const;
    void LoadMoreRows();
    void StopLoading();
    void CreateFindBar();
    void PlaceFindBar();
    // Runs a change of what the list shows, keeping the selected computer selected while it is
    // shown (and, when asked, selecting a row that is shown alone).
    void KeepSelection(const std::function<void()>& change, bool selectSingleRow);
    void CreateToolsButton();
    QStringList ChooseFiles(FileChoice choice);
    void ImportFilesExecute();
    void ImportFolderExecute();
    void ExportExecute();
    // Asks a name and makes a group inside the selected group, else at the top level.
    void NewGroupExecute();
    // The group of the selected group row; 0 when none is selected.
    int SelectedGroupId() const;
    // The groups and who is in which from the store (at every load, and after groups change);
    // shown at once unless the list is about to be read.
    void ReadGroups(bool show = true);
    // The tree with its groups when there are any, else the flat list.
    void ShowGroups();
    // The groups the user keeps open; while a find is shown, every group shown.
    void ShowExpansion();
    void SetViewModel(QAbstractItemModel* model);
    void ConnectSelection();
    bool TreeShown() const;
    // Between the rows of m_model and the indexes of the model the view shows.
    QModelIndex ViewIndex(int listRow, int column = 0) const;
    int ListRow(const QModelIndex& index) const;
    // Expanded groups are kept in the settings.
    void RestoreExpanded();
    void GroupExpanded(const QModelIndex& index, bool expanded);
    // The commands of a group row, and moving the selected computer to a group.
    void RenameGroupExecute();
    void GroupAccountExecute();
    void DeleteGroupExecute();
    void MoveToGroupExecute();
    // 工具 → 团队列表…
    void TeamListsExecute();
    // 工具 → 团队回收站…
    void TeamRecycleBinExecute();
    // Follows every joined team list (their copies at once, the servers while the loop runs).
    void FollowTeamLists();
    // Puts the team lists' rows and groups after the local ones anew (not while the local list is
    // still arriving: its end does it).
    void ShowTeamRows();
    // After a team list was written here: its rows anew, the selection kept.
    void TeamRowsWritten();
    // 修改 and 移除 are disabled, with the reason as their tooltip, while the selection holds rows
    // of a team list that cannot be changed (offline, or a login that may only read).
    // known: the selection when the caller has read it already.
    void UpdateEditCommands(const ComputerSelection* known = nullptr);
    // The right-click commands of a team list's group (and of the list's own top group).
    void AddTeamGroupCommands(
        int groupId, const std::function<QAction*(const QString&, const char*, std::function<void()>)>& add);
    // Connects a team list's computer: the account from it or its team group, the password kept
    // for it here or asked (and kept when the user asks so).
    bool ConnectTeamComputer(int computeid, int width, int height, void* owner,
                             const std::function<void(const QString&)>& onFailure);
    void ApplyFind(const QString& text);
    // The count of matches in the find bar, and the line that says there is none.
    void ShowFindCount();
    bool ListKeyPress(QKeyEvent* e);
    void ShowUnlock();
    void StartLockWatches();
    void UpdateMasterActions();
    void SetMasterExecute();
    void ChangeMasterExecute();
    void RemoveMasterExecute();
    bool FindKeyPress(QKeyEvent* e);

    Ui::TfrmMain* ui;
    ComputerListModel* m_model = nullptr;
    ComputerTreeModel* m_tree = nullptr;
    std::unique_ptr<TeamRows> m_teamRows;
    std::unique_ptr<TeamCommands> m_teamCommands;
    QObject* m_followedDm = nullptr; // the data module whose team changes are connected
    QSet<int> m_expandedGroups;
    bool m_expandedRead = false;
    bool m_restoringExpansion = false;
    std::unique_ptr<ComputerListReader> m_reader; // the rest of a list being loaded
    QTimer* m_loadTimer = nullptr;
    QLineEdit* m_find = nullptr;
    QLabel* m_findCount = nullptr; // inside the find bar, at its right end
    QLabel* m_findNone = nullptr;  // on the empty list
    QPushButton* m_tools = nullptr;
    AnchoredLayout m_layout;
    bool m_resizable = false;
    int m_extraWidth = 0;         // the room beyond the designed width the name column holds
    bool m_sizingColumns = false; // set while the program itself sizes the columns
    bool m_columnsDragged = false;
    QAction* m_actResizable = nullptr;
    QAction* m_actOnline = nullptr;
    OnlineProbe* m_probe = nullptr;
    QTimer* m_probeTimer = nullptr;
    QMenu* m_rowMenu = nullptr;
    QAction* m_actSetMaster = nullptr;
    QAction* m_actChangeMaster = nullptr;
    QAction* m_actRemoveMaster = nullptr;
    QAction* m_actLock = nullptr;
    IdleWatch* m_idle = nullptr;
    SessionLockWatch* m_sessionWatch = nullptr;
    QPointer<UnlockDialog> m_unlock;
    QRect m_listGeometry; // as designed
    QMenu* pmConnect = nullptr;
    QLabel* m_statusText = nullptr;
    QString m_status; // as set; the label shows it on one line
    QVector<DisplayChoice> m_choices;
    // Set while rows are cleared or removed: those do not touch the status text.
    bool m_quietSelection = false;
};
