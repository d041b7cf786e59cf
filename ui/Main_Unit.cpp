#include "ui/Main_Unit.h"
#include "ui_Main_Unit.h"

#include "app/AppEvents.h"
#include "app/AppPaths.h"
#include "app/AppStartup.h"
#include "store/DM_Unit.h"
#include "ui/ErrorGuard.h"

#include <QCloseEvent>
#include <QScreen>

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), ui(new Ui::TfrmMain)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    FormConstrainedResize();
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
    setWindowTitle(QStringLiteral("%1 V%2").arg(QString::fromLatin1(kAppTitle), AppStartup::GetAppVersion()));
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
    return QMainWindow::event(e);
}

void TfrmMain::closeEvent(QCloseEvent* e)
{
    ErrorGuard::Run([this] { FormClose(); });
    QMainWindow::closeEvent(e);
}

void TfrmMain::LoadComputeList() {}

void TfrmMain::WMLoadList()
{
    LoadComputeList();
    PlaceWindow();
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
