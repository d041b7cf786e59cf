#include "ui/Main_Unit.h"
#include "ui_Main_Unit.h"

#include "advert/AdvertFetcher.h"
#include "connection/ClientLauncher.h"
#include "core/AppError.h"
#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "core/TextRules.h"
#include "core/VersionInfo.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "ui/CredentialsDialog.h"
#include "ui/EditCompute_Unit.h"
#include "ui/ErrorGuard.h"
#include "ui/MessageBox.h"

#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QToolTip>
#include <QTreeWidgetItem>
#include <memory>

namespace
{

constexpr int kIdRole = Qt::UserRole;
constexpr int kMemoRole = Qt::UserRole + 1;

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

// The list repaints once after a load, also when the load fails half-way.
class BulkUpdate
{
public:
    explicit BulkUpdate(QWidget* widget) : m_widget(widget) { m_widget->setUpdatesEnabled(false); }
    ~BulkUpdate() { m_widget->setUpdatesEnabled(true); }
    BulkUpdate(const BulkUpdate&) = delete;
    BulkUpdate& operator=(const BulkUpdate&) = delete;

private:
    QWidget* m_widget;
};

} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), ui(new Ui::TfrmMain)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    FormConstrainedResize();

    m_rowIcon = QIcon(QStringLiteral(":/computer16.png"));

    QHeaderView* header = ui->lvCompute->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    ui->lvCompute->setColumnWidth(0, 100);
    ui->lvCompute->setColumnWidth(1, 140);
    ui->lvCompute->setColumnWidth(2, 100);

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
    connect(ui->lvCompute->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded(&TfrmMain::lvComputeSelectionChanged));
    connect(ui->lvCompute, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ErrorGuard::Run([this, pos] { lvComputeContextMenu(pos); }); });
    // A double-click anywhere in the list connects, on a row or not (no row: the Connect warning).
    ui->lvCompute->viewport()->installEventFilter(this);

    // An error in a creation step skips the remaining steps; the window still opens.
    ErrorGuard::Run([this] { FormCreate(); });
}

TfrmMain::~TfrmMain()
{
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
    QMainWindow::keyPressEvent(e);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui->lvCompute->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        ErrorGuard::Run([this] { btnConnectClick(); });
    if (watched == ui->lvCompute->viewport() && e->type() == QEvent::ToolTip)
        return ShowCellToolTip(static_cast<QHelpEvent*>(e));
    return QMainWindow::eventFilter(watched, e);
}

bool TfrmMain::ShowCellToolTip(QHelpEvent* e)
{
    // Only a cell whose text is cut off at the designed column width shows its whole text.
    const QModelIndex index = ui->lvCompute->indexAt(e->pos());
    const QRect cell = ui->lvCompute->visualRect(index);
    if (!index.isValid() || ui->lvCompute->sizeHintForIndex(index).width() <= cell.width()) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    QToolTip::showText(e->globalPos(), index.data(Qt::DisplayRole).toString(), ui->lvCompute->viewport(),
                       cell);
    return true;
}

QString TfrmMain::AddressText(const QString& ipaddress, int ipport)
{
    if (ipport == 3389)
        return ipaddress;
    return QStringLiteral("%1:%2").arg(ipaddress, QString::number(ipport));
}

int TfrmMain::RowId(const QTreeWidgetItem* row)
{
    return row->data(0, kIdRole).toInt();
}

QString TfrmMain::RowMemo(const QTreeWidgetItem* row)
{
    return row->data(0, kMemoRole).toString();
}

QString TfrmMain::StatusText() const
{
    return m_status;
}

void TfrmMain::LoadComputeList()
{
    QScopedValueRollback<bool> quiet(m_quietSelection, true);
    BulkUpdate bulk(ui->lvCompute);
    ui->lvCompute->clear();

    DbQuery& q = DM->qryTemp1;
    ComputerRecord::ListCompute(q);
    // Rows are filled before they join the list, then join it in one insert: a row inside the
    // list reports each change to the view, which made up a third of loading a long list.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(q.RecordCount());
    try {
        while (!q.Eof()) {
            auto* row = new QTreeWidgetItem;
            rows.append(row);
            row->setData(0, kIdRole, static_cast<int>(q.FieldAsInteger(0)));
            row->setText(0, q.FieldAsString(1));
            row->setText(1, AddressText(q.FieldAsString(2), static_cast<int>(q.FieldAsInteger(3))));
            row->setText(2, q.FieldAsString(4));
            row->setData(0, kMemoRole, q.FieldAsString(5));
            row->setIcon(0, m_rowIcon);
            q.Next();
        }
    } catch (...) {
        ui->lvCompute->addTopLevelItems(rows); // the rows read before the error stay
        throw;
    }
    ui->lvCompute->addTopLevelItems(rows);
    q.Close();
}

