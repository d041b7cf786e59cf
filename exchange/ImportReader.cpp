#include "exchange/ImportReader.h"

#include "core/AppError.h"
#include "exchange/CsvReader.h"
#include "exchange/ImportText.h"
#include "exchange/MRemoteNgReader.h"
#include "exchange/RdgReader.h"
#include "exchange/RdpFileReader.h"
#include "exchange/RemminaReader.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

ImportReader::Kind ImportReader::KindOf(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("rdp"))
        return Kind::Rdp;
    if (suffix == QLatin1String("remmina"))
        return Kind::Remmina;
    if (suffix == QLatin1String("rdg"))
        return Kind::Rdg;
    if (suffix == QLatin1String("csv"))
        return Kind::Csv;
    if (suffix == QLatin1String("xml")) {
        if (info.fileName().compare(QLatin1String("confCons.xml"), Qt::CaseInsensitive) == 0)
            return Kind::MRemoteNg;
        // The root element is near the start: a few kilobytes tell.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && MRemoteNgReader::LooksLikeList(file.read(64 * 1024)))
            return Kind::MRemoteNg;
    }
    return Kind::Unknown;
}

ImportBatch ImportReader::ReadFile(const QString& path, Kind kind, ImportHooks* hooks)
{
    switch (kind) {
    case Kind::Rdp:
        return RdpFileReader::Read(path);
    case Kind::Remmina:
        return RemminaReader::Read(path);
    case Kind::Rdg:
        return RdgReader::Read(path);
    case Kind::MRemoteNg:
        return MRemoteNgReader::Read(path, hooks);
    case Kind::Csv:
        return CsvReader::Read(path);
    case Kind::Unknown:
        break;
    }
    throw AppError(ImportText::FileError(
        path, QString(),
        QStringLiteral(
            "不认识的文件类型（可导入 .rdp、.remmina、.rdg、mRemoteNG 的 confCons.xml 和 .csv）")));
}

QStringList ImportReader::FilesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (KindOf(path) != Kind::Unknown)
            files.append(path);
    }
    files.sort();
    return files;
}

ImportBatch ImportReader::Read(const QStringList& paths, ImportHooks* hooks, bool* cancelled)
{
    if (cancelled != nullptr)
        *cancelled = false;
    ImportBatch batch;
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            batch.Skip(path, QString(), QStringLiteral("文件不存在"));
        else if (info.isDir())
            files += FilesIn(path);
        else
            files.append(path);
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files.at(i);
        if (hooks != nullptr && !hooks->File(i, int(files.size()), file))
            break;
        try {
            batch.Append(ReadFile(file, KindOf(file), hooks));
        } catch (const AppError& e) {
            batch.skipped.append(ImportBatch::Skipped{ImportText::SourcePath(file), e.message()});
        }
    }
    if (hooks != nullptr && hooks->Stopped()) {
        if (cancelled != nullptr)
            *cancelled = true;
        return ImportBatch();
    }
    return batch;
}
