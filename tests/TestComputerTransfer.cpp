// Import and export as the main window runs them, offscreen, against a real database in a private
// folder: the preview dialog, a whole folder import (twice), broken input, the summary, the export.
#include "ImportFixtures.h"
#include "TestSupport.h"

#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"
#include "ui/ComputerTransfer.h"
#include "ui/ImportPreviewDialog.h"
#include "ui/MRemoteNgKeyDialog.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace
{
// Builds an entry as if it had been read from an RDCMan file at a fixed line; withheld marks a
// password that could not be opened. The path uses native separators, so it matches on each
// platform.
ImportEntry entry(const QString& name, const QString& address, const QString& account,
                  const QString& password, bool withheld = false)
{
    ImportEntry e;
    e.name = name;
    e.address = address;
    e.account = account;
    e.password = password;
    e.passwordWithheld = withheld;
    e.sourceFile = QDir::toNativeSeparators(QStringLiteral("/lists/servers.rdg"));
    e.sourceKind = ImportSource::Rdg;
    e.location = QStringLiteral("<server> 元素（第 9 行）");
    return e;
}

// Answers the preview: records what it was shown and takes its default choice (all but the
// duplicates), unless told otherwise.
struct PreviewAnswer {
    // Counts previews shown; entries, duplicate and remarks keep what the latest one was shown.
    int asked = 0;
    QVector<ImportEntry> entries;
    QVector<bool> duplicate;
    QStringList remarks;
    // Returned by the prompt; false acts as cancelling the preview.
    bool accept = true;
    // Runs after the default choice is made, so it can override it or record the moment it was
    // called.
    std::function<void(QVector<bool>*)> change;

    // The hook captures this, so the object must stay in place for as long as any import can ask;
    // the destructor removes the hook by installing an empty function.
    PreviewAnswer()
    {
        ImportPreviewDialog::SetPromptForTesting(
            [this](QWidget*, const QVector<ImportEntry>& shown, const QVector<bool>& dup,
                   const QStringList& shownRemarks, QVector<bool>* chosen) {
                ++asked;
                entries = shown;
                duplicate = dup;
                remarks = shownRemarks;
                // The choice is rebuilt with one flag per entry, true where the entry is not a
                // duplicate.
                chosen->clear();
                for (bool d : dup)
                    chosen->append(!d);
                if (change)
                    change(chosen);
                return accept;
            });
    }
    ~PreviewAnswer() { ImportPreviewDialog::SetPromptForTesting({}); }
};

// Answers mRemoteNG key questions in the real dialog: types each answer in turn and presses 确定,
// or presses 取消 for "<cancel>" and once the answers run out; keeps each question's text.
class KeyAnswers
{
public:
    // Polls every 10 ms. The key dialog runs its own modal event loop, and Qt timers still fire
    // inside it, which lets this object answer while the import waits.
    explicit KeyAnswers(const QStringList& answers) : m_answers(answers)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerOpenDialog(); });
        m_timer.start();
    }
    QStringList prompts;
    QStringList titles;

private:
    void answerOpenDialog()
    {
        // Only visible key dialogs are answered; any other top-level widget is passed over on each
        // tick.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<MRemoteNgKeyDialog*>(w);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("edtPassword"));
            prompts << dialog->findChild<QLabel*>(QStringLiteral("lblPrompt"))->text();
            titles << dialog->windowTitle();
            // The nth question gets the nth answer; QStringList::value returns "<cancel>" once the
            // index runs past the list, so extra questions are cancelled.
            const QString answer = m_answers.value(int(prompts.size()) - 1, QStringLiteral("<cancel>"));
            // A field not in Password echo mode is cancelled whatever the answer.
            if (answer == QLatin1String("<cancel>") || field->echoMode() != QLineEdit::Password) {
                dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            } else {
                field->setText(answer);
                dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            }
        }
    }

    QStringList m_answers;
    QTimer m_timer;
};

