#include "app/AppStartup.h"
#include "app/BenchHook.h"
#include "core/AppEvents.h"
#include "datamodule/DM_Unit.h"
#include "platform/Platform.h"
#include "ui/DialogFocusKeeper.h"
#include "ui/Main_Unit.h"
#include "ui/StartupReport.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    AppStartup::LoadQtTranslation(app);
    if (!AppStartup::CheckRunLocation(QString::fromStdString(platform::programFilePath())))
        return 0;
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    AppStartup::ApplyLightStyle(app);
    AppStartup::InstallBusyCursor();
    DialogFocusKeeper::Install();

    TfrmMain frmMain;
    TDM dm(&frmMain);
    if (!StartupReport::Show(dm))
        return 0;
    BenchHook::Install(&frmMain);
    frmMain.show();
    // Without a window manager nothing gives the new window the keyboard; ask for it.
    frmMain.activateWindow();
    app.exec();
    return 0;
}
