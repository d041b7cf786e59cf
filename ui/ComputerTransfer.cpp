/*
 * Runs the import and CSV export commands with their progress dialogs and message boxes.
 * ImportPaths has ReadInBackground read the files on a worker thread while the window's thread
 * runs a local event loop. It then checks the entries against the stored computers, lets the user
 * choose in a preview, stores the choice behind a cancellable progress dialog and shows a summary.
 * ExportCsv for ids reads every record from the database in one pass, picks the requested ones
 * with their group paths, and passes them to the overload that writes the file. Each AppError
 * caught here becomes a message box and a return of 0 or false.
 */
#include "ui/ComputerTransfer.h"

#include "core/AppError.h"
#include "datamodule/DM_Unit.h"
#include "exchange/ComputerImporter.h"
#include "exchange/CsvExporter.h"
#include "exchange/ImportReader.h"
#include "store/DbQuery.h"
#include "ui/ErrorGuard.h"
#include "ui/ImportPreviewDialog.h"
#include "ui/MRemoteNgKeyDialog.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>

namespace
{
const QString kImportCaption = QStringLiteral("导入");
const QString kExportCaption = QStringLiteral("导出");

// A progress dialog that shows only once the work has run (or promises to run) for a second.
class Progress
{
public:
    Progress(QWidget* owner, const QString& label) : m_dialog(label, QStringLiteral("取消"), 0, 1, owner)
    {
        m_dialog.setWindowTitle(kImportCaption);
        m_dialog.setWindowModality(Qt::WindowModal);
        // Qt holds the dialog back until the work looks likely to last a second. With autoClose
        // and autoReset off, reaching the maximum neither hides nor resets it.
        m_dialog.setMinimumDuration(1000);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }
    // Called as the store's progress callback. The maximum is set only when it changes. For a
    // window-modal dialog setValue processes events, which lets Cancel be clicked, and the return
    // is false once it was.
    bool Step(int done, int total)
    {
        if (m_dialog.maximum() != total)
            m_dialog.setMaximum(total);
        m_dialog.setValue(done);
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

// The summary's lines about list entries that were not computers to import.
QStringList skippedEntries(int otherProtocols, int withoutAddress)
{
    QStringList lines;
    if (otherProtocols > 0)
        lines << QStringLiteral("跳过其他协议（VNC、SSH 等）的连接 %1 个。").arg(otherProtocols);
    if (withoutAddress > 0)
        lines << QStringLiteral("跳过没有地址的连接 %1 个。").arg(withoutAddress);
    return lines;
}
} // namespace

ImportBatch ComputerTransfer::ReadInBackground(QWidget* owner, const QStringList& paths, bool* cancelled)
{
    // What the reading thread last reported, for the dialog to show.
    struct Reported {
        QMutex mutex;
        int file = 0;
        int files = 0;
        QString path;
        int entry = 0;
        int entries = 0;
    } reported;
    // Atomic because the canceled signal sets it on the window's thread while the worker thread
    // reads it in the progress hook.
    std::atomic<bool> cancel{false};

    QProgressDialog dialog(QStringLiteral("正在读取文件…"), QStringLiteral("取消"), 0, 100, owner);
    dialog.setObjectName(QStringLiteral("dlgReading"));
    dialog.setWindowTitle(kImportCaption);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(kReadingDialogDelayMs);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });

    // The first hook records progress and returns whether reading should go on. The second asks
    // the user through MRemoteNgKeyDialog::Ask for the file at path.
    ImportHooks hooks(
        [&](int file, int files, const QString& path, int entry, int entries) {
            const QMutexLocker lock(&reported.mutex);
            reported.file = file;
            reported.files = files;
            reported.path = path;
            reported.entry = entry;
            reported.entries = entries;
            return !cancel.load();
        },
        [&](const QString& path, bool wrongBefore, QString* key) {
            // The question is asked on the window's thread; the reading thread waits for it.
            bool given = false;
            // BlockingQueuedConnection runs the lambda on the dialog's thread and holds the worker
            // until it returns, so given and key are set before this hook returns.
            QMetaObject::invokeMethod(
                &dialog, [&] { given = MRemoteNgKeyDialog::Ask(owner, path, wrongBefore, key); },
                Qt::BlockingQueuedConnection);
            return given;
        });