// name | address | port | account | has password, per stored computer, sorted.
QStringList storedComputers()
{
    // Reads the compute table through DM->PubConn. Passwords show only as "pw" or "-" (NULL and
    // empty both give "-"), so tests never compare password text. Rows are sorted, so the result
    // does not depend on id order.
    QStringList rows;
    DbQuery q(DM->PubConn);
    q.SetSQL(QStringLiteral("select cname,ipaddress,ipport,account,loginpwd from compute"));
    q.Open();
    for (; !q.Eof(); q.Next())
        rows << QStringLiteral("%1 | %2 | %3 | %4 | %5")
                    .arg(q.FieldAsString(0), q.FieldAsString(1))
                    .arg(q.FieldAsInteger(2))
                    .arg(q.FieldAsString(3), q.FieldIsNull(4) || q.FieldAsString(4).isEmpty() ? "-" : "pw");
    rows.sort();
    return rows;
}

int connectionFileCount(const TestEnvironment& env)
{
    // Counts .rdp files directly in the work folder, without subfolders; tests expect one per
    // stored computer.
    return int(QDir(env.workDir()).entryList({QStringLiteral("*.rdp")}, QDir::Files).size());
}

bool copyFolder(const QString& from, const QString& to)
{
    // Copies recursively and keeps relative paths, e.g. from/sub/a.rdg goes to to/sub/a.rdg.
    // Parent folders are created first. QFile::copy fails on an existing target, and the first
    // failure returns false.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}
} // namespace

class TestComputerTransfer : public QObject
{
    Q_OBJECT
private slots:
    void previewDialog();
    void previewDialogCancel();
    void folderImportsEveryRdpComputerOnce();
    void unusableFilesAreSkippedAndListed();
    void rdcmanGroupsAndTheirAccount();
    void previewCancelStoresNothing();
    void uncheckedRowsAreSkipped();
    void nothingToImport();
    void masterKeyAskedInTheWindow();
    void windowAnswersWhileReading();
    void readingShowsProgressAndCancels();
    void exportCsv();
};

// The dialog's initial checks are the negation of the duplicate flags {false, true, false}. The
// port is appended to the bracketed IPv6 address, groups are joined with '/', and the password
// column separates "has one", "none" and "withheld".
void TestComputerTransfer::previewDialog()
{
    const QVector<ImportEntry> entries{
        entry("Web", "10.0.0.1", "CORP\\admin", "pw"),
        entry("Twice", "10.0.0.2", "ops", ""),
        entry("Locked", "[2001:db8::1]", "", "", true),
    };
    // The port and groups go on a copy, so the plain entries stay usable for the second dialog
    // below.
    QVector<ImportEntry> withPort = entries;
    withPort[2].port = 3390;
    withPort[0].groups = QStringList{QStringLiteral("上海"), QStringLiteral("财务部")};
    ImportPreviewDialog dialog(nullptr, withPort, {false, true, false});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("lvEntries"));
    auto* summary = dialog.findChild<QLabel*>(QStringLiteral("lblSummary"));
    auto* import = dialog.findChild<QPushButton*>(QStringLiteral("btnImport"));
    QVERIFY(list && summary && import);
    QCOMPARE(import->text(), QStringLiteral("导入"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("取消"));
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("名称"));
    QCOMPARE(list->topLevelItemCount(), 3);

    QStringList rows;
    // Each row is flattened to a check mark plus its cells, so the whole table is compared in one
    // QCOMPARE.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << row->text(c);
        rows << (row->checkState(0) == Qt::Checked ? "[x] " : "[ ] ") + cells.join(QStringLiteral(" | "));
    }
    QCOMPARE(rows, (QStringList{
                       "[x] Web | 10.0.0.1 | CORP\\admin | 上海/财务部 | servers.rdg（RDCMan） | 有 | ",
                       "[ ] Twice | 10.0.0.2 | ops |  | servers.rdg（RDCMan） | 无 | 重复",
                       "[x] Locked | [2001:db8::1]:3390 |  |  | servers.rdg（RDCMan） | 无（未能打开） | ",
                   }));
    // Column 4, the source, carries the entry's location in its tooltip.
    QVERIFY(list->topLevelItem(0)->toolTip(4).contains(QStringLiteral("第 9 行")));
    QCOMPARE(summary->text(),
             QStringLiteral("找到 3 台计算机，其中 1 台与已有的或前面的重复，默认不导入。已选 2 台。"));

    // Checking a duplicate takes it too; with nothing checked there is nothing to import.
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    // Chosen has one flag per row and follows the check boxes, duplicates included.
    QCOMPARE(dialog.Chosen(), (QVector<bool>{true, true, true}));
    // btnNone clears every check, which disables import and updates the summary to 0; btnAll then
    // checks all 3, and unchecking one leaves import enabled.
    dialog.findChild<QPushButton*>(QStringLiteral("btnNone"))->click();
    QCOMPARE(dialog.ChosenCount(), 0);
    QVERIFY(!import->isEnabled());
    QVERIFY(summary->text().endsWith(QStringLiteral("已选 0 台。")));
    dialog.findChild<QPushButton*>(QStringLiteral("btnAll"))->click();
    QCOMPARE(dialog.ChosenCount(), 3);
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QVERIFY(import->isEnabled());

    import->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Chosen(), (QVector<bool>{false, true, true}));
    QVERIFY(dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtRemarks"))->isHidden()); // nothing to say

    // Remarks (left-out settings, skipped files) show under the count, as given.
    const QStringList remarks{QStringLiteral("3 台计算机的 RD 网关设置未导入。"),
                              QStringLiteral("跳过的文件和条目："),
                              QStringLiteral("无法导入文件“/x/testData.csv”，第 1 行：不是计算机列表。")};
    // The second dialog has remarks and no duplicates; the box is shown read-only, with the
    // remarks joined by newlines.
    ImportPreviewDialog withRemarks(nullptr, entries, {false, false, false}, remarks);
    withRemarks.show();
    QVERIFY(QTest::qWaitForWindowExposed(&withRemarks));
    auto* box = withRemarks.findChild<QPlainTextEdit*>(QStringLiteral("txtRemarks"));
    QVERIFY(box && box->isVisible() && box->isReadOnly());
    QCOMPARE(box->toPlainText(), remarks.join(QLatin1Char('\n')));
}

