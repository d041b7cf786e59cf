#include "ui/Main_Unit.h"
#include "ui_Main_Unit.h"

#include "advert/AdvertFetcher.h"
#include "connection/ClientLauncher.h"
#include "core/AppError.h"
#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "core/QuickAddress.h"
#include "core/TextRules.h"
#include "core/VersionInfo.h"
#include "datamodule/DM_Unit.h"
#include "exchange/ImportReader.h"
#include "platform/Platform.h"
#include "store/BusyCursor.h"
#include "store/ComputerListReader.h"
#include "store/ComputerRecord.h"
#include "team/TeamComputer.h"
#include "ui/ComputerListModel.h"
#include "ui/ComputerSelection.h"
#include "ui/ComputerTransfer.h"
#include "ui/ComputerTreeModel.h"
#include "ui/CredentialsDialog.h"
#include "ui/EditCompute_Unit.h"
#include "ui/ErrorGuard.h"
#include "ui/GroupChooser.h"
#include "ui/IdleWatch.h"
#include "ui/MasterPasswordDialog.h"
#include "ui/MessageBox.h"
#include "ui/OnlineProbe.h"
#include "ui/ScreenPixels.h"
#include "ui/SessionLockWatch.h"
#include "ui/TeamCommands.h"
#include "ui/TeamListsDialog.h"
#include "ui/TeamRecycleBinDialog.h"
#include "ui/TeamRows.h"
#include "ui/UnlockDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace
{

TfrmMain::FileChooser g_fileChooser;

// More computers than this are connected at once only after asking.
constexpr int kConnectWithoutAsking = 5;

// A folder, or a file of a kind an import reads; a drop of anything else is refused.
bool IsImportable(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() || (info.isFile() && ImportReader::KindOf(path) != ImportReader::Kind::Unknown);
}

QStringList DroppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !IsImportable(url.toLocalFile()))
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

// Rows read before the window first shows the list: more than a screenful of the designed window.
constexpr int kFirstScreenRows = 64;
// The longest the rest of a long list holds the GUI thread at a time.
constexpr qint64 kBatchMilliseconds = 10;

// btnConnect is the window's one busy flag: disabled while a connect runs, enabled again however
// the connect ends.
class ConnectBusy
{
public:
    explicit ConnectBusy(QWidget* button) : m_button(button) { m_button->setEnabled(false); }
    ~ConnectBusy() { m_button->setEnabled(true); }
    ConnectBusy(const ConnectBusy&) = delete;
    ConnectBusy& operator=(const ConnectBusy&) = delete;

private:
    QWidget* m_button;
};

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), ui(new Ui::TfrmMain)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    FormConstrainedResize();

    m_model = new ComputerListModel(this);
    m_teamRows = std::make_unique<TeamRows>();
    m_teamCommands = std::make_unique<TeamCommands>(this, *m_teamRows);
    ui->lvCompute->setModel(m_model);
    // The list with its groups, shown instead of the flat list while there are groups and no find.
    m_tree = new ComputerTreeModel(m_model, this);
    auto rebuildTree = [this] {
        // Rows arriving in batches are placed once the whole list is read.
        if (TreeShown() && !ListLoading()) {
            m_tree->Rebuild();
            ShowExpansion();
        }
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, rebuildTree);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, rebuildTree);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, rebuildTree);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, rebuildTree);
    // Rows move within the local list, or within one team list.
    m_tree->SetDropRule([this](const QVector<int>& computers, const QVector<int>& groups, int target) {
        return m_teamCommands->MayMove(computers, groups, target);
    });
    connect(m_tree, &ComputerTreeModel::MoveRequested, this,
            [this](const QVector<int>& computers, const QVector<int>& groups, int target) {
                ErrorGuard::Run([&] { MoveDropped(computers, groups, target); });
            });
    // Rows are dragged onto groups; files dropped on the list go on to the window (import).
    ui->lvCompute->setDragEnabled(true);
    ui->lvCompute->setDragDropMode(QAbstractItemView::DragDrop);
    ui->lvCompute->setDefaultDropAction(Qt::MoveAction);
    ui->lvCompute->setDropIndicatorShown(true);
    connect(ui->lvCompute, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { GroupExpanded(index, true); });
    connect(ui->lvCompute, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { GroupExpanded(index, false); });
    m_loadTimer = new QTimer(this);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, [this] { ErrorGuard::Run([this] { LoadMoreRows(); }); });

    QHeaderView* header = ui->lvCompute->header();
    // A click sorts the view (ascending, descending, then the list's own order again); the stored
    // order is not touched.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { ErrorGuard::Run([this, column] { HeaderClicked(column); }); });
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    ui->lvCompute->setColumnWidth(0, 100);
    ui->lvCompute->setColumnWidth(1, 140);
    ui->lvCompute->setColumnWidth(2, 100);
    // Only widths the user dragged are kept.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!m_sizingColumns)
            m_columnsDragged = true;
    });

    m_statusText = new QLabel(ui->sbMain);
    m_statusText->setObjectName(QStringLiteral("sbMainText"));
    m_statusText->setTextFormat(Qt::PlainText);
    ui->sbMain->addWidget(m_statusText, 1);

    pmConnect = new QMenu(this);
    pmConnect->setObjectName(QStringLiteral("pmConnect"));

    auto guarded = [this](void (TfrmMain::*handler)()) {
        return [this, handler] { ErrorGuard::Run([this, handler] { (this->*handler)(); }); };
    };
    connect(ui->btnConnect, &QPushButton::clicked, this, guarded(&TfrmMain::btnConnectClick));
    connect(ui->btnNew, &QPushButton::clicked, ui->actNew, &QAction::trigger);
    connect(ui->btnEdit, &QPushButton::clicked, ui->actEdit, &QAction::trigger);
    connect(ui->btnRemove, &QPushButton::clicked, ui->actRemove, &QAction::trigger);
    connect(ui->actNew, &QAction::triggered, this, guarded(&TfrmMain::actNewExecute));
    connect(ui->actEdit, &QAction::triggered, this, guarded(&TfrmMain::actEditExecute));
    connect(ui->actRemove, &QAction::triggered, this, guarded(&TfrmMain::actRemoveExecute));
    ConnectSelection();
    connect(ui->lvCompute, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ErrorGuard::Run([this, pos] { lvComputeContextMenu(pos); }); });
    // A double-click anywhere in the list connects, on a row or not (no row: the Connect warning).
    ui->lvCompute->viewport()->installEventFilter(this);
    CreateToolsButton();
    CreateFindBar();
    setAcceptDrops(true);
    // Where each part goes when the window may grow: the banner stays at the top at its height,
    // the buttons at the right edge, the list takes the room.
    m_layout.Add(ui->Panel1, AnchoredLayout::GrowWidth);
    m_layout.Add(ui->GroupBox1, AnchoredLayout::GrowWidth | AnchoredLayout::GrowHeight);
    m_layout.Add(ui->Panel3, AnchoredLayout::FollowRight);
    m_layout.Add(ui->lvCompute, AnchoredLayout::GrowWidth | AnchoredLayout::GrowHeight);
    ui->centralwidget->installEventFilter(this);

    // An error in a creation step skips the remaining steps; the window still opens.
    ErrorGuard::Run([this] { FormCreate(); });
}

TfrmMain::~TfrmMain()
{
    StopLoading();
    delete ui;
}

void TfrmMain::FormCreate()
{
    AppPaths::EnsureWorkDir();
    AppPaths::RemoveStaleTemporaryFiles();
    setWindowTitle(
        QStringLiteral("%1 V%2").arg(QString::fromLatin1(kAppTitle), VersionInfo::GetAppVersion()));
    BuildConnectMenu();
    ui->imgAD->ShowBuiltIn();
}

void TfrmMain::FormConstrainedResize()
{
    // The designed size is held: the frame can neither be dragged nor maximized.
    setFixedSize(484, 379);
}

bool TfrmMain::event(QEvent* e)
{
    if (e->type() == WM_LOADLIST) {
        ErrorGuard::Run([this] { WMLoadList(); });
        return true;
    }
    if (e->type() == WM_SHOWAD) {
        ErrorGuard::Run([this] { WMShowAd(); });
        return true;
    }
    if (e->type() == WM_UNLOCK) {
        ErrorGuard::Run([this] { ShowUnlock(); });
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmMain::closeEvent(QCloseEvent* e)
{
    ErrorGuard::Run([this] { FormClose(); });
    QMainWindow::closeEvent(e);
}

void TfrmMain::keyPressEvent(QKeyEvent* e)
{
    // A focused button takes Enter itself; Enter anywhere else (the list above all) reaches the
    // window and presses btnConnect, as a dialog's default button would.
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        ErrorGuard::Run([this] { btnConnectClick(); });
        return;
    }
    // Esc closes the find bar wherever the focus went meanwhile (a client's window took it, say).
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && FindOpen()) {
        e->accept();
        CloseFind();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui->centralwidget && e->type() == QEvent::Resize) {
        Relayout();
        return false;
    }
    if (e->type() == QEvent::KeyPress) {
        if (watched == ui->lvCompute)
            return ListKeyPress(static_cast<QKeyEvent*>(e));
        if (watched == m_find)
            return FindKeyPress(static_cast<QKeyEvent*>(e));
    }
    if (watched == ui->lvCompute->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // A double-click on a group opens or closes it; it connects nothing.
        const QModelIndex under = ui->lvCompute->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (ComputerTreeModel::GroupId(under) == 0)
            ErrorGuard::Run([this] { btnConnectClick(); });
    }
    if (watched == ui->lvCompute->viewport() && e->type() == QEvent::ToolTip)
        return ShowCellToolTip(static_cast<QHelpEvent*>(e));
    return QMainWindow::eventFilter(watched, e);
}

