// Start-up checks and the visual style.
#pragma once

#include <QString>

class QApplication;

class AppStartup
{
public:
    // True when the program may run from the folder of this program file. Shows its own
    // messages: the drive-root refusal first, then the desktop refusal.
    static bool CheckRunLocation(const QString& programFile);
    static QString GetDesktopPath();
    // The one light style, palette and font of every window.
    static void ApplyLightStyle(QApplication& app);
    // Qt's own Simplified Chinese texts (standard buttons read "确定", "是", "否", "取消"): from
    // Qt's translations folder, else from "translations" beside the program (the Windows package).
    static void LoadQtTranslation(QApplication& app);
    // The wait cursor while the database layer works.
    static void InstallBusyCursor();
};