void TestComputerTransfer::previewDialogCancel()
{
    // The real modal dialog behind Ask: Cancel answers false and chooses nothing.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<ImportPreviewDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    QVector<bool> chosen{true};
    QVERIFY(!ImportPreviewDialog::Ask(nullptr, {entry("a", "h", "", "")}, {false}, {}, &chosen));
    // On cancel the output vector is left as it was, not cleared.
    QCOMPARE(chosen, QVector<bool>{true}); // untouched
}

void TestComputerTransfer::folderImportsEveryRdpComputerOnce()
{
    // Locals are destroyed in reverse order, so the environment outlives everything declared after
    // it.
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    QWidget owner;

    // A UTF-16 .rdp in a subfolder, Remmina profiles (RDP and VNC), an RDCMan list, an mRemoteNG
    // list (RDP and SSH), and files that are no lists.
    const QString folder = ImportFixtures::path(QStringLiteral("folder"));
    // The return value is the number of computers stored. Without the preview hook, the modal
    // preview would block this call.
    QCOMPARE(ComputerTransfer::ImportPaths(&owner, {folder}), 5);
    const QStringList expected{
        "Backup | [fd00::6] | 3389 | DC\\dcadmin | -",
        "Lab server | 192.168.50.20 | 3389 | LAB\\labuser | -",
        "Storage | 10.20.0.5 | 3390 | DC\\dcadmin | -",
        "branch-server | 172.16.5.10 | 3395 | BRANCH\\branchadmin | pw", // default key: opened
        "office | office-pc.corp.example | 3389 | alice | -",
    };
    QCOMPARE(storedComputers(), expected);
    // Five connection files for five computers: one per stored computer.
    QCOMPARE(connectionFileCount(env), 5);
    QCOMPARE(preview.asked, 1);
    // One preview covers the whole folder, and on the first import nothing is a duplicate.
    QCOMPARE(preview.duplicate, QVector<bool>(5, false));

    // The summary is the only message box: five imported, four without a password, and two
    // connections of other protocols skipped.
    QCOMPARE(boxes.requests.size(), 1);
    const MessageBox::Request summary = boxes.requests.first();
    QCOMPARE(summary.icon, MessageBox::Icon::Information);
    QCOMPARE(summary.caption, QStringLiteral("导入"));
    QVERIFY2(summary.text.startsWith(QStringLiteral("已导入 5 台计算机。\n导入的计算机中有 4 台没有密码")),
             qPrintable(summary.text));
    QVERIFY(summary.text.contains(QStringLiteral("跳过其他协议（VNC、SSH 等）的连接 2 个。")));
    QVERIFY(!summary.text.contains(QStringLiteral("Remmina 的密码"))); // no profile held one

    // The same folder again: everything is a duplicate and unchecked, nothing is added.
    QCOMPARE(ComputerTransfer::ImportPaths(&owner, {folder}), 0);
    // All five now match stored computers, so the default choice leaves them unchecked: 0 are
    // imported, and the rows and files stay as they were.
    QCOMPARE(preview.duplicate, QVector<bool>(5, true));
    QCOMPARE(storedComputers(), expected);
    QCOMPARE(connectionFileCount(env), 5);
    QVERIFY(boxes.lastText().startsWith(QStringLiteral("已导入 0 台计算机。\n跳过 5 台（重复或未勾选）。")));
}

