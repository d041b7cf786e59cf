// Import and export as the main window runs them: reading the chosen files and folders, the
// preview, storing with a progress bar, the summary; writing the CSV export. Every message goes
// through the message-box seam.
#pragma once

#include "exchange/ImportBatch.h"
#include "store/ComputerRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

class ComputerTransfer
{
public:
    // Imports from the files and folders (see ImportReader for what is read). The files are read
    // on another thread (ReadInBackground); the preview lists what was found, what was skipped and
    // why, and the settings left behind, and asks which computers to store; a progress bar shows
    // for storing of over a second (its Cancel stores nothing), and a summary follows. Returns the
    // number of computers stored: when it is not 0 the list needs reloading.
    static int ImportPaths(QWidget* owner, const QStringList& paths);

    // Reads the paths on a worker thread while the window keeps answering, with a progress
    // dialog ("正在读取 <文件> …", a bar over files and entries, 取消) once it takes a moment; asks
    // for an mRemoteNG master key on this thread when the reader needs one. *cancelled when the
    // user cancelled (the batch is then empty).
    static ImportBatch ReadInBackground(QWidget* owner, const QStringList& paths, bool* cancelled);
    // How long a read runs before its progress dialog shows.
    static constexpr int kReadingDialogDelayMs = 400;

    // Writes the rows, in their order, as CSV to path (passwords never), with each row's group path
    // (groups.value(i)). True when written; a failure is shown and gives false.
    static bool ExportCsv(QWidget* owner, const QString& path, const QList<ComputerRecord>& rows,
                          const QStringList& groups = {});
    // The same for stored computers named by id, in the order given, each with the path of its
    // group; ids not stored are left out.
    static bool ExportCsv(QWidget* owner, const QString& path, const QList<int>& ids);

    // The summary's text.
    static QString SummaryText(int imported, int skipped, int withoutPassword, int otherProtocols,
                               int withoutAddress, const QStringList& notices);
};
