#include "app/AppEvents.h"
#include "app/AppStartup.h"
#include "app/BenchHook.h"
#include "platform/Platform.h"
#include "store/DM_Unit.h"
#include "ui/DialogFocusKeeper.h"
#include "ui/Main_Unit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (!AppStartup::CheckRunLocation(QString::fromStdString(platform::programFilePath())))
        return 0;
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    AppStartup::ApplyLightStyle(app);
    DialogFocusKeeper::Install();

    TfrmMain frmMain;
    TDM dm(&frmMain);
    if (dm.Terminated())
        return 0;
    BenchHook::Install(&frmMain);
    frmMain.show();
    // Without a window manager nothing gives the new window the keyboard; ask for it.
    frmMain.activateWindow();
    app.exec();
    return 0;
}