void TestComputerTransfer::rdcmanGroupsAndTheirAccount()
{
    // The window's import path makes the file's nested groups, sets the account a group keeps,
    // and the computers that took it from their group connect with the group's.
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    QCOMPARE(ComputerTransfer::ImportPaths(nullptr,
                                           {ImportFixtures::path(QStringLiteral("rdg/nested-accounts.rdg"))}),
             5);
    // Each group is written as its path plus its account and then sorted. The full-width slash
    // belongs to one group's name, so that group sits one level under 上海 and not two.
    QStringList groups;
    const QVector<ComputerGroup> tree = dm.ReadGroups();
    for (const ComputerGroup& g : tree)
        groups << ComputerGroup::PathOfGroup(tree, g.id) + QStringLiteral(" | ") + g.account;
    groups.sort();
    QCOMPARE(groups, (QStringList{"上海 | SH\\dbadmin", "上海/仓储／物流 | SH\\wh", "上海/财务部 | "}));
    // In a new file the ids follow the file's order: fin-db1 first, then fin-db2.
    QCOMPARE(dm.GroupPathOf(1), QStringLiteral("上海/财务部"));
    // Computer 1 is in 财务部, which keeps no account, and takes its account from its ancestor 上海.
    QCOMPARE(dm.SharedAccountGroupName(1), QStringLiteral("上海"));
    QCOMPARE(dm.SharedAccountGroupName(2), QString()); // its own account
    // Two computers have no password, so the summary mentions two.
    QVERIFY2(boxes.lastText().contains(QStringLiteral("有 2 台没有密码")), qPrintable(boxes.lastText()));
}