void TfrmMain::WMLoadList()
{
    LoadComputeList();
    PlaceWindow();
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
    const QPoint stored = DM->LastFormPoint();
    const QRect frame = frameGeometry();
    if (ShouldCentre(stored, frame.width(), frame.height())) {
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
    if (DM && DM->PubConn.IsOpen())
        DM->SaveFormPoint(pos());
}

QTreeWidgetItem* TfrmMain::SelectedRow() const
{
    const QList<QTreeWidgetItem*> rows = ui->lvCompute->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

void TfrmMain::lvComputeSelectionChanged()
{
    if (m_quietSelection)
        return;
    // Single selection: whatever changed, the status follows the row selected now, if any.
    QTreeWidgetItem* row = SelectedRow();
    lvComputeSelectItem(row, row != nullptr);
}

void TfrmMain::lvComputeSelectItem(QTreeWidgetItem* row, bool selected)
{
    m_status.clear();
    m_statusText->clear();
    if (!selected || row == nullptr)
        return;
    const QString memo = RowMemo(row);
    const QString text = TextRules::IsBlank(memo) ? row->text(0) : memo;
    m_status = text;
    // The status bar holds one line: a note's line breaks show as spaces there.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    m_statusText->setText(line);
}

QString TfrmMain::ComputerName(int computeid) const
{
    for (int i = 0; i < ui->lvCompute->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ui->lvCompute->topLevelItem(i);
        if (RowId(row) == computeid)
            return row->text(0);
    }
    return QString();
}

void TfrmMain::ConnectCompute(int computeid, int width, int height)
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
    ClientLauncher::Credentials typed;
    ClientLauncher::Outcome outcome = ClientLauncher::ConnectCompute(
        owner, DM->qryTemp1, computeid, width, height, nullptr, &typed.account, onFailure);
    if (outcome == ClientLauncher::Outcome::CredentialsNeeded) {
        // Asked for this one connect; the typed login is never stored.
        if (!CredentialsDialog::Ask(this, &typed.account, &typed.password))
            return;
        outcome = ClientLauncher::ConnectCompute(owner, DM->qryTemp1, computeid, width, height, &typed,
                                                 nullptr, onFailure);
        typed.password.fill(QChar(0));
    }
    if (outcome == ClientLauncher::Outcome::NoClient) {
        MessageBox::Show(this,
                         QStringLiteral("没有找到远程桌面客户端。请安装 FreeRDP（xfreerdp），"
                                        "或用环境变量 ZELVANE_RDP_CLIENT 指定客户端程序。"),
                         QStringLiteral("连接"), MessageBox::Icon::Error);
    }
}

void TfrmMain::btnConnectClick()
{
    if (!ui->btnConnect->isEnabled())
        return;
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        MessageBox::Show(this, QStringLiteral("请从列表中选择要连接的远程计算机信息."),
                         QStringLiteral("连接"), MessageBox::Icon::Warning);
        return;
    }
    ConnectBusy busy(ui->btnConnect);
    ConnectCompute(RowId(row), 0, 0);
}

void TfrmMain::RunEditor(int editid)
{
    std::unique_ptr<TfrmEditCompute> editor(TfrmEditCompute::CreateIt(this, editid, m_choices));
    if (editor->exec() == TfrmEditCompute::mrOk)
        LoadComputeList();
}

void TfrmMain::actNewExecute()
{
    RunEditor(-1);
}

void TfrmMain::actEditExecute()
{
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        MessageBox::Show(this, QStringLiteral("请从列表中选择需要修改的计算机信息."), QStringLiteral("修改"),
                         MessageBox::Icon::Warning);
        return;
    }
    RunEditor(RowId(row));
}

void TfrmMain::actRemoveExecute()
{
    if (!ui->btnConnect->isEnabled())
        return;
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        MessageBox::Show(this, QStringLiteral("请从列表中选择要移除的远程计算机信息."),
                         QStringLiteral("移除"), MessageBox::Icon::Warning);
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
        delete row;
        ui->lvCompute->clearSelection();
        ui->lvCompute->setCurrentItem(nullptr);
    }
    lvComputeSelectItem(nullptr, false);
    const QString path = AppPaths::ConnectionFilePath(id);
    if (QFile::exists(path))
        QFile::remove(path);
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
    if (pmConnect->isEmpty())
        return;
    pmConnect->popup(ui->lvCompute->viewport()->mapToGlobal(pos));
}

void TfrmMain::ConnectMenuClick(QAction* sender)
{
    if (!ui->btnConnect->isEnabled())
        return;
    QTreeWidgetItem* row = SelectedRow();
    if (row == nullptr) {
        MessageBox::Show(this, QStringLiteral("请选择要连接的远程计算机."), QStringLiteral("连接"),
                         MessageBox::Icon::Warning);
        return;
    }
    const QString tag = sender->data().toString();
    ConnectBusy busy(ui->btnConnect);
    if (tag == QLatin1String("*")) {
        ConnectCompute(RowId(row), -1, -1);
    } else {
        const QStringList size = tag.split(QLatin1Char(','));
        ConnectCompute(RowId(row), TextRules::StrToInt(size.value(0)), TextRules::StrToInt(size.value(1)));
    }
}
