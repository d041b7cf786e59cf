/*
 * Version texts come from the platform layer; the program's own version is read from its file.
 */
#include "core/VersionInfo.h"

#include "platform/Platform.h"

QString VersionInfo::GetFileVersionText(const QString& fileName)
{
    return QString::fromStdString(platform::fileVersionText(fileName.toStdString()));
}

QString VersionInfo::GetAppVersion()
{
    return GetFileVersionText(QString::fromStdString(platform::programFilePath()));
}