void TestComputerTransfer::unusableFilesAreSkippedAndListed()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    QTemporaryDir dir;
    // The fixture folder is copied to a temporary one, so files can be added without changing the
    // fixtures.
    QVERIFY(copyFolder(ImportFixtures::path(QStringLiteral("folder")), dir.path()));
    // Beside the lists: a broken RDCMan file, an unrelated spreadsheet, the client's Default.rdp
    // with an empty address, and one with an address, named after it.
    const QString broken = dir.filePath(QStringLiteral("sub/zz-broken.rdg"));
    QVERIFY(QFile::copy(ImportFixtures::path(QStringLiteral("rdg/broken.rdg")), broken));
    QVERIFY(ImportFixtures::write(dir.filePath(QStringLiteral("testData.csv")), "id,value,weight\n1,2,3\n"));
    QVERIFY(ImportFixtures::write(dir.filePath(QStringLiteral("empty/Default.rdp")),
                                  "screen mode id:i:2\nfull address:s:\n"));
    QVERIFY(ImportFixtures::write(dir.filePath(QStringLiteral("last/DEFAULT.RDP")),
                                  "full address:s:10.9.9.9:3391\n"));

    // 6 is the folder's five computers plus the one from DEFAULT.RDP; the upper-case name is still
    // imported, named after its address and using port 3391 from that address.
    QCOMPARE(ComputerTransfer::ImportPaths(nullptr, {dir.path()}), 6);
    QCOMPARE(preview.asked, 1);
    QVERIFY(storedComputers().contains(QStringLiteral("10.9.9.9 | 10.9.9.9 | 3391 |  | -")));
    // Skipped files go to the preview's remarks: the broken file with its native path and line,
    // the spreadsheet with its header fields, and the Default.rdp with an empty full address.
    const QString remarks = preview.remarks.join(QLatin1Char('\n'));
    QVERIFY2(remarks.contains(QDir::toNativeSeparators(broken)) &&
                 remarks.contains(QStringLiteral("第 15 行")),
             qPrintable(remarks));
    QVERIFY2(remarks.contains(QStringLiteral("testData.csv")) &&
                 remarks.contains(QStringLiteral("不是计算机列表")) &&
                 remarks.contains(QStringLiteral("“id、value、weight”")),
             qPrintable(remarks));
    QVERIFY2(remarks.contains(QStringLiteral("Default.rdp")) &&
                 remarks.contains(QStringLiteral("full address")),
             qPrintable(remarks));
    // No separate message box is shown for a skipped file.
    QCOMPARE(boxes.requests.size(), 1); // the summary only

    // Nothing usable at all: the message says what was skipped, and nothing is stored.
    QTemporaryDir bad;
    QVERIFY(ImportFixtures::write(bad.filePath(QStringLiteral("testData.csv")), "id,value\n1,2\n"));
    // With nothing importable the preview is not shown again (asked stays 1), and the message
    // lists what was skipped.
    QCOMPARE(ComputerTransfer::ImportPaths(nullptr, {bad.path()}), 0);
    QCOMPARE(preview.asked, 1);
    QVERIFY2(
        boxes.lastText().startsWith(QStringLiteral("没有找到可导入的远程桌面计算机。\n跳过的文件和条目：\n")),
        qPrintable(boxes.lastText()));
    QVERIFY(boxes.lastText().contains(QStringLiteral("不是计算机列表")));
}

void TestComputerTransfer::previewCancelStoresNothing()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    // A declined preview returns 0 after showing all five entries, and it also suppresses the
    // summary box.
    preview.accept = false;
    QCOMPARE(
        ComputerTransfer::ImportPaths(nullptr, {ImportFixtures::path(QStringLiteral("csv/quotes-bom.csv"))}),
        0);
    QCOMPARE(preview.asked, 1);
    QCOMPARE(preview.entries.size(), 5);
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(storedComputers().isEmpty());
}

void TestComputerTransfer::uncheckedRowsAreSkipped()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    // Unchecks the first entry, so of the three entries two are imported and one counts as
    // skipped.
    preview.change = [](QVector<bool>* chosen) { (*chosen)[0] = false; };
    KeyAnswers keys({QStringLiteral("<cancel>")}); // the list's passwords stay behind
    const QStringList files{ImportFixtures::path(QStringLiteral("csv/reordered-lf.csv")),
                            ImportFixtures::path(QStringLiteral("mremoteng/protected.xml"))};
    QCOMPARE(ComputerTransfer::ImportPaths(nullptr, files), 2);
    QCOMPARE(storedComputers(),
             (QStringList{"B | host-b.example | 3399 | ub | -", "locked | 10.3.0.1 | 3389 | u | -"}));
    // The summary's lines come in a fixed order: imported, skipped, without password, then the
    // master-key note.
    QCOMPARE(boxes.lastText(), QStringLiteral("已导入 2 台计算机。\n跳过 1 台（重复或未勾选）。\n"
                                              "导入的计算机中有 2 台没有密码，连接时需要输入。\n"
                                              "mRemoteNG 文件设置了主密码，其中的密码没有导入。"));
}