    ImportBatch batch;
    std::exception_ptr error;
    // Any exception is kept in error rather than left to escape the thread function, so it can be
    // rethrown on the caller's thread after wait.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            batch = ImportReader::Read(paths, &hooks, cancelled);
        } catch (...) {
            error = std::current_exception();
        }
    }));
    // The local loop keeps the window working while the worker reads, so the timer and the key
    // question can run. It quits when the thread's finished signal arrives.
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
        const QMutexLocker lock(&reported.mutex);
        if (reported.files <= 0)
            return;
        dialog.setLabelText(QStringLiteral("正在读取 %1 …").arg(QFileInfo(reported.path).fileName()));
        // A bar over the files, each file's share filled as its entries are read.
        dialog.setMaximum(reported.files * 100);
        // A file's share is 0 while its entry count is unknown, which avoids dividing by zero.
        // Example: file 1 of 3 files, entry 25 of 200, gives a maximum of 300, a share of 12 and a
        // value of 112.
        const int share = reported.entries > 0 ? reported.entry * 100 / reported.entries : 0;
        dialog.setValue(reported.file * 100 + share);
    });
    worker->start();
    timer.start();
    loop.exec();
    // Waits until the thread has really ended before batch, error and the other locals it captured
    // by reference are used or destroyed.
    worker->wait();
    if (error)
        std::rethrow_exception(error);
    return batch;
}

// The first line always gives the imported count. Each other count adds a line only when it is
// above zero, and the notices come last, one per line.
QString ComputerTransfer::SummaryText(int imported, int skipped, int withoutPassword, int otherProtocols,
                                      int withoutAddress, const QStringList& notices)
{
    QStringList lines;
    lines << QStringLiteral("已导入 %1 台计算机。").arg(imported);
    if (skipped > 0)
        lines << QStringLiteral("跳过 %1 台（重复或未勾选）。").arg(skipped);
    if (withoutPassword > 0)
        lines << QStringLiteral("导入的计算机中有 %1 台没有密码，连接时需要输入。").arg(withoutPassword);
    lines += skippedEntries(otherProtocols, withoutAddress);
    lines += notices;
    return lines.join(QLatin1Char('\n'));
}

int ComputerTransfer::ImportPaths(QWidget* owner, const QStringList& paths)
{
    if (paths.isEmpty() || DM == nullptr)
        return 0;
    // The read runs inside an event loop: a second import started meanwhile (a drop) waits its turn.
    static bool busy = false;
    if (busy)
        return 0;
    busy = true;
    // Its destructor clears busy on every return and on any exception that leaves the function, so
    // the next import is not blocked.
    struct Done {
        ~Done() { busy = false; }
    } done;

    ImportBatch batch;
    QVector<bool> duplicate;
    try {
        bool cancelled = false;
        batch = ReadInBackground(owner, paths, &cancelled);
        // A read cancelled by the user ends quietly, with no message.
        if (cancelled)
            return 0;
        // With nothing to import, the message still explains why: the counts of skipped entries
        // and the list of skipped files and entries.
        if (batch.entries.isEmpty()) {
            QStringList text = QStringList{QStringLiteral("没有找到可导入的远程桌面计算机。")} +
                               skippedEntries(batch.otherProtocols, batch.withoutAddress);
            const QStringList skipped = batch.SkippedLines();
            if (!skipped.isEmpty())
                text << QStringLiteral("跳过的文件和条目：") << skipped;
            MessageBox::Show(owner, text.join(QLatin1Char('\n')), kImportCaption,
                             MessageBox::Icon::Information);
            return 0;
        }
        duplicate =
            ComputerImporter::MarkDuplicates(batch.entries, ComputerImporter::StoredKeys(DM->PubConn));
    } catch (const AppError& e) {
        MessageBox::Show(owner, e.message(), kImportCaption, MessageBox::Icon::Error);
        return 0;
    }

    QStringList remarks = batch.DroppedLines();
    const QStringList skipped = batch.SkippedLines();
    if (!skipped.isEmpty())
        remarks << QStringLiteral("跳过的文件和条目：") << skipped;

    QVector<bool> chosen;
    // chosen receives the user's picks. Closing the preview without accepting ends the import
    // before anything is stored.
    if (!ImportPreviewDialog::Ask(owner, batch.entries, duplicate, remarks, &chosen))
        return 0;

    ComputerImporter::Result result;
    try {
        Progress progress(owner, QStringLiteral("正在导入计算机…"));
        result = ComputerImporter::Store(DM->PubConn, batch, chosen, [&progress](int done, int total) {
            return progress.Step(done, total);
        });
    } catch (const WorkDirUnusable& e) {
        ErrorGuard::ShowError(e.message());
        return 0;
    } catch (const AppError& e) {
        MessageBox::Show(owner, QStringLiteral("导入失败，没有导入任何计算机：\n%1").arg(e.message()),
                         kImportCaption, MessageBox::Icon::Error);
        return 0;
    }
    // A store cancelled from the progress dialog is reported, and the import returns 0.
    if (result.cancelled) {
        MessageBox::Show(owner, QStringLiteral("导入已取消，没有导入任何计算机。"), kImportCaption,
                         MessageBox::Icon::Information);
        return 0;
    }

    // The skipped count is derived: with 10 entries read and 7 stored, the summary reports 3
    // skipped, whether they were duplicates or left unchosen.
    const int imported = int(result.ids.size());
    // Only the notices about passwords of computers that were stored matter to the user, but
    // which notice goes with which entry is not kept: all of them are shown.
    MessageBox::Show(owner,
                     SummaryText(imported, int(batch.entries.size()) - imported, result.withoutPassword,
                                 batch.otherProtocols, batch.withoutAddress, batch.notices),
                     kImportCaption, MessageBox::Icon::Information);
    return imported;
}

