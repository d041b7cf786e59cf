// The version text of a program file and of the running program.
#pragma once

#include <QString>

class VersionInfo
{
public:
    // Major and minor file version ("1.0"), "" without version information, "-1" on an error.
    static QString GetFileVersionText(const QString& fileName);
    // The running program's own version text.
    static QString GetAppVersion();
};