void TfrmMain::CreateToolsButton()
{
    // In the free space of the button column, above New; the designed buttons stay where they are.
    m_tools = new QPushButton(QStringLiteral("工具(&T)"), ui->btnNew->parentWidget());
    m_tools->setObjectName(QStringLiteral("btnTools"));
    m_tools->setGeometry(ui->btnNew->geometry().translated(0, -35));
    m_tools->setAutoDefault(true);
    auto* menu = new QMenu(m_tools);
    menu->setObjectName(QStringLiteral("pmTools"));
    auto add = [this, menu](const QString& text, const char* name, void (TfrmMain::*handler)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this,
                [this, handler] { ErrorGuard::Run([this, handler] { (this->*handler)(); }); });
        return action;
    };
    add(QStringLiteral("导入文件…"), "actImportFiles", &TfrmMain::ImportFilesExecute);
    add(QStringLiteral("导入文件夹…"), "actImportFolder", &TfrmMain::ImportFolderExecute);
    menu->addSeparator();
    add(QStringLiteral("导出…"), "actExport", &TfrmMain::ExportExecute);
    menu->addSeparator();
    add(QStringLiteral("新建分组…"), "actNewGroup", &TfrmMain::NewGroupExecute);
    menu->addSeparator();
    add(QStringLiteral("团队列表…"), "actTeamLists", &TfrmMain::TeamListsExecute);
    add(QStringLiteral("团队回收站…"), "actTeamRecycleBin", &TfrmMain::TeamRecycleBinExecute);
    menu->addSeparator();
    m_actResizable = add(QStringLiteral("允许调整窗口大小"), "actResizable", &TfrmMain::ResizableExecute);
    m_actResizable->setCheckable(true);
    m_actOnline = add(QStringLiteral("检测在线状态"), "actOnlineCheck", &TfrmMain::OnlineCheckExecute);
    m_actOnline->setCheckable(true);
    menu->addSeparator();
    m_actSetMaster = add(QStringLiteral("设置主密码…"), "actSetMasterPassword", &TfrmMain::SetMasterExecute);
    m_actChangeMaster =
        add(QStringLiteral("更改主密码…"), "actChangeMasterPassword", &TfrmMain::ChangeMasterExecute);
    m_actRemoveMaster =
        add(QStringLiteral("取消主密码…"), "actRemoveMasterPassword", &TfrmMain::RemoveMasterExecute);
    m_actLock = add(QStringLiteral("立即锁定"), "actLockNow", &TfrmMain::LockNow);
    m_actLock->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // The shortcut works with the menu closed too.
    addAction(m_actLock);
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMasterActions(); });
    UpdateMasterActions();
    m_tools->setMenu(menu);
    // Joins the tab chain after the designed controls, which keep their order.
    setTabOrder(ui->lvCompute, m_tools);
}

void TfrmMain::ResizableExecute()
{
    SetResizable(m_actResizable->isChecked());
    if (DM && DM->PubConn.IsOpen())
        DM->WriteSetting(QStringLiteral("resizable"),
                         m_resizable ? QStringLiteral("1") : QStringLiteral("0"));
}