bool ComputerTransfer::ExportCsv(QWidget* owner, const QString& path, const QList<ComputerRecord>& rows,
                                 const QStringList& groups)
{
    try {
        CsvExporter::Write(path, rows, groups);
    } catch (const AppError& e) {
        MessageBox::Show(owner, e.message(), kExportCaption, MessageBox::Icon::Error);
        return false;
    }
    // The count shown is the number of rows passed in, and the path is shown with native
    // separators.
    MessageBox::Show(owner,
                     QStringLiteral("已将 %1 台计算机导出到“%2”（不含密码）。")
                         .arg(rows.size())
                         .arg(QDir::toNativeSeparators(path)),
                     kExportCaption, MessageBox::Icon::Information);
    return true;
}

bool ComputerTransfer::ExportCsv(QWidget* owner, const QString& path, const QList<int>& ids)
{
    QList<ComputerRecord> rows;
    QStringList groups;
    try {
        // A missing database module becomes an AppError, so it is shown like any other export
        // failure.
        if (DM == nullptr)
            throw AppError(QStringLiteral("Database connection is not open"));
        // The list statement carries every exported column: one read for all ids.
        QHash<int, ComputerRecord> stored;
        DbQuery q(DM->PubConn);
        ComputerRecord::ListCompute(q);
        for (; !q.Eof(); q.Next()) {
            ComputerRecord r;
            r.id = static_cast<int>(q.FieldAsInteger(QStringLiteral("id")));
            r.cname = q.FieldAsString(QStringLiteral("cname"));
            r.ipaddress = q.FieldAsString(QStringLiteral("ipaddress"));
            r.ipport = static_cast<int>(q.FieldAsInteger(QStringLiteral("ipport")));
            r.account = q.FieldAsString(QStringLiteral("account"));
            r.memo = q.FieldAsString(QStringLiteral("memo"));
            stored.insert(r.id, r);
        }
        // The query is closed before the group reads below run their own statements.
        q.Close();
        const QHash<int, QString> paths = CsvExporter::GroupPaths(DM->ReadGroups());
        const QHash<int, int> membership = DM->ReadGroupMembership();
        // Rows follow the order of ids, and an id not in the stored list is left out. A computer
        // in no group looks up membership 0; a missing key gives an empty group path.
        for (int id : ids) {
            const auto it = stored.constFind(id);
            if (it != stored.constEnd()) {
                rows.append(*it);
                groups.append(paths.value(membership.value(id)));
            }
        }
    } catch (const AppError& e) {
        MessageBox::Show(owner, e.message(), kExportCaption, MessageBox::Icon::Error);
        return false;
    }
    // The overload that writes the file also shows the success or error message.
    return ExportCsv(owner, path, rows, groups);
}