void TestComputerTransfer::nothingToImport()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    QCOMPARE(ComputerTransfer::ImportPaths(
                 nullptr, {ImportFixtures::path(QStringLiteral("remmina/vnc.remmina")),
                           ImportFixtures::path(QStringLiteral("remmina/no-server.remmina"))}),
             0);
    // When no entry is importable the preview is never shown, and the message counts each kind of
    // skipped connection.
    QCOMPARE(preview.asked, 0);
    QCOMPARE(boxes.lastText(),
             QStringLiteral("没有找到可导入的远程桌面计算机。\n"
                            "跳过其他协议（VNC、SSH 等）的连接 1 个。\n跳过没有地址的连接 1 个。"));
}

void TestComputerTransfer::masterKeyAskedInTheWindow()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    QWidget owner;
    // A wrong key is said and asked again; the right one opens the list and its passwords.
    {
        KeyAnswers keys({QStringLiteral("guess"), QStringLiteral("Zelvane主密码")});
        QCOMPARE(ComputerTransfer::ImportPaths(
                     &owner, {ImportFixtures::path(QStringLiteral("mremoteng/whole-master.xml"))}),
                 1);
        // Both questions carry the same title; only the second, after the wrong key, says the key
        // was wrong and names the file.
        QCOMPARE(keys.titles, QStringList(2, QStringLiteral("mRemoteNG 主密码")));
        QVERIFY2(!keys.prompts.at(0).contains(QStringLiteral("不对")), qPrintable(keys.prompts.at(0)));
        QVERIFY2(keys.prompts.at(1).startsWith(QStringLiteral("主密码不对")), qPrintable(keys.prompts.at(1)));
        QVERIFY(keys.prompts.at(1).contains(QStringLiteral("whole-master.xml")));
    }
    QCOMPARE(storedComputers(), QStringList{"whole-m | 10.6.1.1 | 3389 | wm | pw"});

    // Cancel skips that file; the rest imports and the preview says which file stayed out.
    KeyAnswers keys({QStringLiteral("<cancel>")});
    QCOMPARE(ComputerTransfer::ImportPaths(
                 &owner, {ImportFixtures::path(QStringLiteral("mremoteng/list-2.5-master.xml")),
                          ImportFixtures::path(QStringLiteral("mremoteng/whole-default.xml"))}),
             2);
    // Only the protected list asks; the other file opens without a question, and its two computers
    // are imported.
    QCOMPARE(keys.prompts.size(), 1);
    const QString remarks = preview.remarks.join(QLatin1Char('\n'));
    QVERIFY2(remarks.contains(QStringLiteral("list-2.5-master.xml")) &&
                 remarks.contains(QStringLiteral("主密码")),
             qPrintable(remarks));
    // The gateway remark comes first, before the remark about the file left out.
    QVERIFY2(remarks.startsWith(QStringLiteral("1 台计算机的 RD 网关设置未导入。")), qPrintable(remarks));
}

void TestComputerTransfer::windowAnswersWhileReading()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    QWidget owner;
    // A read long enough to be seen: while it runs, the window's thread keeps handling events, so
    // a timer of its own fires before the preview comes up.
    QTemporaryDir dir;
    QByteArray csv = "地址,名称\n";
    for (int i = 0; i < 20000; ++i)
        csv += "10.30." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250) + ",n" +
               QByteArray::number(i) + '\n';
    QVERIFY(ImportFixtures::write(dir.filePath(QStringLiteral("big.csv")), csv));
    int ticks = 0;
    int ticksAtPreview = -1;
    QTimer ticker;
    // A zero-interval timer ticks on every pass of the window thread's event loop; the preview
    // hook records the count at the moment the preview appears.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    // Declining keeps the 20000 rows out of the database, since only the read is under test.
    preview.accept = false;
    preview.change = [&](QVector<bool>*) { ticksAtPreview = ticks; };
    QCOMPARE(ComputerTransfer::ImportPaths(&owner, {dir.path()}), 0);
    QCOMPARE(preview.entries.size(), 20000);
    // Read on the window's thread, the timer would get a turn only between files: once here.
    QVERIFY2(ticksAtPreview > 10, qPrintable(QString::number(ticksAtPreview)));
}