void TfrmMain::OnlineCheckExecute()
{
    SetOnlineCheck(m_actOnline->isChecked());
    if (DM && DM->PubConn.IsOpen())
        DM->WriteSetting(QStringLiteral("onlinecheck"),
                         OnlineCheck() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TfrmMain::SetOnlineCheck(bool on)
{
    m_actOnline->setChecked(on);
    if (on == OnlineCheck())
        return;
    if (on) {
        m_probe = new OnlineProbe(this);
        connect(m_probe, &OnlineProbe::updated, m_model, &ComputerListModel::OnlineChanged);
        m_model->SetOnlineSource(m_probe);
        if (!m_probeTimer) {
            m_probeTimer = new QTimer(this);
            m_probeTimer->setInterval(2000);
            connect(m_probeTimer, &QTimer::timeout, this, [this] { ProbeVisibleRows(); });
            // Rows scrolled into view are probed without waiting for the next round.
            connect(ui->lvCompute->verticalScrollBar(), &QScrollBar::valueChanged, this,
                    [this] { ProbeVisibleRows(); });
        }
        m_probeTimer->start();
        ProbeVisibleRows();
    } else {
        m_probeTimer->stop();
        m_model->SetOnlineSource(nullptr);
        delete m_probe;
        m_probe = nullptr;
    }
}

void TfrmMain::ProbeVisibleRows()
{
    // Nothing at all while nobody can see the marks.
    if (!m_probe || !isVisible() || isMinimized())
        return;
    QTreeView* view = ui->lvCompute;
    const QModelIndex first = view->indexAt(QPoint(1, 1));
    if (!first.isValid())
        return;
    QVector<OnlineProbe::Target> targets;
    for (QModelIndex index = first.siblingAtColumn(0); index.isValid(); index = view->indexBelow(index)) {
        const QRect at = view->visualRect(index);
        if (at.top() > view->viewport()->height())
            break;
        const int row = ListRow(index);
        if (row >= 0)
            targets.append({RowId(index), m_model->Address(row), m_model->Port(row)});
    }
    m_probe->Request(targets);
}

void TfrmMain::SetResizable(bool on)
{
    m_actResizable->setChecked(on);
    if (on == m_resizable)
        return;
    m_resizable = on;
    const bool shown = isVisible();
    if (on) {
        setMinimumSize(484, 379);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    } else {
        if (isMaximized())
            showNormal();
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        FormConstrainedResize();
    }
    // Changing the frame's buttons hides the window.
    if (shown && !isVisible())
        show();
    Relayout();
}

void TfrmMain::Relayout()
{
    const QRect designedGroup = m_layout.Designed(ui->GroupBox1);
    if (designedGroup.isEmpty())
        return;
    const int extraWidth = m_resizable ? std::max(0, ui->centralwidget->width() - designedGroup.width()) : 0;
    const int extraHeight =
        m_resizable ? std::max(0, ui->centralwidget->height() - designedGroup.bottom() - 1) : 0;
    m_layout.Apply(extraWidth, extraHeight);
    m_listGeometry = AnchoredLayout::Placed(m_layout.Designed(ui->lvCompute),
                                            AnchoredLayout::GrowWidth | AnchoredLayout::GrowHeight,
                                            extraWidth, extraHeight);
    if (FindOpen())
        PlaceFindBar();
    // The name column takes the new room first.
    QScopedValueRollback<bool> sizing(m_sizingColumns, true);
    QHeaderView* header = ui->lvCompute->header();
    header->resizeSection(0, std::max(30, header->sectionSize(0) + extraWidth - m_extraWidth));
    m_extraWidth = extraWidth;
}

void TfrmMain::RestoreViewSettings()
{
    const QStringList widths =
        DM->ReadSetting(QStringLiteral("colwidths"), QString()).split(QLatin1Char(','));
    QHeaderView* header = ui->lvCompute->header();
    QScopedValueRollback<bool> sizing(m_sizingColumns, true);
    if (widths.size() == ComputerListModel::ColumnCount) {
        for (int c = 0; c < widths.size(); ++c) {
            const int w = widths[c].toInt();
            if (w >= 10 && w <= 4000)
                header->resizeSection(c, c == 0 ? w + m_extraWidth : w);
        }
    }
    SetResizable(DM->ReadSetting(QStringLiteral("resizable"), QStringLiteral("0")) == QLatin1String("1"));
    SetOnlineCheck(DM->ReadSetting(QStringLiteral("onlinecheck"), QStringLiteral("0")) == QLatin1String("1"));
    bool sorted = false;
    const int sortColumn = DM->ReadSetting(QStringLiteral("sortcolumn"), QStringLiteral("-1")).toInt(&sorted);
    const Qt::SortOrder sortOrder =
        DM->ReadSetting(QStringLiteral("sortorder"), QString()) == QLatin1String("desc") ? Qt::DescendingOrder
                                                                                         : Qt::AscendingOrder;
    if (sorted && sortColumn >= 0 && sortColumn < ComputerListModel::ColumnCount)
        ApplySort(sortColumn, sortOrder);
    if (m_resizable) {
        const int w = DM->ReadSetting(QStringLiteral("formwidth"), QString()).toInt();
        const int h = DM->ReadSetting(QStringLiteral("formheight"), QString()).toInt();
        if (w >= 484 && h >= 379 && w <= 20000 && h <= 20000)
            resize(w, h);
    }
}

void TfrmMain::SaveViewSettings()
{
    // The name column is kept as it would be in the designed window: the extra room is added anew.
    QHeaderView* header = ui->lvCompute->header();
    if (m_columnsDragged) {
        QStringList widths;
        for (int c = 0; c < ComputerListModel::ColumnCount; ++c)
            widths << QString::number(c == 0 ? header->sectionSize(c) - m_extraWidth
                                             : header->sectionSize(c));
        DM->WriteSetting(QStringLiteral("colwidths"), widths.join(QLatin1Char(',')));
    }
    if (m_resizable) {
        const QRect normal = isMaximized() ? normalGeometry() : geometry();
        DM->WriteSetting(QStringLiteral("formwidth"), QString::number(normal.width()));
        DM->WriteSetting(QStringLiteral("formheight"), QString::number(normal.height()));
        DM->WriteSetting(QStringLiteral("formmax"),
                         isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void TfrmMain::UpdateMasterActions()
{
    const bool set = DM && DM->MasterPasswordSet();
    const bool locked = DM && DM->Locked();
    m_actSetMaster->setVisible(!set);
    m_actSetMaster->setEnabled(DM && !locked);
    m_actChangeMaster->setVisible(set);
    m_actChangeMaster->setEnabled(!locked);
    m_actRemoveMaster->setVisible(set);
    m_actRemoveMaster->setEnabled(!locked);
    m_actLock->setEnabled(set && !locked);
}

UnlockDialog* TfrmMain::UnlockPrompt() const
{
    return m_unlock;
}

void TfrmMain::ShowUnlock()
{
    UpdateMasterActions();
    if (m_unlock || !DM || !DM->Locked())
        return;
    m_unlock = new UnlockDialog([](const QString& password) { return DM->Unlock(password); }, this);
    m_unlock->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_unlock, &QDialog::accepted, this, [this] { ErrorGuard::Run([this] { StartLockWatches(); }); });
    // 退出 ends the program: nothing can be shown without the password.
    connect(m_unlock, &QDialog::rejected, this, &QWidget::close);
    m_unlock->open();
}

void TfrmMain::StartLockWatches()
{
    UpdateMasterActions();
    if (!DM || !DM->MasterPasswordSet() || DM->Locked()) {
        if (m_idle)
            m_idle->Stop();
        return;
    }
    if (!m_idle) {
        m_idle = new IdleWatch(this);
        connect(m_idle, &IdleWatch::idle, this, [this] { ErrorGuard::Run([this] { LockNow(); }); });
    }
    if (!m_sessionWatch) {
        m_sessionWatch = new SessionLockWatch(this);
        connect(m_sessionWatch, &SessionLockWatch::sessionLocked, this,
                [this] { ErrorGuard::Run([this] { LockNow(); }); });
    }
    m_idle->Start(DM->IdleLockMinutes() * 60 * 1000);
}

void TfrmMain::LockNow()
{
    if (!DM || !DM->MasterPasswordSet() || DM->Locked())
        return;
    // Whatever is being asked or edited goes unsaved: a rejected dialog returns to its caller,
    // which then does nothing.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w == m_unlock || !w->isVisible())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(w))
            menu->close();
    }
    if (m_idle)
        m_idle->Stop();
    {
        QScopedValueRollback<bool> quiet(m_quietSelection, true);
        StopLoading();
        CloseFind();
        m_model->Clear();
    }
    lvComputeSelectItem(QModelIndex(), false);
    DM->Lock();
    // The group rows go with the rest of the list, the team lists' too.
    m_teamRows->Clear();
    ReadGroups();
    ShowUnlock();
}

void TfrmMain::SetMasterExecute()
{
    if (!DM || DM->MasterPasswordSet() || DM->Locked())
        return;
    MasterPasswordDialog dialog(MasterPasswordDialog::Mode::Set, {}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    DM->SetMasterPassword(dialog.NewPassword());
    StartLockWatches();
    MessageBox::Show(this, QStringLiteral("已设置主密码。下次启动时需输入主密码才能打开计算机列表。"),
                     QStringLiteral("设置主密码"), MessageBox::Icon::Information);
}

void TfrmMain::ChangeMasterExecute()
{
    if (!DM || !DM->MasterPasswordSet() || DM->Locked())
        return;
    MasterPasswordDialog dialog(
        MasterPasswordDialog::Mode::Change,
        [](const QString& current) { return DM->CheckMasterPassword(current); }, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    DM->SetMasterPassword(dialog.NewPassword());
    MessageBox::Show(this, QStringLiteral("已更改主密码。"), QStringLiteral("更改主密码"),
                     MessageBox::Icon::Information);
}

void TfrmMain::RemoveMasterExecute()
{
    if (!DM || !DM->MasterPasswordSet() || DM->Locked())
        return;
    MasterPasswordDialog dialog(
        MasterPasswordDialog::Mode::Remove,
        [](const QString& current) { return DM->CheckMasterPassword(current); }, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    DM->RemoveMasterPassword();
    StartLockWatches();
    MessageBox::Show(this, QStringLiteral("已取消主密码。"), QStringLiteral("取消主密码"),
                     MessageBox::Icon::Information);
}

void TfrmMain::SetFileChooserForTesting(FileChooser chooser)
{
    g_fileChooser = std::move(chooser);
}

namespace
{
QString folderSetting(TfrmMain::FileChoice choice)
{
    switch (choice) {
    case TfrmMain::FileChoice::ImportFiles:
        return QStringLiteral("dirimportfiles");
    case TfrmMain::FileChoice::ImportFolder:
        return QStringLiteral("dirimportfolder");
    case TfrmMain::FileChoice::ExportCsv:
        break;
    }
    return QStringLiteral("direxport");
}
} // namespace

QString TfrmMain::StartFolder(FileChoice choice)
{
    QString folder;
    if (DM && DM->PubConn.IsOpen())
        folder = DM->ReadSetting(folderSetting(choice), QString());
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QStringList TfrmMain::ChooseFiles(FileChoice choice)
{
    QStringList chosen;
    if (g_fileChooser) {
        chosen = g_fileChooser(this, choice);
    } else {
        const QString start = StartFolder(choice);
        switch (choice) {
        case FileChoice::ImportFiles:
            chosen = QFileDialog::getOpenFileNames(
                this, QStringLiteral("导入文件"), start,
                QStringLiteral("连接文件 (*.rdp *.remmina *.rdg *.xml *.csv);;所有文件 (*)"));
            break;
        case FileChoice::ImportFolder: {
            const QString folder =
                QFileDialog::getExistingDirectory(this, QStringLiteral("导入文件夹"), start);
            if (!folder.isEmpty())
                chosen << folder;
            break;
        }
        case FileChoice::ExportCsv: {
            const QString file = QFileDialog::getSaveFileName(
                this, QStringLiteral("导出"), QDir(start).filePath(QStringLiteral("远程计算机.csv")),
                QStringLiteral("CSV 文件 (*.csv)"));
            if (!file.isEmpty())
                chosen << file;
            break;
        }
        }
    }
    // The next dialog of the same kind opens where this one ended.
    if (!chosen.isEmpty() && DM && DM->PubConn.IsOpen()) {
        const QFileInfo first(chosen.first());
        const QString folder =
            choice == FileChoice::ImportFolder ? first.absoluteFilePath() : first.absolutePath();
        DM->WriteSetting(folderSetting(choice), QDir::toNativeSeparators(folder));
    }
    return chosen;
}

void TfrmMain::NewGroupExecute()
{
    // Inside the selected group, else at the top level.
    const int parentId = SelectedGroupId();
    if (m_teamCommands->RefuseReadOnly({parentId}, QStringLiteral("新建分组")))
        return;
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgNewGroup"));
    dialog.setWindowTitle(QStringLiteral("新建分组"));
    dialog.setLabelText(QStringLiteral("分组名称："));
    dialog.setInputMode(QInputDialog::TextInput);
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(ComputerGroup::MaxNameLength);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The store refuses a blank name or one holding "/"; its message goes to the error box.
    if (TeamRows::IsTeamId(parentId)) {
        if (m_teamCommands->NewGroup(parentId, dialog.textValue().trimmed())) {
            m_expandedGroups.insert(parentId);
            TeamRowsWritten();
        }
        return;
    }
    DM->CreateGroup(dialog.textValue().trimmed(), parentId);
    if (parentId != 0)
        m_expandedGroups.insert(parentId);
    LoadComputeList();
}

void TfrmMain::ImportFilesExecute()
{
    ImportPaths(ChooseFiles(FileChoice::ImportFiles));
}

void TfrmMain::ImportFolderExecute()
{
    ImportPaths(ChooseFiles(FileChoice::ImportFolder));
}

void TfrmMain::ExportExecute()
{
    const QStringList chosen = ChooseFiles(FileChoice::ExportCsv);
    if (!chosen.isEmpty())
        ExportShown(chosen.first());
}

void TfrmMain::ImportPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (ComputerTransfer::ImportPaths(this, paths) > 0)
        LoadComputeList();
}

void TfrmMain::ExportShown(const QString& path)
{
    // The rows still arriving belong to what the list shows.
    while (m_reader)
        LoadMoreRows();
    QList<int> ids;
    ids.reserve(m_model->MatchCount());
    for (int row = 0; row < m_model->MatchCount(); ++row) {
        // The team lists' rows are the team's, not this store's.
        if (!TeamRows::IsTeamId(m_model->RowId(row)))
            ids << m_model->RowId(row);
    }
    ComputerTransfer::ExportCsv(this, path, ids);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* e)
{
    if (!DroppedPaths(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* e)
{
    const QStringList paths = DroppedPaths(e->mimeData());
    if (paths.isEmpty())
        return;
    e->acceptProposedAction();
    ErrorGuard::Run([this, paths] { ImportPaths(paths); });
}

void TfrmMain::CreateFindBar()
{
    m_listGeometry = ui->lvCompute->geometry();
    m_find = new QLineEdit(ui->GroupBox1);
    m_find->setObjectName(QStringLiteral("edtFind"));
    m_find->setPlaceholderText(QStringLiteral("查找：名称、地址、账号、备注或拼音首字母"));
    m_find->setClearButtonEnabled(true);
    m_find->hide();
    // Joins the tab chain after the designed controls, which keep their order.
    setTabOrder(m_tools, m_find);
    connect(m_find, &QLineEdit::textChanged, this,
            [this](const QString& text) { ErrorGuard::Run([this, text] { ApplyFind(text); }); });
    m_find->installEventFilter(this);
    ui->lvCompute->installEventFilter(this);

    // Both show what the model holds as rows arrive or go, not only when the text changes.
    m_findCount = new QLabel(m_find);
    m_findCount->setObjectName(QStringLiteral("lblFindCount"));
    m_findCount->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_findCount->setStyleSheet(QStringLiteral("color: #6e6e6e; background: transparent;"));
    m_findCount->hide();
    m_findNone = new QLabel(QStringLiteral("没有找到匹配的计算机"), ui->lvCompute->viewport());
    m_findNone->setObjectName(QStringLiteral("lblFindNone"));
    m_findNone->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_findNone->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_findNone->setStyleSheet(QStringLiteral("color: #8a8a8a; background: transparent;"));
    m_findNone->hide();
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { ShowFindCount(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { ShowFindCount(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { ShowFindCount(); });
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] { OpenFind(QString()); });
}

bool TfrmMain::FindOpen() const
{
    return !m_find->isHidden();
}

void TfrmMain::PlaceFindBar()
{
    // The list gives up one line at its foot; nothing else in the window moves.
    const int height = m_find->sizeHint().height();
    QRect list = m_listGeometry;
    list.setHeight(list.height() - height);
    ui->lvCompute->setGeometry(list);
    m_find->setGeometry(list.left(), list.bottom() + 1, list.width(), height);
}

void TfrmMain::OpenFind(const QString& typed)
{
    if (!FindOpen()) {
        PlaceFindBar();
        m_find->show();
        ShowFindCount();
    }
    m_find->setFocus();
    if (!typed.isEmpty())
        m_find->insert(typed);
    else
        m_find->selectAll(); // Ctrl+F again: what is typed next replaces the old text
}

void TfrmMain::CloseFind()
{
    if (FindOpen()) {
        const QSignalBlocker quiet(m_find);
        m_find->clear();
        m_find->hide();
        ui->lvCompute->setGeometry(m_listGeometry);
        ui->lvCompute->setFocus();
    }
    if (m_model->Filtering())
        ApplyFind(QString());
}

void TfrmMain::ApplyFind(const QString& text)
{
    if (text.isEmpty() && FindOpen()) {
        CloseFind();
        return;
    }
    // A single match is selected, so that Enter connects it at once.
    KeepSelection(
        [this, &text] {
            // An address that matches no computer can be connected to as it is typed.
            QString address;
            int port = 3389;
            if (!QuickAddress::Parse(text, &address, &port))
                address.clear();
            m_model->SetQuickConnect(address, port);
            m_model->SetFilter(text);
            // Matches show in their groups, opened.
            ShowGroups();
        },
        true);
}

void TfrmMain::KeepSelection(const std::function<void()>& change, bool selectSingleRow)
{
    const QModelIndex selected = SelectedRow();
    const int selectedId = selected.isValid() ? RowId(selected) : -1;
    {
        QScopedValueRollback<bool> quiet(m_quietSelection, true);
        change();
        // The computer selected before stays selected while it is shown.
        int row = selectedId != -1 ? m_model->RowOf(selectedId) : -1;
        if (row < 0 && selectSingleRow && m_model->rowCount() == 1)
            row = 0;
        if (row >= 0) {
            const QModelIndex index = ViewIndex(row);
            ui->lvCompute->setCurrentIndex(index);
            ui->lvCompute->scrollTo(index);
        }
    }
    lvComputeSelectionChanged();
}

void TfrmMain::ShowFindCount()
{
    const bool filtering = m_model->Filtering();
    if (filtering && FindOpen()) {
        m_findCount->setText(QStringLiteral("%1 台").arg(m_model->MatchCount()));
        // Right-aligned just before the clear button; the typed text stops short of it (the bar
        // keeps the clear button's own room beside the margin).
        const int width = m_findCount->sizeHint().width();
        int right = m_find->width() - 4;
        for (const QToolButton* button : m_find->findChildren<QToolButton*>())
            right = std::min(right, button->geometry().left() - 2);
        m_findCount->setGeometry(right - width, 0, width, m_find->height());
        m_find->setTextMargins(0, 0, width + 4, 0);
        m_findCount->show();
    } else {
        m_findCount->hide();
        m_find->setTextMargins(0, 0, 0, 0);
    }
    // Not while rows are still arriving: a match may yet come.
    if (filtering && m_model->rowCount() == 0 && !ListLoading()) {
        // (The quick-connect row counts as a row here: it says what can be done instead.)
        const QWidget* viewport = ui->lvCompute->viewport();
        m_findNone->setGeometry(0, m_findNone->fontMetrics().height() / 2, viewport->width(),
                                m_findNone->sizeHint().height());
        m_findNone->show();
    } else {
        m_findNone->hide();
    }
}

bool TfrmMain::ListKeyPress(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && FindOpen()) {
        CloseFind();
        return true;
    }
    // On a group row: Enter opens or closes it, F2 renames and Delete deletes it.
    const int group = SelectedGroupId();
    if (group != 0 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            const QModelIndex row = m_tree->IndexOfGroup(group);
            ui->lvCompute->setExpanded(row, !ui->lvCompute->isExpanded(row));
            return true;
        }
        if (e->key() == Qt::Key_F2) {
            ErrorGuard::Run([this] { RenameGroupExecute(); });
            return true;
        }
        if (e->key() == Qt::Key_Delete) {
            ErrorGuard::Run([this] { DeleteGroupExecute(); });
            return true;
        }
    }
    // Delete removes and F2 edits, as the buttons do (same questions, same warnings).
    if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (e->key() == Qt::Key_Delete) {
            ui->actRemove->trigger();
            return true;
        }
        if (e->key() == Qt::Key_F2) {
            ui->actEdit->trigger();
            return true;
        }
    }
    // A printable character typed in the list starts a find with it (Ctrl, Alt and the like keep
    // their meaning, and a blank its list meaning).
    const Qt::KeyboardModifiers modifiers = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = e->text();
    if (modifiers != Qt::NoModifier || text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace())
        return false;
    OpenFind(text);
    return true;
}

bool TfrmMain::FindKeyPress(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        CloseFind();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Moving through the matches needs no trip back to the list.
        QCoreApplication::sendEvent(ui->lvCompute, e);
        return true;
    default:
        // Enter goes on to the window, which connects the selected computer.
        return false;
    }
}

bool TfrmMain::ShowCellToolTip(QHelpEvent* e)
{
    // Only a cell whose text is cut off at the designed column width shows its whole text.
    const QModelIndex index = ui->lvCompute->indexAt(e->pos());
    const QRect cell = ui->lvCompute->visualRect(index);
    // With online marks, the name tells when it was checked and what was found.
    const QString online = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (!online.isEmpty()) {
        const bool cut = ui->lvCompute->sizeHintForIndex(index).width() > cell.width();
        QToolTip::showText(e->globalPos(),
                           cut ? index.data(Qt::DisplayRole).toString() + QLatin1Char('\n') + online : online,
                           ui->lvCompute->viewport(), cell);
        return true;
    }
    if (!index.isValid() || ui->lvCompute->sizeHintForIndex(index).width() <= cell.width()) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    QToolTip::showText(e->globalPos(), index.data(Qt::DisplayRole).toString(), ui->lvCompute->viewport(),
                       cell);
    return true;
}

int TfrmMain::RowId(const QModelIndex& row)
{
    return row.data(ComputerListModel::IdRole).toInt();
}

QString TfrmMain::RowMemo(const QModelIndex& row)
{
    return row.data(ComputerListModel::MemoRole).toString();
}

QString TfrmMain::StatusText() const
{
    return m_status;
}

void TfrmMain::LoadComputeList()
{
    QScopedValueRollback<bool> quiet(m_quietSelection, true);
    StopLoading();
    m_model->Clear();
    // No row is selected after a reload, so the status bar names none.
    lvComputeSelectItem(QModelIndex(), false);
    BusyCursor busy;
    // The groups before the first screenful: a list with groups opens as a tree at once, the
    // computers filling their groups once the whole list is read.
    ReadGroups(false);
    m_reader = std::make_unique<ComputerListReader>(DM->PubConn);
    try {
        m_model->AppendFrom(*m_reader, kFirstScreenRows);
    } catch (...) {
        StopLoading(); // the rows read before the error stay
        throw;
    }
    if (m_reader->AtEnd()) {
        m_reader.reset();
        ShowTeamRows();
    } else {
        m_loadTimer->start();
    }
    ShowGroups();
    ShowFindCount();
}

bool TfrmMain::ListLoading() const
{
    return m_reader != nullptr;
}

void TfrmMain::LoadMoreRows()
{
    if (!m_reader) {
        m_loadTimer->stop();
        return;
    }
    try {
        m_model->AppendFrom(*m_reader, std::numeric_limits<int>::max(), kBatchMilliseconds);
    } catch (...) {
        StopLoading();
        throw;
    }
    if (m_reader->AtEnd()) {
        StopLoading();
        // Every computer into its group, the team lists after them; one chosen meanwhile stays
        // selected.
        KeepSelection(
            [this] {
                ShowTeamRows();
                ShowGroups();
            },
            false);
    }
}

void TfrmMain::StopLoading()
{
    m_loadTimer->stop();
    m_reader.reset();
    m_model->FinishLoading();
    ShowFindCount();
}

void TfrmMain::HeaderClicked(int column)
{
    int next = column;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (column == m_model->SortColumn()) {
        if (m_model->SortOrder() == Qt::AscendingOrder)
            order = Qt::DescendingOrder;
        else
            next = -1;
    }
    ApplySort(next, order);
    if (DM && DM->PubConn.IsOpen()) {
        DM->WriteSetting(QStringLiteral("sortcolumn"), QString::number(next));
        DM->WriteSetting(QStringLiteral("sortorder"),
                         order == Qt::DescendingOrder ? QStringLiteral("desc") : QStringLiteral("asc"));
    }
}

void TfrmMain::ApplySort(int column, Qt::SortOrder order)
{
    KeepSelection([this, column, order] { m_model->SetSort(column, order); }, false);
    QHeaderView* header = ui->lvCompute->header();
    header->setSortIndicatorShown(m_model->SortColumn() >= 0);
    if (m_model->SortColumn() >= 0)
        header->setSortIndicator(m_model->SortColumn(), order);
}

void TfrmMain::WMLoadList()
{
    UpdateMasterActions();
    FollowTeamLists();
    LoadComputeList();
    RestoreViewSettings();
    PlaceWindow();
    if (m_resizable && DM->ReadSetting(QStringLiteral("formmax"), QString()) == QLatin1String("1"))
        showMaximized();
}

void TfrmMain::WMShowAd()
{
    if (ui->imgAD->ShowGifFile(AdImageFile))
        ui->imgAD->SetLink(AdLinkUrl);
}

bool TfrmMain::ShouldCentre(const QPoint& stored, int width, int height)
{
    return (stored.x() == 0 && stored.y() == 0) || stored.x() < -width || stored.y() < -height;
}

void TfrmMain::PlaceWindow()
{
    // Stored in the screen's own pixels; the rule and the move work in Qt's pixels of 96 dpi.
    const QPoint stored = ScreenPixels::FromScreen(DM->LastFormPoint(), screen());
    const QRect frame = frameGeometry();
    // Before the window system has drawn a frame, the frame is the client area; the rule is about
    // the outer window, so ask for the size its frame will give it.
    QSize outer = frame.size();
    int outerWidth = 0;
    int outerHeight = 0;
    if (outer == size() && platform::windowOuterSize(width(), height(), &outerWidth, &outerHeight))
        outer = QSize(outerWidth, outerHeight);
    if (ShouldCentre(stored, outer.width(), outer.height())) {
        if (const QScreen* s = screen()) {
            QRect centred = frame;
            centred.moveCenter(s->availableGeometry().center());
            move(centred.topLeft());
        }
    } else {
        move(stored.x(), stored.y());
    }
}

void TfrmMain::FormClose()
{
    StopLoading();
    if (DM && DM->PubConn.IsOpen()) {
        // A maximized window keeps the place it had before.
        // Stored in the screen's own pixels, as the system counts them, whatever the scale.
        DM->SaveFormPoint(
            ScreenPixels::ToScreen(isMaximized() ? normalGeometry().topLeft() : pos(), screen()));
        SaveViewSettings();
    }
}

QModelIndex TfrmMain::SelectedRow() const
{
    return ComputerSelection(ui->lvCompute).CurrentComputer();
}

int TfrmMain::SelectedGroupId() const
{
    return ComputerSelection(ui->lvCompute).GroupId();
}

bool TfrmMain::TreeShown() const
{
    return ui->lvCompute->model() == m_tree;
}

QModelIndex TfrmMain::ViewIndex(int listRow, int column) const
{
    return TreeShown() ? m_tree->IndexOfListRow(listRow, column) : m_model->index(listRow, column);
}

int TfrmMain::ListRow(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    return TreeShown() ? m_tree->ListRow(index) : index.row();
}

void TfrmMain::ConnectSelection()
{
    connect(ui->lvCompute->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ErrorGuard::Run([this] { lvComputeSelectionChanged(); }); });
}

void TfrmMain::ReadGroups(bool show)
{
    QVector<ComputerGroup> groups;
    QHash<int, int> membership;
    if (DM && DM->PubConn.IsOpen()) {
        groups = DM->ReadGroups();
        if (!groups.isEmpty())
            membership = DM->ReadGroupMembership();
    }
    // The team lists after the local groups.
    groups += m_teamRows->Groups();
    for (auto at = m_teamRows->Membership().cbegin(); at != m_teamRows->Membership().cend(); ++at)
        membership.insert(at.key(), at.value());
    m_model->SetGroups(groups, membership);
    if (show)
        ShowGroups();
}

void TfrmMain::ShowGroups()
{
    // Without groups, and for the quick-connect row (no computer, so in no group), the flat list.
    if (m_model->Groups().isEmpty() || m_model->QuickConnectShown()) {
        SetViewModel(m_model);
        if (m_tree->HasGroups())
            m_tree->Rebuild();
        return;
    }
    m_tree->Rebuild();
    SetViewModel(m_tree);
    ShowExpansion();
}

void TfrmMain::ShowExpansion()
{
    if (!m_model->Filtering()) {
        RestoreExpanded();
        return;
    }
    // A find opens every group it shows; the groups the user keeps open stay as they were.
    QScopedValueRollback<bool> restoring(m_restoringExpansion, true);
    ui->lvCompute->expandAll();
}

void TfrmMain::SetViewModel(QAbstractItemModel* model)
{
    QTreeView* view = ui->lvCompute;
    if (view->model() == model)
        return;
    // The columns keep their widths and sort mark across the change.
    QHeaderView* header = view->header();
    const QByteArray columns = header->saveState();
    const QPointer<QItemSelectionModel> old = view->selectionModel();
    {
        QScopedValueRollback<bool> sizing(m_sizingColumns, true);
        view->setModel(model);
        header->restoreState(columns);
    }
    // The view leaves the old selection model behind.
    if (old)
        old->deleteLater();
    ConnectSelection();
    const bool tree = model == m_tree;
    view->setRootIsDecorated(tree);
    view->setItemsExpandable(tree);
}

void TfrmMain::RestoreExpanded()
{
    if (!m_expandedRead && DM && DM->PubConn.IsOpen()) {
        m_expandedRead = true;
        const QStringList ids = DM->ReadSetting(QStringLiteral("expandedgroups"), QString())
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            m_expandedGroups.insert(id.toInt());
    }
    QScopedValueRollback<bool> restoring(m_restoringExpansion, true);
    for (const int id : std::as_const(m_expandedGroups)) {
        const QModelIndex index = m_tree->IndexOfGroup(id);
        if (index.isValid())
            ui->lvCompute->expand(index);
    }
}

void TfrmMain::GroupExpanded(const QModelIndex& index, bool expanded)
{
    const int id = ComputerTreeModel::GroupId(index);
    if (m_restoringExpansion || id == 0 || !TreeShown())
        return;
    if (expanded)
        m_expandedGroups.insert(id);
    else
        m_expandedGroups.remove(id);
    QStringList ids;
    for (const int group : std::as_const(m_expandedGroups))
        ids << QString::number(group);
    ids.sort();
    if (DM && DM->PubConn.IsOpen())
        ErrorGuard::Run(
            [&ids] { DM->WriteSetting(QStringLiteral("expandedgroups"), ids.join(QLatin1Char(','))); });
}

void TfrmMain::lvComputeSelectionChanged()
{
    if (m_quietSelection) {
        UpdateEditCommands();
        return;
    }
    // One computer: the status follows it; several: how many.
    const ComputerSelection selection(ui->lvCompute);
    UpdateEditCommands(&selection);
    if (selection.ComputerCount() > 1) {
        m_status = QStringLiteral("已选择 %1 台计算机").arg(selection.ComputerCount());
        m_statusText->setText(m_status);
        return;
    }
    const QModelIndex row = selection.CurrentComputer();
    lvComputeSelectItem(row, row.isValid());
}

void TfrmMain::lvComputeSelectItem(const QModelIndex& row, bool selected)
{
    m_status.clear();
    m_statusText->clear();
    if (!selected || !row.isValid())
        return;
    const QString memo = RowMemo(row);
    const QString text = TextRules::IsBlank(memo) ? m_model->Name(ListRow(row)) : memo;
    m_status = text;
    // Only a computer that borrows a group's account says so; every other status is as designed.
    const int id = RowId(row);
    if (m_tree->HasGroups() && id != ComputerListModel::QuickConnectId && !TeamRows::IsTeamId(id) && DM &&
        DM->PubConn.IsOpen()) {
        const QString group = DM->SharedAccountGroupName(id);
        if (!group.isEmpty())
            m_status = QStringLiteral("%1  使用分组“%2”的账号").arg(text, group);
    }
    // The status bar holds one line: a note's line breaks show as spaces there.
    QString line = m_status;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_statusText->setText(line);
}

ComputerRecord TfrmMain::QuickConnectRecord() const
{
    ComputerRecord r;
    r.cname = m_model->QuickAddress();
    r.ipaddress = m_model->QuickAddress();
    r.ipport = m_model->QuickPort();
    // As the editor offers a new computer: full screen at the screen's size, no drives.
    r.fullscreen = 2;
    if (const QScreen* s = screen()) {
        r.screenwidth = s->size().width();
        r.screenheight = s->size().height();
    }
    return r;
}

void TfrmMain::SaveQuickConnect()
{
    std::unique_ptr<TfrmEditCompute> editor(TfrmEditCompute::CreateIt(this, -1, m_choices));
    editor->findChild<QLineEdit*>(QStringLiteral("edtCName"))->setText(m_model->QuickAddress());
    editor->findChild<QLineEdit*>(QStringLiteral("edtIPAddress"))->setText(m_model->QuickAddress());
    editor->findChild<QLineEdit*>(QStringLiteral("edtIPPort"))
        ->setText(QString::number(m_model->QuickPort()));
    if (editor->exec() == TfrmEditCompute::mrOk) {
        CloseFind();
        LoadComputeList();
    }
}

QString TfrmMain::ComputerName(int computeid) const
{
    if (computeid == ComputerListModel::QuickConnectId)
        return m_model->QuickAddress();
    const int row = m_model->RowOf(computeid);
    return row < 0 ? QString() : m_model->Name(row);
}

bool TfrmMain::ConnectCompute(int computeid, int width, int height)
{
#ifdef Q_OS_WIN
    void* const owner = reinterpret_cast<void*>(winId()); // the shell's owner window
#else
    void* const owner = nullptr;
#endif
    // A client that ends in failure before its session shows is explained in a box of this window.
    const QString name = ComputerName(computeid);
    QPointer<TfrmMain> self(this);
    const ClientLauncher::FailureHandler onFailure = [self, name](const QString& reason) {
        if (self)
            MessageBox::Show(self, QStringLiteral("无法连接到“%1”。\n%2").arg(name, reason),
                             QStringLiteral("连接"), MessageBox::Icon::Warning);
    };
    // A quick connect has no stored record: it connects to the typed address with what a new
    // computer gets by default, and stores nothing.
    if (TeamRows::IsTeamId(computeid))
        return ConnectTeamComputer(computeid, width, height, owner, onFailure);
    const bool quick = computeid == ComputerListModel::QuickConnectId;
    const ComputerRecord quickRecord = quick ? QuickConnectRecord() : ComputerRecord();
    auto connectOnce = [&](const ClientLauncher::Credentials* typed, QString* savedAccount) {
        if (quick)
            return ClientLauncher::ConnectRecord(owner, quickRecord, width, height, typed, savedAccount,
                                                 onFailure);
        return ClientLauncher::ConnectCompute(owner, DM->qryTemp1, computeid, width, height, typed,
                                              savedAccount, onFailure);
    };
    ClientLauncher::Credentials typed;
    ClientLauncher::Outcome outcome = connectOnce(nullptr, &typed.account);
    if (outcome == ClientLauncher::Outcome::CredentialsNeeded) {
        // Asked for this one connect; the typed login is never stored.
        if (!CredentialsDialog::Ask(this, &typed.account, &typed.password))
            return true;
        outcome = connectOnce(&typed, nullptr);
        typed.password.fill(QChar(0));
    }
    return ClientFound(outcome);
}

bool TfrmMain::ClientFound(ClientLauncher::Outcome outcome)
{
    if (outcome != ClientLauncher::Outcome::NoClient)
        return true;
    MessageBox::Show(this,
                     QStringLiteral("没有找到远程桌面客户端。请安装 FreeRDP（xfreerdp），"
                                    "或用环境变量 ZELVANE_RDP_CLIENT 指定客户端程序。"),
                     QStringLiteral("连接"), MessageBox::Icon::Error);
    return false;
}

bool TfrmMain::ConnectSelected(int width, int height, const QString& noneMessage)
{
    const ComputerSelection selection(ui->lvCompute);
    QVector<int> ids = selection.ComputerIds();
    bool ask = ids.size() > kConnectWithoutAsking;
    if (ids.size() == 1) {
        // One computer: exactly the designed connect (the current row among those selected).
        ConnectBusy busy(ui->btnConnect);
        ConnectCompute(RowId(selection.CurrentComputer()), width, height);
        return true;
    }
    if (ids.isEmpty() && selection.GroupId() != 0) {
        // A group connects every computer in it, its subgroups' too; always asked.
        for (const int row : m_tree->ListRowsUnder(m_tree->IndexOfGroup(selection.GroupId())))
            ids.append(m_model->RowId(row));
        if (ids.isEmpty()) {
            MessageBox::Show(this, QStringLiteral("该分组中没有计算机。"), QStringLiteral("连接"),
                             MessageBox::Icon::Warning);
            return true;
        }
        ask = true;
    }
    if (ids.isEmpty()) {
        MessageBox::Show(this, noneMessage, QStringLiteral("连接"), MessageBox::Icon::Warning);
        return false;
    }
    if (ask && MessageBox::Show(this, QStringLiteral("将连接 %1 台计算机，是否继续？").arg(ids.size()),
                                QStringLiteral("连接"), MessageBox::Icon::Question,
                                MessageBox::Buttons::YesNo, true) != MessageBox::Result::Yes)
        return true;
    ConnectBusy busy(ui->btnConnect);
    // One client each, in list order; without a client there is no point going on.
    for (const int id : std::as_const(ids)) {
        if (!ConnectCompute(id, width, height))
            break;
    }
    return true;
}

void TfrmMain::btnConnectClick()
{
    if (!ui->btnConnect->isEnabled())
        return;
    ConnectSelected(0, 0, QStringLiteral("请从列表中选择要连接的远程计算机信息."));
}

void TfrmMain::RunEditor(int editid)
{
    if (TeamRows::IsTeamId(editid)) {
        if (m_teamCommands->EditComputer(editid, m_choices))
            TeamRowsWritten();
        return;
    }
    std::unique_ptr<TfrmEditCompute> editor(TfrmEditCompute::CreateIt(this, editid, m_choices));
    if (editor->exec() == TfrmEditCompute::mrOk)
        LoadComputeList();
}

void TfrmMain::actNewExecute()
{
    // With a team list's group selected, the new computer goes into it, on the team's server.
    const int group = SelectedGroupId();
    if (TeamRows::IsTeamId(group)) {
        if (m_teamCommands->NewComputer(group, m_choices))
            TeamRowsWritten();
        return;
    }
    RunEditor(-1);
}

void TfrmMain::actEditExecute()
{
    const QModelIndex row = SelectedRow();
    if (!row.isValid()) {
        MessageBox::Show(this, QStringLiteral("请从列表中选择需要修改的计算机信息."), QStringLiteral("修改"),
                         MessageBox::Icon::Warning);
        return;
    }
    if (RowId(row) == ComputerListModel::QuickConnectId) {
        SaveQuickConnect();
        return;
    }
    RunEditor(RowId(row));
}

void TfrmMain::actRemoveExecute()
{
    if (!ui->btnConnect->isEnabled())
        return;
    const QModelIndex row = SelectedRow();
    if (!row.isValid()) {
        MessageBox::Show(this, QStringLiteral("请从列表中选择要移除的远程计算机信息."),
                         QStringLiteral("移除"), MessageBox::Icon::Warning);
        return;
    }
    if (RowId(row) == ComputerListModel::QuickConnectId)
        return; // nothing stored to remove
    QVector<int> ids = ComputerSelection(ui->lvCompute).ComputerIds();
    if (ids.isEmpty())
        ids.append(RowId(row));
    const auto teamRows = std::count_if(ids.cbegin(), ids.cend(), TeamRows::IsTeamId);
    if (teamRows > 0) {
        // A team's computers go to its recycle bin; the local ones are gone for good: never both
        // under one question.
        if (teamRows != ids.size()) {
            MessageBox::Show(this, QStringLiteral("本机列表和团队列表中的计算机请分别移除。"),
                             QStringLiteral("移除"), MessageBox::Icon::Information);
            return;
        }
        if (m_teamCommands->RemoveComputers(ids))
            TeamRowsWritten();
        return;
    }
    if (ids.size() > 1) {
        RemoveSeveral(ids);
        return;
    }
    const MessageBox::Result answer = MessageBox::Show(
        this, QStringLiteral("是否移除当前所选远程计算机信息，移除后将不可恢复？"), QStringLiteral("移除"),
        MessageBox::Icon::Question, MessageBox::Buttons::YesNo, true);
    if (answer != MessageBox::Result::Yes)
        return;

    const int id = RowId(row);
    ComputerRecord::DeleteCompute(DM->qryTemp1, id);
    {
        // The removed row takes the selection with it: no other row becomes selected, and the
        // status bar no longer names the removed computer.
        QScopedValueRollback<bool> quiet(m_quietSelection, true);
        m_model->removeRow(ListRow(row));
        ui->lvCompute->clearSelection();
        ui->lvCompute->setCurrentIndex(QModelIndex());
    }
    lvComputeSelectItem(QModelIndex(), false);
    const QString path = AppPaths::ConnectionFilePath(id);
    if (QFile::exists(path))
        QFile::remove(path);
}

void TfrmMain::RemoveSeveral(const QVector<int>& ids)
{
    const MessageBox::Result answer = MessageBox::Show(
        this, QStringLiteral("是否移除所选的 %1 台远程计算机信息，移除后将不可恢复？").arg(ids.size()),
        QStringLiteral("移除"), MessageBox::Icon::Question, MessageBox::Buttons::YesNo, true);
    if (answer != MessageBox::Result::Yes)
        return;
    // One transaction; the connection files go with the rows.
    const QVector<int> removed = DM->RemoveComputers(ids);
    const int scrolled = ui->lvCompute->verticalScrollBar()->value();
    {
        QScopedValueRollback<bool> quiet(m_quietSelection, true);
        m_model->RemoveIds(removed);
        ui->lvCompute->clearSelection();
        ui->lvCompute->setCurrentIndex(QModelIndex());
    }
    // The list stays where it was.
    ui->lvCompute->verticalScrollBar()->setValue(scrolled);
    lvComputeSelectItem(QModelIndex(), false);
    ShowFindCount();
}

void TfrmMain::BuildConnectMenu()
{
    DisplayChoices::MeasureScreen();
    SetDisplayChoices(DisplayChoices::ListDisplayChoices());
}

void TfrmMain::SetDisplayChoices(const QVector<DisplayChoice>& choices)
{
    pmConnect->clear();
    m_choices = choices;
    for (const DisplayChoice& choice : m_choices) {
        // "&" would mark an accelerator: the caption is shown as it is, with no letter underlined.
        QString caption = choice.Caption;
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* entry = pmConnect->addAction(caption);
        entry->setData(choice.Tag);
        connect(entry, &QAction::triggered, this,
                [this, entry] { ErrorGuard::Run([this, entry] { ConnectMenuClick(entry); }); });
    }
}

void TfrmMain::lvComputeContextMenu(const QPoint& pos)
{
    // The designed connect entries first, then the commands on the computer under the pointer.
    if (!m_rowMenu) {
        m_rowMenu = new QMenu(this);
        m_rowMenu->setObjectName(QStringLiteral("pmRow"));
        // Disabled commands say why in their tooltips.
        m_rowMenu->setToolTipsVisible(true);
    }
    m_rowMenu->clear();
    auto add = [this](const QString& text, const char* name, std::function<void()> handler) {
        QAction* action = m_rowMenu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [handler] { ErrorGuard::Run(handler); });
        return action;
    };
    // A group row has commands of its own and nothing to connect.
    const QModelIndex groupRow = ui->lvCompute->indexAt(pos);
    if (const int groupId = ComputerTreeModel::GroupId(groupRow); groupId != 0) {
        ui->lvCompute->setCurrentIndex(groupRow.siblingAtColumn(0));
        if (TeamRows::IsTeamId(groupId)) {
            AddTeamGroupCommands(groupId, add);
        } else {
            add(QStringLiteral("重命名分组…"), "actRenameGroup", [this] { RenameGroupExecute(); });
            add(QStringLiteral("设置分组账号…"), "actGroupAccount", [this] { GroupAccountExecute(); });
            add(QStringLiteral("删除分组"), "actDeleteGroup", [this] { DeleteGroupExecute(); });
        }
        m_rowMenu->popup(ui->lvCompute->viewport()->mapToGlobal(pos));
        return;
    }
    m_rowMenu->addActions(pmConnect->actions());
    // A right-click on a row is about that row.
    const QModelIndex under = ui->lvCompute->indexAt(pos);
    if (under.isValid() && !ui->lvCompute->selectionModel()->isRowSelected(under.row(), under.parent()))
        ui->lvCompute->setCurrentIndex(under.siblingAtColumn(0));
    if (SelectedRow().isValid()) {
        if (!m_rowMenu->isEmpty())
            m_rowMenu->addSeparator();
        if (RowId(SelectedRow()) == ComputerListModel::QuickConnectId) {
            add(QStringLiteral("保存…"), "actSaveQuick", [this] { SaveQuickConnect(); });
            m_rowMenu->popup(ui->lvCompute->viewport()->mapToGlobal(pos));
            return;
        }
        add(QStringLiteral("修改…"), "actRowEdit", [this] { ui->actEdit->trigger(); });
        add(QStringLiteral("移除"), "actRowRemove", [this] { ui->actRemove->trigger(); });
        add(QStringLiteral("复制地址"), "actCopyAddress",
            [this] { CopyFieldExecute(ComputerListModel::AddressColumn); });
        add(QStringLiteral("复制名称"), "actCopyName",
            [this] { CopyFieldExecute(ComputerListModel::NameColumn); });
        if (m_tree->HasGroups())
            add(QStringLiteral("移动到分组…"), "actMoveToGroup", [this] { MoveToGroupExecute(); });
        // A password kept here for a team computer can be dropped; the next connect asks again.
        const TeamComputer* teamComputer = m_teamRows->Computer(RowId(SelectedRow()));
        if (teamComputer) {
            // This member's own password for it, kept here: set or changed without connecting.
            const int id = RowId(SelectedRow());
            add(QStringLiteral("记住的密码…"), "actTeamOwnLogin",
                [this, id] { m_teamCommands->SetOwnLogin(id); });
        }
        if (teamComputer && DM && DM->HasTeamPassword(teamComputer->uuid)) {
            const QString uuid = teamComputer->uuid;
            add(QStringLiteral("清除记住的密码"), "actForgetTeamPassword",
                [uuid] { DM->ForgetTeamPassword(uuid); });
        }
        // A team list that cannot be changed: its commands say why instead.
        const QString reason = m_teamCommands->ReadOnlyReason(ComputerSelection(ui->lvCompute).ComputerIds());
        if (!reason.isEmpty()) {
            for (QAction* action : m_rowMenu->actions()) {
                const QString name = action->objectName();
                if (name == QLatin1String("actRowEdit") || name == QLatin1String("actRowRemove") ||
                    name == QLatin1String("actMoveToGroup")) {
                    action->setEnabled(false);
                    action->setToolTip(reason);
                }
            }
        }
    }
    if (m_rowMenu->isEmpty())
        return;
    m_rowMenu->popup(ui->lvCompute->viewport()->mapToGlobal(pos));
}

void TfrmMain::RenameGroupExecute()
{
    const int id = SelectedGroupId();
    if (id == 0)
        return;
    if (TeamRows::IsTeamId(id)) {
        if (m_teamCommands->RenameGroup(id))
            TeamRowsWritten();
        return;
    }
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgRenameGroup"));
    dialog.setWindowTitle(QStringLiteral("重命名分组"));
    dialog.setLabelText(QStringLiteral("分组名称："));
    dialog.setTextValue(DM->ReadGroup(id).gname);
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(ComputerGroup::MaxNameLength);
    if (dialog.exec() != QDialog::Accepted)
        return;
    DM->RenameGroup(id, dialog.textValue().trimmed());
    LoadComputeList();
}

void TfrmMain::GroupAccountExecute()
{
    const int id = SelectedGroupId();
    if (id == 0)
        return;
    if (TeamRows::IsTeamId(id)) {
        if (m_teamCommands->SetGroupAccount(id))
            TeamRowsWritten();
        return;
    }
    const ComputerGroup group = DM->ReadGroup(id);
    CredentialsDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgGroupAccount"));
    dialog.setWindowTitle(QStringLiteral("设置分组账号"));
    // The stored password comes back masked, so changing only the account keeps it.
    dialog.findChild<QLineEdit*>(QStringLiteral("edtAccount"))->setText(group.account);
    dialog.findChild<QLineEdit*>(QStringLiteral("edtLoginPWD"))->setText(group.loginpwd);
    if (dialog.exec() != QDialog::Accepted)
        return;
    DM->SetGroupAccount(id, dialog.Account(), dialog.Password());
}

void TfrmMain::DeleteGroupExecute()
{
    const int id = SelectedGroupId();
    if (id == 0)
        return;
    if (TeamRows::IsTeamId(id)) {
        if (m_teamCommands->DeleteGroup(id))
            TeamRowsWritten();
        return;
    }
    const QString name = DM->ReadGroup(id).gname;
    const MessageBox::Result answer = MessageBox::Show(
        this, QStringLiteral("是否删除分组“%1”？其中的计算机和子分组将移到上一级。").arg(name),
        QStringLiteral("删除分组"), MessageBox::Icon::Question, MessageBox::Buttons::YesNo, true);
    if (answer != MessageBox::Result::Yes)
        return;
    DM->DeleteGroup(id);
    m_expandedGroups.remove(id);
    LoadComputeList();
}

void TfrmMain::MoveToGroupExecute()
{
    QVector<int> ids = ComputerSelection(ui->lvCompute).ComputerIds();
    ids.removeAll(ComputerListModel::QuickConnectId);
    if (ids.isEmpty())
        return;
    if (const int teamId = m_teamRows->TeamOf(ids.first()); teamId != 0) {
        // Within the team's own groups; its top group is the chooser's top level.
        if (!m_teamCommands->MayMove(ids, {}, ids.first())) {
            MessageBox::Show(this, TeamRows::CrossListMessage(), QStringLiteral("移动到分组"),
                             MessageBox::Icon::Information);
            return;
        }
        if (m_teamCommands->RefuseReadOnly(ids, QStringLiteral("移动到分组")))
            return;
        int root = 0;
        for (const ComputerGroup& group : m_teamRows->Groups()) {
            if (m_teamRows->TeamOf(group.id) == teamId && m_teamRows->IsTeamRoot(group.id))
                root = group.id;
        }
        const int shared = m_model->GroupOf(ids.first());
        GroupChooser chooser(this, m_teamCommands->ChooserGroups(teamId), shared == root ? 0 : shared);
        chooser.setObjectName(QStringLiteral("dlgMoveToGroup"));
        if (chooser.exec() != QDialog::Accepted)
            return;
        MoveDropped(ids, {}, chooser.Chosen() == 0 ? root : chooser.Chosen());
        return;
    }
    if (std::any_of(ids.cbegin(), ids.cend(), TeamRows::IsTeamId)) {
        MessageBox::Show(this, TeamRows::CrossListMessage(), QStringLiteral("移动到分组"),
                         MessageBox::Icon::Information);
        return;
    }
    // The chooser starts at the group they share, if they share one.
    int current = m_model->GroupOf(ids.first());
    for (const int id : std::as_const(ids)) {
        if (m_model->GroupOf(id) != current) {
            current = -1;
            break;
        }
    }
    // Only the local groups can take them.
    QVector<ComputerGroup> local;
    for (const ComputerGroup& group : m_model->Groups()) {
        if (!TeamRows::IsTeamId(group.id))
            local.append(group);
    }
    GroupChooser chooser(this, local, std::max(current, 0));
    chooser.setObjectName(QStringLiteral("dlgMoveToGroup"));
    if (chooser.exec() != QDialog::Accepted || chooser.Chosen() == current)
        return;
    MoveDropped(ids, {}, chooser.Chosen());
}

void TfrmMain::MoveDropped(const QVector<int>& computeIds, const QVector<int>& groupIds, int targetGroup)
{
    if (!DM || !DM->PubConn.IsOpen())
        return;
    const QVector<int> all = computeIds + groupIds + QVector<int>{targetGroup};
    if (std::any_of(all.cbegin(), all.cend(), TeamRows::IsTeamId)) {
        if (m_teamCommands->Move(computeIds, groupIds, targetGroup)) {
            m_expandedGroups.insert(targetGroup);
            TeamRowsWritten();
        }
        return;
    }
    bool groupsMoved = false;
    for (const int group : groupIds) {
        if (group != targetGroup && DM->MoveGroup(group, targetGroup))
            groupsMoved = true;
    }
    QVector<int> ids = computeIds;
    ids.removeAll(ComputerListModel::QuickConnectId);
    if (ids.isEmpty() && !groupsMoved)
        return;
    if (!ids.isEmpty())
        DM->MoveComputersToGroup(ids, targetGroup);
    if (targetGroup != 0)
        m_expandedGroups.insert(targetGroup);
    {
        QScopedValueRollback<bool> quiet(m_quietSelection, true);
        if (groupsMoved) {
            ReadGroups();
        } else {
            // Only who is in which group changed: no trip to the store for the list.
            m_model->MoveToGroup(ids, targetGroup);
            ShowGroups();
        }
        // The moved computers stay selected, in their new group.
        QItemSelection moved;
        QModelIndex first;
        for (const int row : m_model->RowsOf(ids)) {
            const QModelIndex index = ViewIndex(row);
            if (!index.isValid())
                continue;
            moved.select(index, index.siblingAtColumn(ComputerListModel::ColumnCount - 1));
            if (!first.isValid())
                first = index;
        }
        if (first.isValid()) {
            ui->lvCompute->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
            ui->lvCompute->selectionModel()->select(moved, QItemSelectionModel::ClearAndSelect);
            ui->lvCompute->scrollTo(first);
        }
    }
    lvComputeSelectionChanged();
}

void TfrmMain::CopyFieldExecute(int column)
{
    const QModelIndex row = SelectedRow();
    if (row.isValid())
        QGuiApplication::clipboard()->setText(row.siblingAtColumn(column).data().toString());
}

void TfrmMain::ConnectMenuClick(QAction* sender)
{
    if (!ui->btnConnect->isEnabled())
        return;
    const QString noneMessage = QStringLiteral("请选择要连接的远程计算机.");
    const QString tag = sender->data().toString();
    if (tag == QLatin1String("*")) {
        ConnectSelected(-1, -1, noneMessage);
    } else {
        const QStringList size = tag.split(QLatin1Char(','));
        ConnectSelected(TextRules::StrToInt(size.value(0)), TextRules::StrToInt(size.value(1)), noneMessage);
    }
}

void TfrmMain::TeamRowsWritten()
{
    KeepSelection([this] { ShowTeamRows(); }, false);
}

void TfrmMain::UpdateEditCommands(const ComputerSelection* known)
{
    // Without team lists every row may be changed: no need to look at the selection.
    if (m_teamRows->Groups().isEmpty()) {
        for (QPushButton* button : {ui->btnEdit, ui->btnRemove}) {
            button->setEnabled(true);
            button->setToolTip(QString());
        }
        return;
    }
    const std::optional<ComputerSelection> read =
        known ? std::nullopt : std::make_optional<ComputerSelection>(ui->lvCompute);
    const ComputerSelection& selection = known ? *known : *read;
    QVector<int> ids = selection.ComputerIds();
    if (ids.isEmpty() && selection.GroupId() != 0)
        ids.append(selection.GroupId());
    const QString reason = m_teamCommands->ReadOnlyReason(ids);
    for (QPushButton* button : {ui->btnEdit, ui->btnRemove}) {
        button->setEnabled(reason.isEmpty());
        button->setToolTip(reason);
    }
}

void TfrmMain::AddTeamGroupCommands(
    int groupId, const std::function<QAction*(const QString&, const char*, std::function<void()>)>& add)
{
    const bool root = m_teamRows->IsTeamRoot(groupId);
    QList<QAction*> writing;
    writing << add(QStringLiteral("新建计算机…"), "actTeamNewComputer", [this] { actNewExecute(); });
    writing << add(QStringLiteral("新建分组…"), "actTeamNewGroup", [this] { NewGroupExecute(); });
    if (!root) {
        writing << add(QStringLiteral("重命名分组…"), "actRenameGroup", [this] { RenameGroupExecute(); });
        writing << add(QStringLiteral("设置分组账号…"), "actGroupAccount", [this] { GroupAccountExecute(); });
        writing << add(QStringLiteral("删除分组"), "actDeleteGroup", [this] { DeleteGroupExecute(); });
        m_rowMenu->addSeparator();
        // This member's own login for the group: kept here, so it works offline and for readers.
        add(QStringLiteral("本机账号和密码…"), "actTeamOwnLogin",
            [this, groupId] { m_teamCommands->SetOwnLogin(groupId); });
        add(QStringLiteral("使用本机分组的账号…"), "actTeamLocalGroupLogin",
            [this, groupId] { m_teamCommands->ChooseLocalGroupLogin(groupId); });
        const TeamGroup* group = m_teamRows->Group(groupId);
        if (group && DM && DM->HasTeamPassword(group->uuid)) {
            const QString uuid = group->uuid;
            add(QStringLiteral("清除记住的密码"), "actForgetTeamPassword",
                [uuid] { DM->ForgetTeamPassword(uuid); });
        }
    }
    const QString reason = m_teamCommands->ReadOnlyReason({groupId});
    if (reason.isEmpty())
        return;
    for (QAction* action : std::as_const(writing)) {
        action->setEnabled(false);
        action->setToolTip(reason);
    }
}

void TfrmMain::TeamListsExecute()
{
    if (!DM || !DM->PubConn.IsOpen())
        return;
    TeamListsDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgTeamLists"));
    connect(&dialog, &TeamListsDialog::TeamListsChanged, this, [this](int teamid) {
        ErrorGuard::Run([this, teamid] {
            // A joined or changed list is followed from now on; a left one is gone already.
            DM->FollowTeamList(teamid);
            KeepSelection([this] { ShowTeamRows(); }, false);
        });
    });
    dialog.exec();
}

void TfrmMain::TeamRecycleBinExecute()
{
    if (!DM || !DM->PubConn.IsOpen())
        return;
    TeamRecycleBinDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgTeamRecycleBin"));
    connect(&dialog, &TeamRecycleBinDialog::TeamListRestored, this,
            [this] { ErrorGuard::Run([this] { KeepSelection([this] { ShowTeamRows(); }, false); }); });
    dialog.exec();
}

void TfrmMain::FollowTeamLists()
{
    if (!DM || !DM->PubConn.IsOpen() || DM->Locked())
        return;
    if (m_followedDm != DM) {
        m_followedDm = DM;
        connect(DM, &TDM::TeamListChanged, this, [this] {
            ErrorGuard::Run([this] {
                if (DM && DM->PubConn.IsOpen() && !DM->Locked())
                    KeepSelection([this] { ShowTeamRows(); }, false);
            });
        });
    }
    for (const TeamListEntry& entry : DM->TeamLists())
        DM->FollowTeamList(entry.id);
}

void TfrmMain::ShowTeamRows()
{
    if (ListLoading())
        return;
    QScopedValueRollback<bool> quiet(m_quietSelection, true);
    m_model->RemoveIds(m_teamRows->ComputerIds());
    if (DM && DM->PubConn.IsOpen() && !DM->Locked()) {
        try {
            m_teamRows->Read(*DM);
        } catch (...) {
            // The local list stays usable whatever a team list's copy holds.
            m_teamRows->Clear();
            ReadGroups();
            throw;
        }
    } else {
        m_teamRows->Clear();
    }
    m_model->AppendRows(m_teamRows->Rows());
    ReadGroups();
    ShowFindCount();
    // A list that went offline, or came back, changes what may be edited.
    UpdateEditCommands();
}

bool TfrmMain::ConnectTeamComputer(int computeid, int width, int height, void* owner,
                                   const std::function<void(const QString&)>& onFailure)
{
    int teamId = 0;
    const TeamComputer* found = m_teamRows->Computer(computeid, &teamId);
    if (!found)
        return true;
    // A copy: the list may be refreshed while the password is asked.
    const TeamComputer computer = *found;
    ComputerRecord record;
    record.cname = computer.cname;
    record.ipaddress = computer.ipaddress;
    record.ipport = computer.ipport;
    record.account = m_teamRows->AccountOf(computeid);
    record.fullscreen = computer.FullScreen() ? 2 : 1;
    record.screenwidth = computer.screenwidth;
    record.screenheight = computer.screenheight;
    record.driver = computer.driver;
    record.memo = computer.memo;
    // The team's server holds no password: it is this member's own, kept here or asked now.
    QString keptAccount;
    record.loginpwd = DM->TeamPassword(computer.uuid, &keptAccount);
    if (record.loginpwd.isEmpty() && TextRules::IsBlank(computer.account)) {
        // One that takes its group's account: the login this member keeps for the nearest of its
        // team groups, or the local group's login chosen for it.
        for (const QString& group : m_teamRows->GroupChainOf(computeid)) {
            record.loginpwd = DM->TeamPassword(group, &keptAccount);
            if (!record.loginpwd.isEmpty())
                break;
            if (const int local = DM->TeamGroupLocalLogin(group); local != 0) {
                const ComputerGroup chosen = DM->ReadGroup(local);
                if (chosen.id != 0 && !TextRules::IsBlank(chosen.account)) {
                    keptAccount = chosen.account;
                    record.loginpwd = chosen.loginpwd;
                    break;
                }
            }
        }
    }
    if (!TextRules::IsBlank(keptAccount))
        record.account = keptAccount;
    // A password asked now is for this connect only unless the user keeps it: FreeRDP gets it on
    // its standard input and the file holds none. mstsc reads it from the file alone, so there it
    // goes into the file, protected as a kept one is.
    ClientLauncher::Credentials typed;
    bool asked = false;
    if (record.loginpwd.isEmpty()) {
        typed.account = record.account;
        bool remember = false;
        if (!CredentialsDialog::Ask(this, &typed.account, &typed.password, &remember))
            return true;
        if (remember)
            DM->RememberTeamPassword(teamId, computer.uuid, typed.account, typed.password);
#ifdef Q_OS_WIN
        record.account = typed.account;
        record.loginpwd = typed.password;
#else
        asked = true;
#endif
    }
    const ClientLauncher::Outcome outcome =
        ClientLauncher::ConnectRecord(owner, record, width, height, asked ? &typed : nullptr, nullptr,
                                      onFailure, AppPaths::TeamConnectionFilePath(computer.uuid));
    typed.password.fill(QChar(0));
    record.loginpwd.fill(QChar(0));
    return ClientFound(outcome);
}
