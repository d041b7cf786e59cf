// Start-up checks, the visual style and the version text.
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
    // "1.0", "" without version information, "-1" on an error.
    static QString GetFileVersionText(const QString& fileName);
    static QString GetAppVersion();
    // The one light style, palette and font of every window.
    static void ApplyLightStyle(QApplication& app);
};