void TestComputerTransfer::readingShowsProgressAndCancels()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    PreviewAnswer preview;
    QWidget owner;
    // Seconds of key derivation: the dialog names the file, its bar moves over the entries, and
    // 取消 stops the read with nothing stored and nothing more asked.
    QTemporaryDir dir;
    QVERIFY(ImportFixtures::write(dir.filePath(QStringLiteral("confCons.xml")),
                                  ImportFixtures::mremotengList(600, 10000)));
    QString label;
    int value = -1;
    QTimer watch;
    // Every 5 ms looks for the reading dialog under owner; once its value is above 0 it records
    // the label and value and presses cancel. The label check makes that happen only once.
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = owner.findChild<QProgressDialog*>(QStringLiteral("dlgReading"));
        if (dialog == nullptr || dialog->value() <= 0 || !label.isEmpty())
            return;
        label = dialog->labelText();
        value = dialog->value();
        QCOMPARE(dialog->findChild<QPushButton*>()->text(), QStringLiteral("取消"));
        dialog->findChild<QPushButton*>()->click();
    });
    watch.start();
    QCOMPARE(ComputerTransfer::ImportPaths(&owner, {dir.path()}), 0);
    QCOMPARE(label, QStringLiteral("正在读取 confCons.xml …"));
    // Cancel came mid-read, so the bar stood strictly between 0 and 100, and no preview, message
    // box or row follows.
    QVERIFY2(value > 0 && value < 100, qPrintable(QString::number(value)));
    QCOMPARE(preview.asked, 0);
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(storedComputers().isEmpty());
}

void TestComputerTransfer::exportCsv()
{
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    ComputerRecord r;
    r.cname = QStringLiteral("first");
    r.ipaddress = QStringLiteral("10.0.0.1");
    // r is reused, so the second computer also carries this password; first keeps the record's
    // unset port, which exports as 3389.
    r.loginpwd = QStringLiteral("never-exported");
    const int first = ComputerRecord::InsertCompute(dm.qryTemp1, r);
    r.cname = QStringLiteral("second");
    r.ipaddress = QStringLiteral("10.0.0.2");
    r.ipport = 3390;
    const int second = ComputerRecord::InsertCompute(dm.qryTemp1, r);
    // The inner call makes 上海 at the top level (parent 0), and the outer one makes 财务部 under it.
    const int finance = dm.CreateGroup(QStringLiteral("财务部"), dm.CreateGroup(QStringLiteral("上海"), 0));
    dm.SetGroupAccount(finance, QStringLiteral("fin\\admin"), QStringLiteral("group-secret"));
    dm.MoveComputersToGroup({first}, finance);

    // By id, in the order given (a filtered list's order); an id not stored is left out. Each
    // computer with its group's path, never the group's account or password.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.csv"));
    // Export follows the given order, second before first, and leaves out 999 because it is not
    // stored.
    QVERIFY(ComputerTransfer::ExportCsv(nullptr, file, QList<int>{second, 999, first}));
    // The file begins with a UTF-8 BOM, uses CRLF line ends, leaves account and memo empty, and
    // gives only first a group path; neither password nor the group's account is written.
    QCOMPARE(TestSupport::readFile(file),
             QByteArray("\xEF\xBB\xBF名称,地址,端口,账号,备注,分组\r\n"
                        "second,10.0.0.2,3390,,,\r\nfirst,10.0.0.1,3389,,,上海/财务部\r\n"));
    QCOMPARE(boxes.requests.size(), 1);
    QCOMPARE(boxes.requests.first().caption, QStringLiteral("导出"));
    QVERIFY(boxes.lastText().contains(QStringLiteral("已将 2 台计算机导出")));

    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/export.csv"));
    // A missing folder makes the export fail and shows an error box naming the native path.
    QVERIFY(!ComputerTransfer::ExportCsv(nullptr, nowhere, QList<int>{first}));
    QCOMPARE(boxes.requests.last().icon, MessageBox::Icon::Error);
    QVERIFY(boxes.lastText().contains(QDir::toNativeSeparators(nowhere)));
}

QTEST_MAIN(TestComputerTransfer)
#include "TestComputerTransfer.moc"
