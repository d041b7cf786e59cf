// The main window: its design, the list, the status text, the commands with their warnings, the
// busy flag, the connect menu and the editor runs, against a real database in a private folder
// and a stand-in Remote Desktop client that logs how it was started.
#include "TestSupport.h"

#include "advert/AdvertFetcher.h"
#include "core/AppEvents.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"
#include "ui/AdBanner.h"
#include "ui/ComputerDragDrop.h"
#include "ui/ComputerListModel.h"
#include "ui/ComputerTreeModel.h"
#include "ui/CredentialsDialog.h"
#include "ui/EditCompute_Unit.h"
#include "ui/GroupChooser.h"
#include "ui/ImportPreviewDialog.h"
#include "ui/Main_Unit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <memory>

namespace
{
// A copy of a resource is read-only, which Windows will not delete: the program's own files are
// not.
bool copyWritable(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite an existing file and fails in that case, so this returns
    // false. The permission step runs only after a successful copy.
    return QFile::copy(from, to) &&
           QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Drives the modal editor: once one is open, hands it to `drive`, which ends it.
class EditorDriver
{
public:
    // Modal editors run their own event loop, so a 5 ms timer keeps firing while the click that
    // opened the editor is still blocked in exec. The callback hands the editor to the test from
    // inside that loop.
    explicit EditorDriver(std::function<void(TfrmEditCompute*)> drive) : m_drive(std::move(drive))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The active modal widget may be a message box or not yet set. Anything that is not an
            // editor, or one not yet shown, is skipped and polled again.
            auto* editor = qobject_cast<TfrmEditCompute*>(QApplication::activeModalWidget());
            if (editor == nullptr || !editor->isVisible())
                return;
            // The timer stops before the drive runs, so one driver handles exactly one editor. A
            // later editor needs rearm().
            m_timer.stop();
            editIds.append(editor->EditID);
            m_drive(editor);
        });
        m_timer.start(5);
    }
    void rearm() { m_timer.start(5); }

    // The EditID of each editor handled. New records show as -1, as the tests compare.
    QList<int> editIds; // one per editor that opened

private:
    std::function<void(TfrmEditCompute*)> m_drive;
    QTimer m_timer;
};

// Separators appear as "-" so that a whole menu layout, with its separators, can be compared as
// one list.
QStringList menuTexts(QMenu* m)
{
    QStringList t;
    for (QAction* a : m->actions())
        t << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
}

// Answers the next text prompt with a text, or cancels it.
class InputDriver
{
public:
    // Uses the same polling as EditorDriver, for the next text prompt. It sets the text first, so
    // that a rejected dialog also shows that the typed text was discarded.
    InputDriver(const QString& text, bool accept)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, text, accept] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            // The timer stops before accept or reject end the dialog, so no later prompt is
            // answered by the same driver.
            m_timer.stop();
            // Lets a test tell a prompt that was answered from a prompt that never appeared.
            asked = true;
            dialog->setTextValue(text);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        m_timer.start(5);
    }
    bool asked = false;

private:
    QTimer m_timer;
};

// Used as the drive when a test only needs to know that an editor opened and for which record.
void cancelEditor(TfrmEditCompute* editor)
{
    editor->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
}

// Builds a size entry whose tag is "w,h". For example sized(1280, 1024) has the tag "1280,1024",
// which command("menu 1280,1024") matches.
DisplayChoice sized(int w, int h)
{
    return {QStringLiteral("以【%1x%2】分辨率连接").arg(w).arg(h), QStringLiteral("%1,%2").arg(w).arg(h)};
}

// The exact warning and question texts the window shows, compared with the recorded message boxes.
const QString kNoRowConnect = QStringLiteral("请从列表中选择要连接的远程计算机信息.");
const QString kNoRowMenu = QStringLiteral("请选择要连接的远程计算机.");
const QString kNoRowEdit = QStringLiteral("请从列表中选择需要修改的计算机信息.");
const QString kNoRowRemove = QStringLiteral("请从列表中选择要移除的远程计算机信息.");
const QString kConfirmRemove = QStringLiteral("是否移除当前所选远程计算机信息，移除后将不可恢复？");

} // namespace

// init gives each test a fresh private folder, a message recorder, a client script and a window
// with its data module. cleanup releases them in reverse order.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void design();
    void listEmptyUntilLoadList();
    void rowsShowRecords();
    void statusText_data();
    void statusText();
    void reloadClearsSelectionOnly();
    void loadErrorShowsErrorBox();
    void longListLoadsInBatches();
    void findBarFiltersAndConnects();
    void findBarKeepsFilterAfterSaveAndRemove();
    void findCountFollowsArrivingRows();
    void toolsImportAndExport();
    void newGroupFromToolsMenu_data();
    void newGroupFromToolsMenu();
    void statusNamesSharedAccountGroup();
    void groupsShowAsTree();
    void treeFollowsFindSortAndRemove();
    void groupRowCommands();
    void moveToGroup();
    void lockHidesGroups();
    void longListOpensWithItsGroups();
    void severalAtOnce();
    void connectingManyAsksFirst();
    void dragRowsOntoGroups();
    void findMatchesGroupNames();
    void droppedFilesAreImported();

    void warningsWithoutSelection_data();
    void warningsWithoutSelection();
    void connectReachesClient_data();
    void connectReachesClient();
    void missingLoginIsAskedFor_data();
    void missingLoginIsAskedFor();
    void noClientShowsError();
    void blockedWorkFolderStartsNothing();
    void clientFailureIsExplained_data();
    void clientFailureIsExplained();
    void connectErrorReenablesButton_data();
    void connectErrorReenablesButton();
    void busyFlagTurnsRequestsAway();
    void accelerators_data();
    void accelerators();
    void enterOnFocusedButton();

    void remove_data();
    void remove();
    void removeErrorKeepsRow();
    void cutOffCellsShowTheirText();

    void editAndNew();
    void newSaveReloadsList();

    void connectMenuEntries();
    void rightClickOpensMenu();
    void deleteAndF2_data();
    void deleteAndF2();
    void resizableWindowKeepsItsSize();
    void draggedColumnWidthsAreKept();
    void fileDialogsStartWhereTheLastEnded();
    void headerClickSortsTheViewOnly();
    void findBarAfterFocusMovedAway();
    void quickConnectStoresNothing();
    void onlineMarksFromTheRdpPort();
    void showAd_data();
    void showAd();

private:
    // Sends a command the way the user gives it.
    void command(const QString& how);
    // Writes a record straight to the database with the account "admin" and the password "secret".
    // The list shows it only after a reload.
    int add(const QString& name, const QString& address, int port, const QString& memo = QString(),
            int fullscreen = 2, int width = 1920, int height = 1080);
    // Loads the list again from the database, as the window does itself after a change.
    void reload() { m_window->LoadComputeList(); }
    QTreeView* list() const { return m_window->findChild<QTreeView*>(QStringLiteral("lvCompute")); }
    int listCount() const { return list()->model()->rowCount(); }
    QModelIndex listRow(int row, int column = 0) const { return list()->model()->index(row, column); }
    QString cell(int row, int column) const { return listRow(row, column).data().toString(); }
    int selectedCount() const { return list()->selectionModel()->selectedRows().size(); }
    // Looks a button up by its object name.
    QPushButton* button(const char* name) const
    {
        return m_window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // The connect menu, which holds one action per display choice.
    QMenu* menu() const { return m_window->findChild<QMenu*>(QStringLiteral("pmConnect")); }
    void select(int row) { list()->setCurrentIndex(listRow(row)); }
    // A row of the tree by its path of rows from the top.
    QModelIndex treeRow(std::initializer_list<int> path, int column = 0) const
    {
        QModelIndex index;
        for (const int row : path)
            index = list()->model()->index(row, 0, index);
        return index.siblingAtColumn(column);
    }
    // The names of the rows under parent, in order.
    QStringList names(const QModelIndex& parent = QModelIndex()) const
    {
        QStringList out;
        for (int row = 0; row < list()->model()->rowCount(parent); ++row)
            out << list()->model()->index(row, 0, parent).data().toString();
        return out;
    }
    // Counts stored rows, whatever the list shows or filters.
    int rowCount();
    ComputerTreeModel* tree() const { return m_window->findChild<ComputerTreeModel*>(); }
    // The row showing a computer, wherever it stands.
    QModelIndex computerRow(int id) const
    {
        auto* flat = m_window->findChild<ComputerListModel*>(QString(), Qt::FindDirectChildrenOnly);
        return tree()->IndexOfListRow(flat->RowOf(id));
    }
    // The command lines the stand-in client was started with, one per start.
    QStringList clientRuns() const;
    void createWindow();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<TfrmMain> m_window;
    std::unique_ptr<TDM> m_dm;
    QString m_clientLog;
};

// Keeps the ad fetch on the local machine for every test in the case.
void TestMainWindow::initTestCase()
{
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
}

void TestMainWindow::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_boxes = std::make_unique<MessageRecorder>();

#ifdef Q_OS_WIN
    // The stand-in mstsc.exe in the test prefix's system32 (tests/win/qt-tests.sh) appends each
    // start's arguments to runs.txt in this folder.
    const QString out = m_env->root() + QStringLiteral("mstsc");
    QVERIFY(QDir().mkpath(out));
    qputenv("ZELVANE_FAKE_MSTSC_OUT", QDir::toNativeSeparators(out).toLocal8Bit());
    m_clientLog = out + QStringLiteral("/runs.txt");
#endif
    const QString bin = m_env->root() + QStringLiteral("bin/");
    QVERIFY(QDir().mkpath(bin));
#ifndef Q_OS_WIN
    // On other systems the script below writes the log itself, into the private folder.
    m_clientLog = m_env->root() + QStringLiteral("client.log");
#endif
    QFile client(bin + QStringLiteral("rdp-client"));
    QVERIFY(client.open(QIODevice::WriteOnly));
    // The script reads and discards its standard input, so a password written to it never blocks.
    // It appends its arguments as one line to the log, prints a connect error line, and exits with
    // the code from the exit variable, 0 by default.
    client.write("#!/bin/sh\ncat > /dev/null\nprintf '%s\\n' \"$*\" >> \"$ZELVANE_UI_CLIENT_LOG\"\n"
                 "echo '[ERROR][com.freerdp.core] - ERRCONNECT_CONNECT_FAILED [0x00020006]' >&2\n"
                 "exit ${ZELVANE_UI_CLIENT_EXIT:-0}\n");
    client.close();
    QVERIFY(client.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The client is found through these variables. cleanup unsets them, so no test reaches a
    // client set up by another test.
    qputenv("ZELVANE_RDP_CLIENT", client.fileName().toUtf8());
    qputenv("ZELVANE_UI_CLIENT_LOG", m_clientLog.toUtf8());

    createWindow();
}

// The data module is released before the window it was given, and a new pair replaces the old.
// Tests call this again to check what survives a restart.
void TestMainWindow::createWindow()
{
    m_dm.reset();
    m_window.reset();
    m_window = std::make_unique<TfrmMain>();
    m_dm = std::make_unique<TDM>(m_window.get());
    QVERIFY(m_dm->PubConn.IsOpen());
    // Three sizes and full screen, tagged "*". The "menu" commands and the expected client
    // arguments depend on these tags.
    m_window->SetDisplayChoices({sized(1024, 768),
                                 sized(1280, 1024),
                                 sized(1440, 900),
                                 {QStringLiteral("以【全屏】连接"), QStringLiteral("*")}});
    m_window->show();
    // Key clicks reach the window only once it is active.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

// The variables are unset and the folder is removed last, after everything that used it is gone.
void TestMainWindow::cleanup()
{
    m_dm.reset();
    m_window.reset();
    qunsetenv("ZELVANE_RDP_CLIENT");
    qunsetenv("ZELVANE_UI_CLIENT_LOG");
    m_boxes.reset();
    m_env.reset();
}

int TestMainWindow::add(const QString& name, const QString& address, int port, const QString& memo,
                        int fullscreen, int width, int height)
{
    ComputerRecord r;
    r.cname = name;
    r.ipaddress = address;
    r.ipport = port;
    r.account = QStringLiteral("admin");
    r.loginpwd = QStringLiteral("secret");
    r.fullscreen = fullscreen;
    r.screenwidth = width;
    r.screenheight = height;
    r.memo = memo;
    return ComputerRecord::InsertCompute(m_dm->qryTemp1, r);
}

// Counts the records themselves, so that what is stored can be compared with what the list shows.
int TestMainWindow::rowCount()
{
    DbQuery q(m_dm->PubConn);
    q.SetSQL(QStringLiteral("select count(*) from compute"));
    q.Open();
    return static_cast<int>(q.FieldAsInteger(0));
}

// One line per start. Empty parts are skipped, which drops the empty piece after the final
// newline.
QStringList TestMainWindow::clientRuns() const
{
    const QString text = QString::fromUtf8(TestSupport::readFile(m_clientLog));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Triggers the same command by a button, a key, a double-click or a menu entry. An unknown name
// fails the test rather than doing nothing.
void TestMainWindow::command(const QString& how)
{
    QWidget* viewport = list()->viewport();
    if (how == QLatin1String("button")) {
        button("btnConnect")->click();
    } else if (how == QLatin1String("enter")) {
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Return);
    } else if (how == QLatin1String("double-click")) {
        // Without a current row the double-click lands near the bottom of the viewport, below the
        // rows, as a user clicking beside them would.
        const QModelIndex row = list()->currentIndex();
        const QPoint at =
            row.isValid() ? list()->visualRect(row).center() : QPoint(60, viewport->height() - 10);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else if (how.startsWith(QLatin1String("menu "))) {
        const QString tag = how.mid(5);
        for (QAction* entry : menu()->actions()) {
            if (entry->data().toString() == tag)
                entry->trigger();
        }
    } else if (how == QLatin1String("edit")) {
        button("btnEdit")->click();
    } else if (how == QLatin1String("remove")) {
        button("btnRemove")->click();
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown command ") + how));
    }
}

// Minimum and maximum size are equal, so the window keeps its designed size unless made resizable.
void TestMainWindow::design()
{
    QCOMPARE(m_window->size(), QSize(484, 379));
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(m_window->windowTitle().startsWith(QStringLiteral("Zelvane V")));

    auto* banner = m_window->findChild<AdBanner*>(QStringLiteral("imgAD"));
    QVERIFY(banner);
    QCOMPARE(banner->parentWidget()->objectName(), QStringLiteral("Panel1"));
    QCOMPARE(banner->geometry(), QRect(0, 0, 484, 80));
    // The built-in picture is loaded at creation, before any ad arrives.
    QVERIFY(banner->movie()); // the built-in picture, shown at creation
    QCOMPARE(banner->Link(), AdBanner::HomeUrl());

    QCOMPARE(m_window->findChild<QGroupBox*>(QStringLiteral("GroupBox1"))->title(),
             QStringLiteral("远程计算机："));
    QCOMPARE(m_window->findChild<QStatusBar*>(QStringLiteral("sbMain"))->height(), 19);
    QCOMPARE(list()->size(), QSize(373, 263));
    // Every button sits at x 6 and is 99 x 29. Only the top differs: 0, 160, 195 and 230.
    const struct {
        const char* name;
        int top;
        const char* text;
    } buttons[] = {{"btnConnect", 0, "连接(&C)"},
                   {"btnNew", 160, "新建(&N)"},
                   {"btnEdit", 195, "修改(&E)"},
                   {"btnRemove", 230, "移除(&R)"}};
    for (const auto& b : buttons) {
        QCOMPARE(button(b.name)->geometry(), QRect(6, b.top, 99, 29));
        QCOMPARE(button(b.name)->text(), QString::fromUtf8(b.text));
    }

    QHeaderView* header = list()->header();
    QCOMPARE(list()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("计算机"));
    QCOMPARE(list()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("IP地址(端口)"));
    QCOMPARE(list()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("登录账号"));
    QCOMPARE(header->sectionSize(0), 100);
    QCOMPARE(header->sectionSize(1), 140);
    QCOMPARE(header->sectionSize(2), 100);
    // A click sorts the view only; the view's own sorting (which would reorder at every load) is off.
    QVERIFY(!list()->isSortingEnabled());
    QVERIFY(!header->isSortIndicatorShown());
    // Several computers may be selected; with one, everything is as before.
    QCOMPARE(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list()->editTriggers(), QAbstractItemView::NoEditTriggers);

    // A header click sorts the view; the third gives the rows their own order back.
    add(QStringLiteral("b"), QStringLiteral("10.0.0.2"), 3389);
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, header->height() / 2));
    QCOMPARE(cell(0, 0), QStringLiteral("a"));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, header->height() / 2));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, header->height() / 2));
    QCOMPARE(cell(0, 0), QStringLiteral("b"));

    // Tab order: the button column, then the list.
    const QStringList order = {"btnConnect", "btnNew", "btnEdit", "btnRemove", "lvCompute"};
    QWidget* w = button("btnConnect");
    for (int i = 1; i < order.size(); ++i) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty());
        QCOMPARE(w->objectName(), order.at(i));
    }
}

// The window is replaced without createWindow so that its load event is still waiting. The list
// stays empty until that posted event is delivered.
void TestMainWindow::listEmptyUntilLoadList()
{
    add(QStringLiteral("pc"), QStringLiteral("10.0.0.1"), 3389);
    m_dm.reset();
    m_window = std::make_unique<TfrmMain>();
    m_dm = std::make_unique<TDM>(m_window.get());
    QCOMPARE(listCount(), 0);
    QCoreApplication::sendPostedEvents(m_window.get());
    QCOMPARE(listCount(), 1);
}

void TestMainWindow::rowsShowRecords()
{
    const int first =
        add(QStringLiteral("office"), QStringLiteral("192.168.1.20"), 3389, QStringLiteral("note"));
    const int second = add(QStringLiteral("nas"), QStringLiteral("10.0.0.5"), 3390);
    // Inserted by SQL so that the account and the memo are null, which add() never writes.
    m_dm->PubConn.ExecSQL(
        QStringLiteral(
            "insert into compute(cname,ipaddress,ipport,account,memo) values('bare','%1',13389,null,null)")
            .arg(QStringLiteral("fe80::1")));
    reload();

    QCOMPARE(listCount(), 3);
    const QStringList expected[] = {{"office", "192.168.1.20", "admin"},
                                    {"nas", "10.0.0.5:3390", "admin"},
                                    {"bare", "fe80::1:13389", ""}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(QStringList({cell(i, 0), cell(i, 1), cell(i, 2)}), expected[i]);
        // Column 0 of each row carries a 16 x 16 icon, while the address column has none.
        const QIcon icon = listRow(i).data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(16, 16).size(), QSize(16, 16));
        QVERIFY(listRow(i, 1).data(Qt::DecorationRole).isNull());
    }
    QCOMPARE(TfrmMain::RowId(listRow(0)), first);
    QCOMPARE(TfrmMain::RowId(listRow(1)), second);
    QCOMPARE(TfrmMain::RowMemo(listRow(0)), QStringLiteral("note"));
    QCOMPARE(TfrmMain::RowMemo(listRow(2)), QString());
    // The address column never reads a "%" in the address as a place holder.
    QCOMPARE(ComputerListModel::AddressText(QStringLiteral("h%1"), 10), QStringLiteral("h%1:10"));
    QCOMPARE(selectedCount(), 0);
}

// A memo made only of spaces or control characters falls back to the computer's name. Any other
// memo, including the ideographic space, is shown as it stands.
void TestMainWindow::statusText_data()
{
    QTest::addColumn<bool>("nullMemo");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("shown");
    QTest::newRow("null memo") << true << QString() << "pc name";
    QTest::newRow("empty memo") << false << ""
                                << "pc name";
    QTest::newRow("spaces") << false << "   "
                            << "pc name";
    QTest::newRow("control characters") << false << "\t\r\n\x01"
                                        << "pc name";
    QTest::newRow("ideographic space is text")
        << false << QStringLiteral("\u3000") << QStringLiteral("\u3000");
    QTest::newRow("memo untrimmed") << false << " in the lab "
                                    << " in the lab ";
    QTest::newRow("memo with a line break") << false << "a\nb"
                                            << "a\nb";
    QTest::newRow("markup stays text") << false << "<b>x</b>"
                                       << "<b>x</b>";
}

void TestMainWindow::statusText()
{
    QFETCH(bool, nullMemo);
    QFETCH(QString, memo);
    QFETCH(QString, shown);
    add(QStringLiteral("other"), QStringLiteral("10.0.0.2"), 3389, QStringLiteral("other note"));
    // A null memo needs a direct insert, since add() always passes a string.
    if (nullMemo)
        m_dm->PubConn.ExecSQL(
            QStringLiteral("insert into compute(cname,ipaddress) values('pc name','10.0.0.1')"));
    else
        add(QStringLiteral("pc name"), QStringLiteral("10.0.0.1"), 3389, memo);
    reload();
    // Right after a reload nothing is selected, so nothing is named.
    QCOMPARE(m_window->StatusText(), QString());

    select(1);
    QCOMPARE(m_window->StatusText(), shown);
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("sbMainText"));
    QVERIFY(label);
    // Plain text keeps markup visible as characters. The label shows no line break even when
    // StatusText keeps one, as in the "a\nb" row.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!label->text().contains(QLatin1Char('\n')));

    select(0);
    QCOMPARE(m_window->StatusText(), QStringLiteral("other note"));
    list()->clearSelection();
    QCOMPARE(m_window->StatusText(), QString());
}

// A reload drops the selection but keeps every row.
void TestMainWindow::reloadClearsSelectionOnly()
{
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389, QStringLiteral("note a"));
    add(QStringLiteral("b"), QStringLiteral("10.0.0.2"), 3389);
    reload();
    select(0);
    QCOMPARE(m_window->StatusText(), QStringLiteral("note a"));
    reload();
    QVERIFY(selectedCount() == 0);
    // No row is selected, so none is named.
    QVERIFY(m_window->StatusText().isEmpty());
    QCOMPARE(listCount(), 2);
}

void TestMainWindow::loadErrorShowsErrorBox()
{
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    // With the table dropped, handling the load event fails. It must show one error box, leave the
    // list empty and clear the loading flag.
    m_dm->PubConn.ExecSQL(QStringLiteral("drop table compute"));
    QCoreApplication::postEvent(m_window.get(), new QEvent(WM_LOADLIST));
    QCoreApplication::sendPostedEvents(m_window.get());

    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().caption, QStringLiteral("Zelvane"));
    QCOMPARE(m_boxes->requests.first().icon, MessageBox::Icon::Error);
    QCOMPARE(listCount(), 0);
    QVERIFY(!m_window->ListLoading());
}

// Pairs of rows share a displayorder that falls as the id rises. For example ids 0 and 1 get 3000
// and ids 2998 and 2999 get 1501, so the id order and the order shown differ.
void TestMainWindow::longListLoadsInBatches()
{
    // More rows than the first screenful: the rest arrive from the event loop, in the list's order,
    // while the list can already be used.
    const int total = 3000;
    // One transaction makes the 3000 inserts a single write instead of 3000.
    m_dm->PubConn.ExecSQL(QStringLiteral("begin"));
    for (int i = 0; i < total; ++i) {
        // displayorder runs against the ids, so the order shown must come from the statement.
        m_dm->PubConn.ExecSQL(QStringLiteral("insert into compute(cname,ipaddress,displayorder) "
                                             "values('pc%1','10.0.%2.%3',%4)")
                                  .arg(i)
                                  .arg(i / 250)
                                  .arg(i % 250)
                                  .arg(total - i / 2));
    }
    m_dm->PubConn.ExecSQL(QStringLiteral("commit"));
    reload();
    // Right after the reload only the first batch is placed, so the count lies strictly between 0
    // and the total.
    QVERIFY(m_window->ListLoading());
    QVERIFY(listCount() > 0 && listCount() < total);
    // A row selected while loading must still be current at row 0 once every batch has arrived.
    select(0);
    const QString firstName = cell(0, 0);
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(listCount(), total);
    QCOMPARE(cell(0, 0), firstName);
    QCOMPARE(list()->currentIndex().row(), 0);

    // Every row's id is compared, in order, with the order the list statement returns.
    DbQuery q(m_dm->PubConn);
    ComputerRecord::ListCompute(q);
    for (int i = 0; i < total; ++i, q.Next())
        QCOMPARE(TfrmMain::RowId(listRow(i)), static_cast<int>(q.FieldAsInteger(0)));
    q.Close();

    // A reload while rows are still arriving starts over: no row twice.
    reload();
    reload();
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(listCount(), total);
    QCOMPARE(m_boxes->requests.size(), 0);
}

void TestMainWindow::findBarFiltersAndConnects()
{
    add(QStringLiteral("web-01"), QStringLiteral("10.0.0.1"), 3389);
    const int finance = add(QStringLiteral("财务部服务器"), QStringLiteral("10.0.5.3"), 3390);
    add(QStringLiteral("仓库"), QStringLiteral("10.0.0.3"), 3389, QStringLiteral("财务 backup"));
    add(QStringLiteral("db-01"), QStringLiteral("10.0.0.4"), 3389);
    reload();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto* find = m_window->findChild<QLineEdit*>(QStringLiteral("edtFind"));
    QVERIFY(find && find->isHidden());
    // The designed geometry and window size are kept, to check that the bar takes its room from
    // the list and that the window never grows.
    const QRect designed = list()->geometry();
    const QSize windowSize = m_window->size();

    // Typing in the list opens the bar under it with what was typed, and filters as it goes.
    list()->setFocus();
    QTest::keyClicks(list(), QStringLiteral("c"));
    QVERIFY(find->isVisible());
    QCOMPARE(find->text(), QStringLiteral("c"));
    QCOMPARE(find->parentWidget(), list()->parentWidget());
    // The bar sits directly under the list and together they fill the list's designed height.
    QCOMPARE(list()->height() + find->height(), designed.height());
    QCOMPARE(find->geometry().top(), list()->geometry().bottom() + 1);
    QCOMPARE(listCount(), 2); // 财务部服务器 and 仓库 (cangku)
    QCOMPARE(selectedCount(), 0);
    auto* count = find->findChild<QLabel*>(QStringLiteral("lblFindCount"));
    auto* none = list()->viewport()->findChild<QLabel*>(QStringLiteral("lblFindNone"));
    QVERIFY(count && none);
    QVERIFY(count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("2 台"));
    QVERIFY(none->isHidden());
    // "cwb" also reads 财务 backup (the note of 仓库) across the blank; "cwbf" only the server.
    QTest::keyClicks(find, QStringLiteral("wb"));
    QCOMPARE(listCount(), 2);
    QTest::keyClicks(find, QStringLiteral("f"));
    QCOMPARE(listCount(), 1);
    QCOMPARE(count->text(), QStringLiteral("1 台"));
    QVERIFY(find->rect().contains(count->geometry()));
    QCOMPARE(cell(0, 0), QStringLiteral("财务部服务器"));
    // The single match is selected: Enter connects it.
    QCOMPARE(selectedCount(), 1);
    QCOMPARE(m_window->StatusText(), QStringLiteral("财务部服务器"));
    QTest::keyClick(find, Qt::Key_Return);
    // Enter in the find field connects the single selected match. The logged arguments begin with
    // its connection file path.
    QTRY_COMPARE(clientRuns().size(), 1);
    QVERIFY2(clientRuns().first().startsWith(AppPaths::ConnectionFilePath(finance) + QStringLiteral(" ")),
             qPrintable(clientRuns().first()));
    QVERIFY(m_boxes->requests.isEmpty());

    // Several words; the selection moves from the find field with the arrow keys.
    find->setText(QStringLiteral("10.0 01"));
    QCOMPARE(listCount(), 2);
    // Down moves the list's current row, while the focus stays in the find field for more typing.
    QTest::keyClick(find, Qt::Key_Down);
    QCOMPARE(list()->currentIndex().row(), 0);
    QVERIFY(find->hasFocus());

    // Esc gives back the whole list and the designed layout; the window never changed size.
    QTest::keyClick(find, Qt::Key_Escape);
    QVERIFY(find->isHidden());
    QCOMPARE(listCount(), 4);
    QCOMPARE(list()->geometry(), designed);
    QCOMPARE(m_window->size(), windowSize);
    QVERIFY(list()->hasFocus());

    // Ctrl+F opens the bar empty; clearing it closes it again.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(find->isVisible());
    QVERIFY(find->text().isEmpty());
    QVERIFY(count->isHidden());
    QTest::keyClicks(find, QStringLiteral("zz-no-such"));
    QCOMPARE(listCount(), 0);
    QCOMPARE(count->text(), QStringLiteral("0 台"));
    QVERIFY(none->isVisible());
    QCOMPARE(none->text(), QStringLiteral("没有找到匹配的计算机"));
    QCOMPARE(list()->geometry().height() + find->height(), designed.height());
    // Clearing the text closes the bar and hides the no-match label.
    find->clear();
    QVERIFY(find->isHidden());
    QVERIFY(none->isHidden());
    QCOMPARE(listCount(), 4);
    QCOMPARE(list()->geometry(), designed);
}

void TestMainWindow::findBarKeepsFilterAfterSaveAndRemove()
{
    add(QStringLiteral("web-01"), QStringLiteral("10.0.0.1"), 3389);
    add(QStringLiteral("web-02"), QStringLiteral("10.0.0.2"), 3389, QStringLiteral("note two"));
    add(QStringLiteral("db-01"), QStringLiteral("10.0.0.3"), 3389);
    reload();
    m_window->OpenFind(QStringLiteral("web"));
    QCOMPARE(listCount(), 2);

    // A save reloads the list: the filter stays, and takes in the new computer when it matches.
    EditorDriver editors([](TfrmEditCompute* editor) {
        editor->findChild<QLineEdit*>(QStringLiteral("edtCName"))->setText(QStringLiteral("web-03"));
        editor->findChild<QLineEdit*>(QStringLiteral("edtIPAddress"))->setText(QStringLiteral("10.0.0.4"));
        editor->findChild<QLineEdit*>(QStringLiteral("edtIPPort"))->setText(QStringLiteral("3389"));
        editor->findChild<QLineEdit*>(QStringLiteral("edtLoginPWD"))->setText(QStringLiteral("pw"));
        editor->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
    });
    // Saving the new computer reloads the list. The filter "web" stays, so web-03 appears as the
    // third match.
    button("btnNew")->click();
    QCOMPARE(editors.editIds, QList<int>({-1}));
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(listCount(), 3);
    QCOMPARE(cell(2, 0), QStringLiteral("web-03"));

    // Remove acts on the selected match, and the others stay filtered.
    select(1);
    QCOMPARE(m_window->StatusText(), QStringLiteral("note two"));
    // This handler answers Yes and still records each box, in place of the recorder's own answer.
    MessageBox::SetHandler([&](const MessageBox::Request& r) {
        m_boxes->requests.append(r);
        return MessageBox::Result::Yes;
    });
    button("btnRemove")->click();
    // Only the selected match is removed. The count label follows, while the database keeps the
    // other three records.
    QCOMPARE(listCount(), 2);
    QCOMPARE(QStringList({cell(0, 0), cell(1, 0)}), QStringList({"web-01", "web-03"}));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("lblFindCount"))->text(), QStringLiteral("2 台"));
    QCOMPARE(rowCount(), 3);

    m_window->CloseFind();
    QCOMPARE(listCount(), 3);
    // With the filter gone the stored order is back, db-01 between the two web rows.
    QCOMPARE(QStringList({cell(0, 0), cell(1, 0), cell(2, 0)}), QStringList({"web-01", "db-01", "web-03"}));
}

void TestMainWindow::findCountFollowsArrivingRows()
{
    // The only match comes last of a long list: until it arrives the count says 0 and the list does
    // not yet claim that nothing matches.
    const int total = 3000;
    m_dm->PubConn.ExecSQL(QStringLiteral("begin"));
    for (int i = 0; i < total; ++i) {
        m_dm->PubConn.ExecSQL(QStringLiteral("insert into compute(cname,ipaddress,displayorder) "
                                             "values('pc%1','10.0.0.1',%1)")
                                  .arg(i));
    }
    m_dm->PubConn.ExecSQL(QStringLiteral("commit"));
    add(QStringLiteral("上海-财务部-DB01"), QStringLiteral("10.0.5.3"), 3389);
    // The match gets the highest displayorder so that it arrives in the last batch.
    m_dm->PubConn.ExecSQL(
        QStringLiteral("update compute set displayorder=%1 where cname like '上海%'").arg(total));
    reload();
    QTRY_VERIFY(!m_window->ListLoading());
    m_window->show();
    m_window->OpenFind(QStringLiteral("shcwb"));
    auto* count = m_window->findChild<QLabel*>(QStringLiteral("lblFindCount"));
    auto* none = m_window->findChild<QLabel*>(QStringLiteral("lblFindNone"));
    QCOMPARE(count->text(), QStringLiteral("1 台"));

    // During a reload the open find shows 0 and keeps the no-match label hidden, since a match may
    // still arrive.
    reload();
    QVERIFY(m_window->ListLoading());
    QCOMPARE(listCount(), 0);
    QCOMPARE(count->text(), QStringLiteral("0 台"));
    QVERIFY(none->isHidden());
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(listCount(), 1);
    QCOMPARE(count->text(), QStringLiteral("1 台"));
    QVERIFY(none->isHidden());
}

namespace
{
// Answers the import preview with the computers it proposes (duplicates left out).
class AcceptPreview
{
public:
    // Replaces the import preview. It chooses every entry not marked as a duplicate and answers as
    // if accepted. asked counts the previews, and the destructor removes the replacement.
    AcceptPreview()
    {
        ImportPreviewDialog::SetPromptForTesting([this](QWidget*, const QVector<ImportEntry>&,
                                                        const QVector<bool>& duplicate, const QStringList&,
                                                        QVector<bool>* chosen) {
            ++asked;
            chosen->clear();
            for (bool d : duplicate)
                chosen->append(!d);
            return true;
        });
    }
    ~AcceptPreview() { ImportPreviewDialog::SetPromptForTesting({}); }
    int asked = 0;
};

// An .rdp file as saved by the Remote Desktop client: UTF-16 LE with a byte-order mark, CR LF.
QString writeRdpFile(const QString& folder, const QString& name, const QString& address)
{
    // The text is laid out as the client's file: CR LF line ends, the address in "full address"
    // and an account with a backslash.
    const QString text = QStringLiteral("screen mode id:i:1\r\ndesktopwidth:i:1280\r\ndesktopheight:i:800\r\n"
                                        "full address:s:%1\r\nusername:s:CORP\\ops\r\n")
                             .arg(address);
    // The byte-order mark comes first. Then each UTF-16 code unit is copied as two bytes, hence
    // size() * 2.
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString path = folder + name + QStringLiteral(".rdp");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    // The path is returned even if the file could not be opened. A test then meets a missing file
    // rather than a crash here.
    return path;
}
} // namespace

void TestMainWindow::toolsImportAndExport()
{
    add(QStringLiteral("web-01"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    auto* tools = button("btnTools");
    QVERIFY(tools);
    QCOMPARE(tools->text(), QStringLiteral("工具(&T)"));
    QCOMPARE(tools->parentWidget(), button("btnNew")->parentWidget());
    QVERIFY(!tools->geometry().intersects(button("btnConnect")->geometry()));
    QVERIFY(!tools->geometry().intersects(button("btnNew")->geometry()));
    QMenu* menu = tools->menu();
    QVERIFY(menu);
    QStringList entries;
    // The menu sets the visibility of its entries when about to show, so the signal is sent before
    // they are read.
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->isVisible())
            entries << a->text();
    }
    // The master password's entries follow, for a list without one.
    QCOMPARE(entries,
             QStringList({"导入文件…", "导入文件夹…", "导出…", "新建分组…", "团队列表…", "团队回收站…",
                          "允许调整窗口大小", "检测在线状态", "设置主密码…", "立即锁定"}));

    const QString folder = m_env->root() + QStringLiteral("import/");
    QVERIFY(QDir().mkpath(folder));
    const QString rdp = writeRdpFile(folder, QStringLiteral("web-02"), QStringLiteral("10.0.0.2:3390"));
    QString exportPath = m_env->root() + QStringLiteral("out.csv");
    QList<TfrmMain::FileChoice> asked;
    // Answers each kind of file choice with a fixed path and records the order of the kinds asked.
    // QCOMPARE sits in a void lambda because it returns from the function it is in, and this one
    // must return a list.
    TfrmMain::SetFileChooserForTesting([&](QWidget* owner, TfrmMain::FileChoice choice) {
        asked << choice;
        [&] { QCOMPARE(owner, m_window.get()); }();
        if (choice == TfrmMain::FileChoice::ImportFiles)
            return QStringList{rdp};
        if (choice == TfrmMain::FileChoice::ImportFolder)
            return QStringList{folder};
        return QStringList{exportPath};
    });
    AcceptPreview preview;

    // Import: the list shows the new computer at once; the same folder again adds nothing.
    menu->findChild<QAction*>(QStringLiteral("actImportFiles"))->trigger();
    QCOMPARE(preview.asked, 1);
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(listCount(), 2);
    QCOMPARE(QStringList({cell(1, 0), cell(1, 1), cell(1, 2)}),
             QStringList({"web-02", "10.0.0.2:3390", "CORP\\ops"}));
    // The folder holds the file just imported. Its computer is a duplicate that the preview leaves
    // unchosen, so the count stays at 2.
    menu->findChild<QAction*>(QStringLiteral("actImportFolder"))->trigger();
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(rowCount(), 2);

    // Export writes what the list shows: with a find text, only the matches.
    m_window->OpenFind(QStringLiteral("web-02"));
    menu->findChild<QAction*>(QStringLiteral("actExport"))->trigger();
    QCOMPARE(asked, QList<TfrmMain::FileChoice>({TfrmMain::FileChoice::ImportFiles,
                                                 TfrmMain::FileChoice::ImportFolder,
                                                 TfrmMain::FileChoice::ExportCsv}));
    const QString csv = QString::fromUtf8(TestSupport::readFile(exportPath));
    QVERIFY2(csv.contains(QStringLiteral("web-02,10.0.0.2,3390,CORP\\ops")), qPrintable(csv));
    QVERIFY(!csv.contains(QStringLiteral("web-01")));
    QVERIFY(!csv.contains(QStringLiteral("secret")));
    TfrmMain::SetFileChooserForTesting({});
}

// A typed name is trimmed. A blank name or one with a "/" is refused with an error box, and a
// cancelled prompt makes nothing.
void TestMainWindow::newGroupFromToolsMenu_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // "": no group made
    QTest::addColumn<bool>("refused");
    QTest::newRow("name") << true << QStringLiteral(" 财务部 ") << QStringLiteral("财务部") << false;
    QTest::newRow("cancelled") << false << QStringLiteral("财务部") << QString() << false;
    QTest::newRow("blank") << true << QStringLiteral("   ") << QString() << true;
    QTest::newRow("path separator") << true << QStringLiteral("上海/财务部") << QString() << true;
}

void TestMainWindow::newGroupFromToolsMenu()
{
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    add(QStringLiteral("web-01"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    // A computer row in the flat list is current, so the new group goes to the top level, parent
    // 0.
    select(0);
    QAction* action = m_window->findChild<QAction*>(QStringLiteral("actNewGroup"));
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("新建分组…"));

    InputDriver driver(typed, accept);
    action->trigger();
    QVERIFY(driver.asked);

    const QVector<ComputerGroup> groups = m_dm->ReadGroups();
    QCOMPARE(groups.size(), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty()) {
        QCOMPARE(groups.first().gname, stored);
        QCOMPARE(groups.first().parentid, 0);
    }
    QCOMPARE(m_boxes->requests.size(), refused ? 1 : 0);
    if (refused)
        QCOMPARE(m_boxes->requests.first().icon, MessageBox::Icon::Error);
    QCOMPARE(rowCount(), 1);
}

void TestMainWindow::statusNamesSharedAccountGroup()
{
    // The group's account reaches only the member whose own account is blank.
    const int own =
        add(QStringLiteral("own"), QStringLiteral("10.0.0.1"), 3389, QStringLiteral("has its own"));
    const int borrows = add(QStringLiteral("borrows"), QStringLiteral("10.0.0.2"), 3389);
    // Only "borrows" loses its own login, so only it can fall back to a group's account.
    m_dm->PubConn.ExecSQL(QStringLiteral("update compute set account='',loginpwd='' where cname='borrows'"));
    const int parent = m_dm->CreateGroup(QStringLiteral("上海"), 0);
    const int child = m_dm->CreateGroup(QStringLiteral("财务部"), parent);
    m_dm->SetGroupAccount(parent, QStringLiteral("shared"), QStringLiteral("pw"));
    m_dm->MoveComputersToGroup({own, borrows}, child);
    reload();

    // The path runs from the top group, to its child group, to the first computer in it.
    const QModelIndex ownRow = treeRow({0, 0, 0});
    const QModelIndex borrowsRow = treeRow({0, 0, 1});
    list()->setCurrentIndex(ownRow);
    QCOMPARE(m_window->StatusText(), QStringLiteral("has its own"));
    list()->setCurrentIndex(borrowsRow);
    // The status names the ancestor group whose account is used, without the password.
    QCOMPARE(m_window->StatusText(), QStringLiteral("borrows  使用分组“上海”的账号"));
    auto* label = m_window->findChild<QLabel*>(QStringLiteral("sbMainText"));
    QCOMPARE(label->text(), m_window->StatusText());
    QVERIFY(!label->text().contains(QStringLiteral("pw")));

    // A group row is no computer: the status names nothing.
    list()->setCurrentIndex(treeRow({0}));
    QCOMPARE(m_window->StatusText(), QString());

    // With the group's account cleared there is nothing to borrow, and the status shows the name
    // alone.
    m_dm->SetGroupAccount(parent, QString(), QString());
    list()->setCurrentIndex(borrowsRow);
    QCOMPARE(m_window->StatusText(), QStringLiteral("borrows"));
}

void TestMainWindow::groupsShowAsTree()
{
    const int a = add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    const int b = add(QStringLiteral("b"), QStringLiteral("10.0.0.2"), 3390);
    const int c = add(QStringLiteral("c"), QStringLiteral("10.0.0.3"), 3389);
    add(QStringLiteral("loose"), QStringLiteral("10.0.0.4"), 3389);
    const int sh = m_dm->CreateGroup(QStringLiteral("sh"), 0);
    m_dm->CreateGroup(QStringLiteral("bj"), 0);
    m_dm->CreateGroup(QStringLiteral("zz first"), 0);
    const int ops = m_dm->CreateGroup(QStringLiteral("ops"), sh);
    m_dm->CreateGroup(QStringLiteral("dev"), sh);
    // displayorder -1 puts "zz first" before "bj" and "sh", which would come first by name.
    m_dm->PubConn.ExecSQL(QStringLiteral("update computegroup set displayorder=-1 where gname='zz first'"));
    // c before a: the designed order of computers (displayorder, id) holds inside a group.
    m_dm->PubConn.ExecSQL(QStringLiteral("update compute set displayorder=-1 where cname='c'"));
    m_dm->MoveComputersToGroup({a, c}, sh);
    m_dm->MoveComputersToGroup({b}, ops);
    reload();

    QVERIFY(list()->rootIsDecorated());
    // Groups first at every level (displayorder, name, id), then computers; loose ones at the top.
    QCOMPARE(names(), QStringList({"zz first", "bj", "sh", "loose"}));
    QCOMPARE(names(treeRow({2})), QStringList({"dev", "ops", "c", "a"}));
    QCOMPARE(names(treeRow({2, 1})), QStringList({"b"}));
    QCOMPARE(list()->model()->rowCount(treeRow({1})), 0);
    const QModelIndex group = treeRow({2});
    QVERIFY(!group.data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(treeRow({2}, 1).data().toString(), QString());
    QCOMPARE(treeRow({2}, 2).data().toString(), QString());
    // Computer rows show their columns as in the flat list.
    QCOMPARE(treeRow({2, 1, 0}, 1).data().toString(), QStringLiteral("10.0.0.2:3390"));
    QCOMPARE(treeRow({2, 1, 0}, 2).data().toString(), QStringLiteral("admin"));

    // Connect on a group row asks to connect every computer in it, its subgroups' too.
    list()->setCurrentIndex(group);
    m_boxes->answer = MessageBox::Result::No;
    button("btnConnect")->click();
    QCOMPARE(m_boxes->lastText(), QStringLiteral("将连接 3 台计算机，是否继续？"));
    QCOMPARE(m_boxes->requests.size(), 1);
    QVERIFY(clientRuns().isEmpty());
    m_boxes->answer = MessageBox::Result::Yes;
    // A computer in a group connects as any other.
    list()->setCurrentIndex(treeRow({2, 1, 0}));
    button("btnConnect")->click();
    QTRY_COMPARE(clientRuns().size(), 1);
    QVERIFY(clientRuns().first().contains(QStringLiteral("10.0.0.2:3390")));

    // A new group is made inside the selected group, which opens to show it.
    list()->setCurrentIndex(treeRow({2}));
    {
        InputDriver driver(QStringLiteral("new"), true);
        m_window->findChild<QAction*>(QStringLiteral("actNewGroup"))->trigger();
        QVERIFY(driver.asked);
    }
    QCOMPARE(names(treeRow({2})), QStringList({"dev", "new", "ops", "c", "a"}));
    QVERIFY(list()->isExpanded(treeRow({2})));

    // Open groups are remembered across restarts; closed ones stay closed.
    list()->expand(treeRow({2, 2}));
    list()->expand(treeRow({1}));
    list()->collapse(treeRow({1}));
    createWindow();
    reload();
    QVERIFY(list()->isExpanded(treeRow({2})));
    QVERIFY(list()->isExpanded(treeRow({2, 2})));
    QVERIFY(!list()->isExpanded(treeRow({1})));
    QVERIFY(!list()->isExpanded(treeRow({0})));

    // Without groups the list is flat again, as designed.
    for (const ComputerGroup& left : m_dm->ReadGroups())
        m_dm->DeleteGroup(left.id);
    reload();
    QVERIFY(!list()->rootIsDecorated());
    QVERIFY(!list()->itemsExpandable());
    QCOMPARE(names(), QStringList({"c", "a", "b", "loose"}));
    QCOMPARE(list()->model(), static_cast<QAbstractItemModel*>(m_window->findChild<ComputerListModel*>(
                                  QString(), Qt::FindDirectChildrenOnly)));
}

void TestMainWindow::treeFollowsFindSortAndRemove()
{
    const int a = add(QStringLiteral("web-b"), QStringLiteral("10.0.0.1"), 3389);
    const int b = add(QStringLiteral("web-a"), QStringLiteral("10.0.0.2"), 3389);
    add(QStringLiteral("db"), QStringLiteral("10.0.0.3"), 3389);
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    m_dm->MoveComputersToGroup({a, b}, g);
    reload();
    // Groups come first, so "g" holds both web rows above the loose "db".
    QCOMPARE(names(), QStringList({"g", "db"}));

    // Find shows the matching computers in their groups, opened; closing it brings the whole
    // list back with the groups open or closed as they were.
    m_window->OpenFind(QStringLiteral("web"));
    QCOMPARE(names(), QStringList({"g"}));
    QCOMPARE(names(treeRow({0})), QStringList({"web-b", "web-a"}));
    QVERIFY(list()->isExpanded(treeRow({0})));
    list()->setCurrentIndex(treeRow({0, 1}));
    m_window->CloseFind();
    QCOMPARE(names(), QStringList({"g", "db"}));
    // The computer selected while finding stays selected in its group.
    QCOMPARE(list()->currentIndex(), treeRow({0, 1}));
    QCOMPARE(m_window->StatusText(), QStringLiteral("web-a"));

    // Sorting by name orders the computers inside each group; the groups stay first.
    auto* header = list()->header();
    // The signal is emitted directly. Three clicks cycle ascending, descending, then stored order,
    // and only the computers inside "g" move.
    emit header->sectionClicked(0);
    QCOMPARE(names(treeRow({0})), QStringList({"web-a", "web-b"}));
    QCOMPARE(names(), QStringList({"g", "db"}));
    // The selection follows its computer: web-a moves from row 1 to row 0.
    QCOMPARE(list()->currentIndex(), treeRow({0, 0}));
    emit header->sectionClicked(0);
    emit header->sectionClicked(0);
    QCOMPARE(names(treeRow({0})), QStringList({"web-b", "web-a"}));

    // Removing a computer in a group removes that one.
    list()->setCurrentIndex(treeRow({0, 0}));
    button("btnRemove")->click();
    QCOMPARE(rowCount(), 2);
    QCOMPARE(names(treeRow({0})), QStringList({"web-a"}));
    QCOMPARE(m_window->StatusText(), QString());
}

void TestMainWindow::groupRowCommands()
{
    const int x = add(QStringLiteral("x"), QStringLiteral("10.0.0.1"), 3389);
    const int y = add(QStringLiteral("y"), QStringLiteral("10.0.0.2"), 3389);
    m_dm->PubConn.ExecSQL(QStringLiteral("update compute set account='',loginpwd='' where cname='y'"));
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    const int s = m_dm->CreateGroup(QStringLiteral("s"), g);
    m_dm->MoveComputersToGroup({x}, g);
    m_dm->MoveComputersToGroup({y}, s);
    reload();
    QCOMPARE(names(treeRow({0})), QStringList({"s", "x"}));

    // Scrolls the row into view so that its rectangle is valid, then sends a context menu event
    // there. QVERIFY sits in a void lambda because the outer lambda returns the menu.
    auto rightClick = [this](const QModelIndex& row) {
        QWidget* viewport = list()->viewport();
        list()->scrollTo(row);
        const QPoint at = list()->visualRect(row).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &click);
        auto* rowMenu = m_window->findChild<QMenu*>(QStringLiteral("pmRow"));
        [&] { QVERIFY(rowMenu && rowMenu->isVisible()); }();
        return rowMenu;
    };
    QMenu* rowMenu = rightClick(treeRow({0}));
    // A group row offers only the group's commands.
    QCOMPARE(menuTexts(rowMenu), QStringList({"重命名分组…", "设置分组账号…", "删除分组"}));
    rowMenu->hide();

    // Rename: the current name is offered; the list shows the new one.
    list()->setCurrentIndex(treeRow({0, 0}));
    rightClick(treeRow({0, 0}));
    {
        DialogDriver<QInputDialog> rename([](QInputDialog* dialog) {
            QCOMPARE(dialog->textValue(), QStringLiteral("s"));
            dialog->setTextValue(QStringLiteral("sub"));
            dialog->accept();
        });
        rowMenu->findChild<QAction*>(QStringLiteral("actRenameGroup"))->trigger();
        QVERIFY(rename.asked);
    }
    QCOMPARE(m_dm->ReadGroup(s).gname, QStringLiteral("sub"));
    QCOMPARE(names(treeRow({0})), QStringList({"sub", "x"}));

    // The group's account: the password field is masked; y, with no account of its own, uses it.
    rightClick(treeRow({0}));
    // This driver is not scoped and stays active until the function ends.
    DialogDriver<QDialog> account([](QDialog* dialog) {
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("edtLoginPWD"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        dialog->findChild<QLineEdit*>(QStringLiteral("edtAccount"))->setText(QStringLiteral("ops"));
        password->setText(QStringLiteral("pw"));
        dialog->accept();
    });
    rowMenu->findChild<QAction*>(QStringLiteral("actGroupAccount"))->trigger();
    QVERIFY(account.asked);
    QCOMPARE(m_dm->ReadGroup(g).account, QStringLiteral("ops"));
    // y has no account of its own and sits in s under g, so g's account reaches it. x keeps its
    // own and names no group.
    QCOMPARE(m_dm->SharedAccountGroupName(y), QStringLiteral("g"));
    QCOMPARE(m_dm->SharedAccountGroupName(x), QString());

    // Keys on a group row: Enter opens or closes it (connecting nothing), F2 renames, Delete asks.
    list()->setFocus();
    list()->setCurrentIndex(treeRow({0}));
    const bool open = list()->isExpanded(treeRow({0}));
    const qsizetype boxes = m_boxes->requests.size();
    QTest::keyClick(list(), Qt::Key_Return);
    QCOMPARE(list()->isExpanded(treeRow({0})), !open);
    QCOMPARE(m_boxes->requests.size(), boxes);
    QVERIFY(clientRuns().isEmpty());
    {
        DialogDriver<QInputDialog> rename([](QInputDialog* dialog) {
            QCOMPARE(dialog->textValue(), QStringLiteral("g"));
            dialog->reject();
        });
        QTest::keyClick(list(), Qt::Key_F2);
        QVERIFY(rename.asked);
    }
    m_boxes->answer = MessageBox::Result::No;
    QTest::keyClick(list(), Qt::Key_Delete);
    QCOMPARE(m_boxes->requests.size(), boxes + 1);
    QVERIFY(m_boxes->lastText().contains(QStringLiteral("“g”")));

    // Delete asks first; No keeps the group, Yes moves its group and computer up. Nothing else is
    // removed.
    for (const auto answer : {MessageBox::Result::No, MessageBox::Result::Yes}) {
        m_boxes->answer = answer;
        rightClick(treeRow({0}));
        rowMenu->findChild<QAction*>(QStringLiteral("actDeleteGroup"))->trigger();
        QCOMPARE(m_boxes->requests.last().buttons, MessageBox::Buttons::YesNo);
        QVERIFY(m_boxes->lastText().contains(QStringLiteral("“g”")));
    }
    QCOMPARE(m_dm->ReadGroups().size(), 1);
    QCOMPARE(names(), QStringList({"sub", "x"}));
    QCOMPARE(names(treeRow({0})), QStringList({"y"}));
    QCOMPARE(rowCount(), 2);
}

// The chooser shows a top-level item above every group. Choosing it takes the computer out of
// every group.
void TestMainWindow::moveToGroup()
{
    const int x = add(QStringLiteral("x"), QStringLiteral("10.0.0.1"), 3389);
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    const int s = m_dm->CreateGroup(QStringLiteral("s"), g);
    reload();
    QCOMPARE(names(), QStringList({"g", "x"}));

    auto move = [this](const QModelIndex& row, const QString& target) {
        list()->setCurrentIndex(row);
        QWidget* viewport = list()->viewport();
        const QPoint at = list()->visualRect(row).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &click);
        auto* rowMenu = m_window->findChild<QMenu*>(QStringLiteral("pmRow"));
        QVERIFY(rowMenu->isVisible());
        QCOMPARE(menuTexts(rowMenu).last(), QStringLiteral("移动到分组…"));
        DialogDriver<GroupChooser> driver([&](GroupChooser* chooser) {
            auto* tree = chooser->findChild<QTreeWidget*>(QStringLiteral("twGroups"));
            // The top level holding the groups as a tree.
            QCOMPARE(tree->topLevelItemCount(), 1);
            QTreeWidgetItem* top = tree->topLevelItem(0);
            QCOMPARE(top->text(0), QStringLiteral("顶层"));
            QCOMPARE(top->child(0)->text(0), QStringLiteral("g"));
            QCOMPARE(top->child(0)->child(0)->text(0), QStringLiteral("s"));
            const QList<QTreeWidgetItem*> found =
                tree->findItems(target, Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(found.size(), 1);
            tree->setCurrentItem(found.first());
            chooser->accept();
        });
        rowMenu->findChild<QAction*>(QStringLiteral("actMoveToGroup"))->trigger();
        QVERIFY(driver.asked);
    };
    // x goes into s, under g. Nothing is loose any more, so only g shows at the top.
    move(treeRow({1}), QStringLiteral("s"));
    QCOMPARE(m_dm->ReadGroupMembership().value(x), s);
    QCOMPARE(names(), QStringList({"g"}));
    // The moved computer stays selected, its groups opened to show it.
    QCOMPARE(list()->currentIndex(), treeRow({0, 0, 0}));
    QVERIFY(list()->isExpanded(treeRow({0, 0})));
    QCOMPARE(m_window->StatusText(), QStringLiteral("x"));

    // The top-level entry takes x out of every group, so the membership entry disappears.
    move(treeRow({0, 0, 0}), QStringLiteral("顶层"));
    QVERIFY(!m_dm->ReadGroupMembership().contains(x));
    QCOMPARE(names(), QStringList({"g", "x"}));
}

// With a master password set, locking empties the list, group rows included.
void TestMainWindow::lockHidesGroups()
{
    const int x = add(QStringLiteral("x"), QStringLiteral("10.0.0.1"), 3389);
    m_dm->MoveComputersToGroup({x}, m_dm->CreateGroup(QStringLiteral("财务部"), 0));
    m_dm->SetMasterPassword(QStringLiteral("master"));
    reload();
    QCOMPARE(names(), QStringList({"财务部"}));
    m_window->LockNow();
    QVERIFY(m_dm->Locked());
    QCOMPARE(listCount(), 0);
}

void TestMainWindow::longListOpensWithItsGroups()
{
    // The 300 inserts go into one transaction. The ids start from 1, so 300 is the last one,
    // pc299.
    m_dm->PubConn.ExecSQL(QStringLiteral("begin"));
    for (int i = 0; i < 300; ++i)
        add(QStringLiteral("pc%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("10.0.2.%1").arg(i % 250),
            3389);
    m_dm->PubConn.ExecSQL(QStringLiteral("commit"));
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    m_dm->MoveComputersToGroup({300}, g);
    reload();
    // The first screenful already shows the groups; the rest arrives in batches.
    QVERIFY(m_window->ListLoading());
    // The tree model is in place before the loading ends, so the group shows in the first
    // screenful.
    QCOMPARE(list()->model(), static_cast<QAbstractItemModel*>(tree()));
    QCOMPARE(names().first(), QStringLiteral("g"));
    // A computer chosen meanwhile stays selected when the rest is placed.
    list()->setCurrentIndex(treeRow({2}));
    QTRY_VERIFY(!m_window->ListLoading());
    // The group plus 299 loose computers make 300 top-level rows. pc299 sits inside the group.
    QCOMPARE(listCount(), 300); // the group and 299 loose computers
    QCOMPARE(names(treeRow({0})), QStringList({"pc299"}));
    QCOMPARE(list()->currentIndex(), treeRow({2}));
    QCOMPARE(m_window->StatusText(), QStringLiteral("pc001"));
}

void TestMainWindow::severalAtOnce()
{
    QVector<int> ids;
    for (int i = 0; i < 5; ++i)
        ids << add(QStringLiteral("pc%1").arg(i), QStringLiteral("10.0.0.%1").arg(i + 1), 3389);
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    reload();
    QCOMPARE(names(), QStringList({"g", "pc0", "pc1", "pc2", "pc3", "pc4"}));
    // Each computer gets a connection file so that its removal can be checked later.
    for (int id : ids)
        QVERIFY(copyWritable(QStringLiteral(":/style.qss"), AppPaths::ConnectionFilePath(id)));

    // Ctrl-click and Shift-click add to the selection; the status bar counts the computers.
    auto click = [this](const QModelIndex& row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, list()->visualRect(row).center());
    };
    // Rows 1 to 5 are pc0 to pc4. Clicking pc0, Ctrl on pc2 and Shift to pc4 selects pc0, pc2, pc3
    // and pc4.
    click(treeRow({1}), Qt::NoModifier);
    QCOMPARE(m_window->StatusText(), QStringLiteral("pc0"));
    click(treeRow({3}), Qt::ControlModifier);
    QCOMPARE(m_window->StatusText(), QStringLiteral("已选择 2 台计算机"));
    click(treeRow({5}), Qt::ShiftModifier);
    QCOMPARE(m_window->StatusText(), QStringLiteral("已选择 4 台计算机"));
    // A group row in the selection is no computer: it is not counted.
    click(treeRow({0}), Qt::ControlModifier);
    QCOMPARE(m_window->StatusText(), QStringLiteral("已选择 4 台计算机"));

    // Connect starts one client each (four: no question).
    button("btnConnect")->click();
    QCOMPARE(m_boxes->requests.size(), 0);
    QTRY_COMPARE(clientRuns().size(), 4);
    QStringList reached;
    for (const QString& run : clientRuns())
        reached << run.section(QStringLiteral("/v:"), 1).section(QLatin1Char(' '), 0, 0);
    reached.sort();
    QCOMPARE(reached, QStringList({"10.0.0.1:3389", "10.0.0.3:3389", "10.0.0.4:3389", "10.0.0.5:3389"}));

    // Edit acts on the current row only.
    {
        DialogDriver<TfrmEditCompute> editor([](TfrmEditCompute* dialog) {
            QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("edtCName"))->text(),
                     QStringLiteral("pc4"));
            dialog->reject();
        });
        // The current row moves to pc4 and the selection stays as it is. The editor opens for pc4
        // alone.
        list()->selectionModel()->setCurrentIndex(treeRow({5}), QItemSelectionModel::NoUpdate);
        button("btnEdit")->click();
        QVERIFY(editor.asked);
    }

    // Moving takes them all into the group, selected there.
    {
        DialogDriver<GroupChooser> chooser([](GroupChooser* dialog) {
            auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("twGroups"));
            tree->setCurrentItem(
                tree->findItems(QStringLiteral("g"), Qt::MatchExactly | Qt::MatchRecursive).first());
            dialog->accept();
        });
        QWidget* viewport = list()->viewport();
        const QPoint at = list()->visualRect(treeRow({5})).center();
        QContextMenuEvent menuClick(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menuClick);
        m_window->findChild<QMenu*>(QStringLiteral("pmRow"))
            ->findChild<QAction*>(QStringLiteral("actMoveToGroup"))
            ->trigger();
        QVERIFY(chooser.asked);
    }
    const QHash<int, int> members = m_dm->ReadGroupMembership();
    QCOMPARE(members.size(), 4);
    for (int i : {0, 2, 3, 4})
        QCOMPARE(members.value(ids[i]), g);
    QCOMPARE(names(), QStringList({"g", "pc1"}));
    QCOMPARE(names(treeRow({0})), QStringList({"pc0", "pc2", "pc3", "pc4"}));
    QCOMPARE(m_window->StatusText(), QStringLiteral("已选择 4 台计算机"));

    // Remove asks once, naming the number; No keeps everything.
    m_boxes->requests.clear();
    // Rows 1 to 3 inside g, all three columns, are pc2, pc3 and pc4.
    list()->selectionModel()->select(QItemSelection(treeRow({0, 1}), treeRow({0, 3}, 2)),
                                     QItemSelectionModel::ClearAndSelect);
    m_boxes->answer = MessageBox::Result::No;
    button("btnRemove")->click();
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->lastText(), QStringLiteral("是否移除所选的 3 台远程计算机信息，移除后将不可恢复？"));
    QVERIFY(m_boxes->requests.first().defaultNo);
    QCOMPARE(rowCount(), 5);
    // Yes removes the three rows, records, memberships and connection files.
    m_boxes->answer = MessageBox::Result::Yes;
    QTest::keyClick(list(), Qt::Key_Delete);
    QCOMPARE(m_boxes->requests.size(), 2);
    QCOMPARE(rowCount(), 2);
    QCOMPARE(names(treeRow({0})), QStringList({"pc0"}));
    QCOMPARE(m_dm->ReadGroupMembership().keys(), QList<int>({ids[0]}));
    // Only pc0 and pc1 were not removed, so only ids 0 and 1 keep their files.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(QFile::exists(AppPaths::ConnectionFilePath(ids[i])), i < 2);
    QCOMPARE(selectedCount(), 0);
    QCOMPARE(m_window->StatusText(), QString());

    // Ctrl+A selects every row shown.
    list()->setFocus();
    // The two computers shown are counted. Group rows are not.
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_window->StatusText(), QStringLiteral("已选择 2 台计算机"));
}

void TestMainWindow::connectingManyAsksFirst()
{
    for (int i = 0; i < 7; ++i)
        add(QStringLiteral("pc%1").arg(i), QStringLiteral("10.0.1.%1").arg(i + 1), 3389);
    reload();
    // More than five: asked first, naming the number; the connect menu's sizes reach every client.
    list()->selectionModel()->select(QItemSelection(listRow(0), listRow(5, 2)),
                                     QItemSelectionModel::ClearAndSelect);
    m_boxes->answer = MessageBox::Result::No;
    button("btnConnect")->click();
    QCOMPARE(m_boxes->lastText(), QStringLiteral("将连接 6 台计算机，是否继续？"));
    QVERIFY(clientRuns().isEmpty());
    m_boxes->answer = MessageBox::Result::Yes;
    // The menu now holds one size. Triggering it asks again, so two boxes in all, and each client
    // gets that size.
    m_window->SetDisplayChoices({DisplayChoice{QStringLiteral("800x600"), QStringLiteral("800,600")}});
    menu()->actions().first()->trigger();
    QCOMPARE(m_boxes->requests.size(), 2);
    QTRY_COMPARE(clientRuns().size(), 6);
    for (const QString& run : clientRuns())
        QVERIFY2(run.contains(QStringLiteral("/w:800")) && run.contains(QStringLiteral("/h:600")),
                 qPrintable(run));

#ifndef Q_OS_WIN // mstsc.exe is always there
    // Without a client the first failure ends the round with one box.
    qputenv("ZELVANE_RDP_CLIENT", (m_env->root() + QStringLiteral("bin/no-such-client")).toUtf8());
    m_boxes->requests.clear();
    list()->selectionModel()->select(QItemSelection(listRow(0), listRow(2, 2)),
                                     QItemSelectionModel::ClearAndSelect);
    button("btnConnect")->click();
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().icon, MessageBox::Icon::Error);
#endif
}

void TestMainWindow::dragRowsOntoGroups()
{
    const int x = add(QStringLiteral("x"), QStringLiteral("10.0.0.1"), 3389);
    const int y = add(QStringLiteral("y"), QStringLiteral("10.0.0.2"), 3389);
    const int g = m_dm->CreateGroup(QStringLiteral("g"), 0);
    const int s = m_dm->CreateGroup(QStringLiteral("s"), g);
    const int h = m_dm->CreateGroup(QStringLiteral("h"), 0);
    m_dm->MoveComputersToGroup({y}, s);
    reload();
    QCOMPARE(names(), QStringList({"g", "h", "x"}));
    list()->expand(treeRow({0}));
    QAbstractItemModel* model = list()->model();
    // Checks that the model accepts the data first, then drops it. Events are processed because
    // the move takes place after the drop returns.
    auto drop = [&](const QModelIndexList& rows, const QModelIndex& onto, int row = -1) {
        std::unique_ptr<QMimeData> data(model->mimeData(rows));
        if (!model->canDropMimeData(data.get(), Qt::MoveAction, row, 0, onto))
            return false;
        const bool dropped = model->dropMimeData(data.get(), Qt::MoveAction, row, 0, onto);
        QCoreApplication::processEvents(); // the move follows the drop
        return dropped;
    };

    // A computer dropped onto a group goes into it.
    QVERIFY(drop({treeRow({2})}, treeRow({1})));
    QCOMPARE(m_dm->ReadGroupMembership().value(x), h);
    QCOMPARE(names(treeRow({1})), QStringList({"x"}));
    // Onto a computer: into that computer's group; below every row: the top level.
    QVERIFY(drop({treeRow({1, 0})}, computerRow(y)));
    QCOMPARE(m_dm->ReadGroupMembership().value(x), s);
    // An invalid parent with row 2 is a place below the rows at the top level, which takes x out
    // of every group.
    QVERIFY(drop({computerRow(x)}, QModelIndex(), 2));
    QVERIFY(!m_dm->ReadGroupMembership().contains(x));
    QCOMPARE(m_dm->ReadGroupMembership().value(y), s);

    // A group goes with everything in it; never into itself or one of its subgroups.
    const QModelIndex gRow = treeRow({0});
    const QModelIndex sRow = tree()->IndexOfGroup(s);
    QVERIFY(!drop({gRow}, sRow));
    QVERIFY(!drop({gRow}, gRow));
    QCOMPARE(m_dm->ReadGroup(g).parentid, 0);
    QVERIFY(drop({sRow}, tree()->IndexOfGroup(h)));
    QCOMPARE(m_dm->ReadGroup(s).parentid, h);

    // Data from another list (another window, another running copy) is refused.
    auto* other = new QMimeData;
    other->setData(ComputerDragDrop::MimeType(), QByteArray(64, '\1'));
    QVERIFY(!model->canDropMimeData(other, Qt::MoveAction, -1, 0, tree()->IndexOfGroup(h)));
    delete other;
    // Files dropped on the list still reach the window's import.
    QVERIFY(!model->canDropMimeData(nullptr, Qt::MoveAction, -1, 0, QModelIndex()));
}

void TestMainWindow::findMatchesGroupNames()
{
    const int a = add(QStringLiteral("db01"), QStringLiteral("10.0.0.1"), 3389);
    const int b = add(QStringLiteral("web01"), QStringLiteral("10.0.0.2"), 3389);
    add(QStringLiteral("cwb-not"), QStringLiteral("10.0.0.3"), 3389);
    add(QStringLiteral("other"), QStringLiteral("10.0.0.4"), 3389);
    const int sh = m_dm->CreateGroup(QStringLiteral("上海"), 0);
    const int fin = m_dm->CreateGroup(QStringLiteral("财务部"), sh);
    m_dm->CreateGroup(QStringLiteral("空"), 0);
    m_dm->MoveComputersToGroup({a, b}, fin);
    reload();

    // "cwb" finds every computer of a 财务部 group (and one named so), shown in their groups.
    m_window->OpenFind(QStringLiteral("cwb"));
    QCOMPARE(names(), QStringList({"上海", "cwb-not"}));
    QCOMPARE(names(treeRow({0})), QStringList({"财务部"}));
    QCOMPARE(names(treeRow({0, 0})), QStringList({"db01", "web01"}));
    QVERIFY(list()->isExpanded(treeRow({0})) && list()->isExpanded(treeRow({0, 0})));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("lblFindCount"))->text(), QStringLiteral("3 台"));
    // Words may match the group path and the computer together.
    m_window->CloseFind();
    // Words may be split between the path and the computer, so only db01 remains.
    m_window->OpenFind(QStringLiteral("shanghai db"));
    QCOMPARE(names(), QStringList({"上海"}));
    QCOMPARE(names(treeRow({0, 0})), QStringList({"db01"}));
    // The single match was selected; it stays selected in its group once the find closes.
    m_window->CloseFind();
    QCOMPARE(names(), QStringList({"上海", "空", "cwb-not", "other"}));
    QCOMPARE(list()->currentIndex(), computerRow(a));
}

void TestMainWindow::droppedFilesAreImported()
{
    const QString folder = m_env->root() + QStringLiteral("drop/");
    QVERIFY(QDir().mkpath(folder));
    const QString rdp = writeRdpFile(folder, QStringLiteral("dropped"), QStringLiteral("10.0.0.7"));
    QFile other(folder + QStringLiteral("notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    AcceptPreview preview;

    // Sends drag-enter, and sends the drop only when the enter is accepted. A refused file is
    // never dropped.
    auto drop = [this](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &dropped);
        return true;
    };
    QVERIFY(!drop(other.fileName())); // not a kind an import reads
    QVERIFY(drop(rdp));
    QCOMPARE(preview.asked, 1);
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(listCount(), 1);
    QCOMPARE(cell(0, 0), QStringLiteral("dropped"));

    // Over the list with its groups (where rows are dragged) files still go to the import.
    m_dm->CreateGroup(QStringLiteral("g"), 0);
    reload();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(rdp)});
    const QPoint at = list()->visualRect(treeRow({0})).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list()->viewport(), &enter);
    QVERIFY(enter.isAccepted());
}

// Each way of giving a command without a selected row shows its own warning with that command's
// caption.
void TestMainWindow::warningsWithoutSelection_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Connect button") << "button" << kNoRowConnect << "连接";
    QTest::newRow("Enter in the list") << "enter" << kNoRowConnect << "连接";
    QTest::newRow("double-click beside the rows") << "double-click" << kNoRowConnect << "连接";
    QTest::newRow("menu, full screen") << "menu *" << kNoRowMenu << "连接";
    QTest::newRow("menu, a size") << "menu 1280,1024" << kNoRowMenu << "连接";
    QTest::newRow("Edit") << "edit" << kNoRowEdit << "修改";
    QTest::newRow("Remove") << "remove" << kNoRowRemove << "移除";
}

void TestMainWindow::warningsWithoutSelection()
{
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    // Any editor that opens is cancelled, and editIds must then stay empty.
    EditorDriver editors(cancelEditor);

    command(how);

    QCOMPARE(m_boxes->requests.size(), 1);
    const MessageBox::Request& box = m_boxes->requests.first();
    QCOMPARE(box.text, text);
    QCOMPARE(box.caption, caption);
    QCOMPARE(box.icon, MessageBox::Icon::Warning);
    QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
    QCOMPARE(box.owner, m_window.get());
    QVERIFY(editors.editIds.isEmpty());
    QVERIFY(button("btnConnect")->isEnabled());
    // The pause gives a client that was started by mistake time to write its line.
    QTest::qWait(50);
    QVERIFY(clientRuns().isEmpty());
    QCOMPARE(rowCount(), 1);
}

// The stored size applies unless a menu entry chooses another for this connection.
void TestMainWindow::connectReachesClient_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("display");
    // The computer is stored as a window of 1600 x 900.
    QTest::newRow("Connect button: stored size") << "button"
                                                 << "/w:1600 /h:900";
    QTest::newRow("Enter in the list") << "enter"
                                       << "/w:1600 /h:900";
    QTest::newRow("double-click on the row") << "double-click"
                                             << "/w:1600 /h:900";
    QTest::newRow("menu, full screen") << "menu *"
                                       << "/f";
    QTest::newRow("menu, a size") << "menu 1280,1024"
                                  << "/w:1280 /h:1024";
}

void TestMainWindow::connectReachesClient()
{
    QFETCH(QString, how);
    QFETCH(QString, display);
    add(QStringLiteral("first"), QStringLiteral("10.0.0.1"), 3389);
    // fullscreen 1 stores a window, here of 1600 x 900.
    const int id = add(QStringLiteral("second"), QStringLiteral("10.0.0.9"), 3390, QString(), 1, 1600, 900);
    reload();
    select(1);

    command(how);

    QTRY_COMPARE(clientRuns().size(), 1);
    const QString run = clientRuns().first();
    // The file path comes first, then the address with its port.
    QVERIFY2(run.startsWith(AppPaths::ConnectionFilePath(id) + QStringLiteral(" /v:10.0.0.9:3390 ")),
             qPrintable(run));
    // Padding with spaces keeps "/f" or a size from matching part of a longer argument.
    QVERIFY2((run + QLatin1Char(' ')).contains(QLatin1Char(' ') + display + QLatin1Char(' ')),
             qPrintable(run));
    QVERIFY(button("btnConnect")->isEnabled());
    QVERIFY(m_boxes->requests.isEmpty());
    // The choice was for this one connection.
    DbQuery q(m_dm->PubConn);
    ComputerRecord::ReadCompute(q, id);
    QCOMPARE(ComputerRecord::FromCurrentRow(q).fullscreen, 1);
}

void TestMainWindow::missingLoginIsAskedFor_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestMainWindow::missingLoginIsAskedFor()
{
#ifdef Q_OS_WIN
    QSKIP("Linux: mstsc.exe asks for its own login and is always there");
#endif
    QFETCH(bool, accept);
    // The record has no account and no password, so connecting has to ask.
    ComputerRecord r;
    r.cname = QStringLiteral("nologin");
    r.ipaddress = QStringLiteral("10.0.0.7");
    const int id = ComputerRecord::InsertCompute(m_dm->qryTemp1, r);
    reload();
    select(0);
    QList<QWidget*> owners;
    // The prompt fills in a login and records which window owned it, without showing a dialog.
    CredentialsDialog::SetPromptForTesting([&](QWidget* owner, QString* account, QString* password) {
        owners << owner;
        *account = QStringLiteral("bob");
        *password = QStringLiteral("typed");
        return accept;
    });
    command(QStringLiteral("button"));
    CredentialsDialog::SetPromptForTesting({});

    QCOMPARE(owners, QList<QWidget*>{m_window.get()});
    if (accept) {
        QTRY_COMPARE(clientRuns().size(), 1);
        QVERIFY2(clientRuns().first().startsWith(AppPaths::ConnectionFilePath(id)),
                 qPrintable(clientRuns().first()));
        // The typed account is passed as an argument and the password on standard input.
        QVERIFY(clientRuns().first().contains(QStringLiteral(" /u:bob /from-stdin:force")));
    } else {
        QTest::qWait(100);
        QVERIFY(clientRuns().isEmpty());
    }
    // The typed login is used once and never stored.
    DbQuery q(m_dm->PubConn);
    ComputerRecord::ReadCompute(q, id);
    const ComputerRecord stored = ComputerRecord::FromCurrentRow(q);
    // The record is read back to check that the typed login was not written to it.
    QVERIFY(stored.account.isEmpty() && stored.loginpwd.isEmpty());
    QVERIFY(m_boxes->requests.isEmpty());
    QVERIFY(button("btnConnect")->isEnabled());
}

void TestMainWindow::noClientShowsError()
{
#ifdef Q_OS_WIN
    QSKIP("Linux: mstsc.exe asks for its own login and is always there");
#endif
    // The client path names no file.
    qputenv("ZELVANE_RDP_CLIENT", (m_env->root() + QStringLiteral("bin/no-such-client")).toUtf8());
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);
    command(QStringLiteral("button"));
    QCOMPARE(m_boxes->requests.size(), 1);
    const MessageBox::Request& box = m_boxes->requests.first();
    QCOMPARE(box.owner, m_window.get());
    QCOMPARE(box.caption, QStringLiteral("连接"));
    QCOMPARE(box.icon, MessageBox::Icon::Error);
    QCOMPARE(box.buttons, MessageBox::Buttons::Ok);
    QVERIFY(box.text.contains(QStringLiteral("远程桌面客户端")));
    QVERIFY(box.text.contains(QStringLiteral("FreeRDP")));
    QVERIFY(box.text.contains(QStringLiteral("ZELVANE_RDP_CLIENT")));
    QVERIFY(button("btnConnect")->isEnabled());
}

// The script exits with the given code. One code must lead to a warning that names the computer,
// the other to no box.
void TestMainWindow::clientFailureIsExplained_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("box");
    QTest::newRow("cannot reach the computer") << 131 << true;
    QTest::newRow("a session that ended") << 12 << false;
}

void TestMainWindow::clientFailureIsExplained()
{
#ifdef Q_OS_WIN
    QSKIP("mstsc.exe reports its own failures");
#else
    QFETCH(int, exitCode);
    QFETCH(bool, box);
    qputenv("ZELVANE_UI_CLIENT_EXIT", QByteArray::number(exitCode));
    add(QStringLiteral("财务部服务器"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);
    command(QStringLiteral("button"));
    QTRY_COMPARE(clientRuns().size(), 1);
    if (box) {
        // The box comes only after the client has exited, hence the long wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes->requests.size(), 1, 15000);
        const MessageBox::Request& r = m_boxes->requests.first();
        QCOMPARE(r.caption, QStringLiteral("连接"));
        QCOMPARE(r.icon, MessageBox::Icon::Warning);
        QCOMPARE(r.owner, m_window.get());
        QVERIFY2(r.text.contains(QStringLiteral("财务部服务器")), qPrintable(r.text));
        QVERIFY2(r.text.contains(QStringLiteral("无法访问该地址或端口")), qPrintable(r.text));
    } else {
        // The one-second pause gives a box that should not come the time to appear.
        QTest::qWait(1000);
        QVERIFY(m_boxes->requests.isEmpty());
    }
    qunsetenv("ZELVANE_UI_CLIENT_EXIT");
#endif
}

void TestMainWindow::blockedWorkFolderStartsNothing()
{
    // The work folder could not be made at start (a plain file stands where it belongs).
    const QString blocker = m_env->root() + QStringLiteral("blocked");
    QFile plain(blocker);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
#ifdef Q_OS_WIN
    AppPaths::SetWorkBaseForTesting(blocker);
#endif
    AppPaths::SetWorkDirForTesting(QString());
    const QString cwd = m_env->root() + QStringLiteral("cwd");
    QVERIFY(QDir().mkpath(cwd));
    const QString before = QDir::currentPath();
    // A private current folder shows whether a relative path was written anyway.
    QDir::setCurrent(cwd);
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);

    command(QStringLiteral("button"));
    command(QStringLiteral("menu *"));
    QDir::setCurrent(before);

    // One standard error box per attempt, no file anywhere, no client.
    QCOMPARE(m_boxes->requests.size(), 2);
    for (const MessageBox::Request& box : m_boxes->requests) {
        QCOMPARE(box.caption, QStringLiteral("Zelvane"));
        QCOMPARE(box.icon, MessageBox::Icon::Error);
        QVERIFY2(box.text.startsWith(QStringLiteral("工作目录不可用")), qPrintable(box.text));
    }
    QTest::qWait(100);
    QVERIFY(clientRuns().isEmpty());
    // Nothing was written to the current folder, hidden files included.
    QCOMPARE(QDir(cwd).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(button("btnConnect")->isEnabled());
    QCOMPARE(AppPaths::WorkDir(), QString());
}

void TestMainWindow::connectErrorReenablesButton_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Connect button") << "button";
    QTest::newRow("menu") << "menu *";
}

void TestMainWindow::connectErrorReenablesButton()
{
    QFETCH(QString, how);
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);
    m_dm->PubConn.ExecSQL(QStringLiteral("drop table compute"));
    bool enabledAtBox = false;
    // Records whether Connect was enabled when the error box appeared, so the button must be
    // re-enabled before the box and not after it.
    MessageBox::SetHandler([&](const MessageBox::Request& r) {
        m_boxes->requests.append(r);
        enabledAtBox = button("btnConnect")->isEnabled();
        return MessageBox::Result::Ok;
    });

    command(how);

    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().caption, QStringLiteral("Zelvane"));
    QCOMPARE(m_boxes->requests.first().icon, MessageBox::Icon::Error);
    // The error comes from the dropped table and names it.
    QVERIFY(m_boxes->requests.first().text.contains(QStringLiteral("compute"), Qt::CaseInsensitive));
    QVERIFY(enabledAtBox);
    QVERIFY(button("btnConnect")->isEnabled());
}

void TestMainWindow::busyFlagTurnsRequestsAway()
{
    const int id = add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);
    // A connection file exists so that a Remove which slipped through would show by its absence.
    QFile::copy(QStringLiteral(":/style.qss"), AppPaths::ConnectionFilePath(id));
    // A disabled Connect marks a connect in progress. Every way to connect or remove must then do
    // nothing silently.
    button("btnConnect")->setEnabled(false); // a connect is under way

    for (const char* how : {"enter", "double-click", "menu *", "menu 1280,1024", "remove"})
        command(QString::fromLatin1(how));
    QTest::keyClick(m_window.get(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::AltModifier);
    QTest::qWait(200);

    QVERIFY(m_boxes->requests.isEmpty());
    QVERIFY(clientRuns().isEmpty());
    QCOMPARE(listCount(), 1);
    QCOMPARE(rowCount(), 1);
    QVERIFY(QFile::exists(AppPaths::ConnectionFilePath(id)));

    // New and Edit do not look at it.
    EditorDriver editors(cancelEditor);
    button("btnNew")->click();
    editors.rearm();
    button("btnEdit")->click();
    QCOMPARE(editors.editIds, QList<int>({-1, id}));
    QVERIFY(!button("btnConnect")->isEnabled());
}

void TestMainWindow::accelerators_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    QTest::newRow("Alt+C connects") << int(Qt::Key_C) << "connect";
    QTest::newRow("Alt+N opens a new record") << int(Qt::Key_N) << "new";
    QTest::newRow("Alt+E opens the selected record") << int(Qt::Key_E) << "edit";
    QTest::newRow("Alt+R asks to remove") << int(Qt::Key_R) << "remove";
}

void TestMainWindow::accelerators()
{
    QFETCH(int, key);
    QFETCH(QString, effect);
    const int id = add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);
    // Remove is answered No so that only the question is checked.
    m_boxes->answer = MessageBox::Result::No;
    EditorDriver editors(cancelEditor);

    QTest::keyClick(m_window.get(), Qt::Key(key), Qt::AltModifier);

    if (effect == QLatin1String("connect")) {
        QTRY_COMPARE(clientRuns().size(), 1);
    } else if (effect == QLatin1String("new")) {
        QTRY_COMPARE(editors.editIds, QList<int>({-1}));
    } else if (effect == QLatin1String("edit")) {
        QTRY_COMPARE(editors.editIds, QList<int>({id}));
    } else {
        QTRY_COMPARE(m_boxes->requests.size(), 1);
        QCOMPARE(m_boxes->requests.first().text, kConfirmRemove);
    }
}

void TestMainWindow::enterOnFocusedButton()
{
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);
    EditorDriver editors(cancelEditor);
    // A focused button takes Enter for itself.
    button("btnNew")->setFocus();
    QTest::keyClick(button("btnNew"), Qt::Key_Return);
    QCOMPARE(editors.editIds, QList<int>({-1}));
    m_boxes->answer = MessageBox::Result::No;
    button("btnRemove")->setFocus();
    QTest::keyClick(button("btnRemove"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.first().text, kConfirmRemove);
    QTest::qWait(50);
    QVERIFY(clientRuns().isEmpty());
    // Anywhere else Enter is Connect.
    button("btnConnect")->setFocus();
    QTest::keyClick(button("btnConnect"), Qt::Key_Return);
    QTRY_COMPARE(clientRuns().size(), 1);
}

void TestMainWindow::remove_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("withFile");
    QTest::newRow("No changes nothing") << false << true;
    QTest::newRow("Yes removes row, record and file") << true << true;
    QTest::newRow("Yes without a file") << true << false;
}

void TestMainWindow::remove()
{
    QFETCH(bool, yes);
    QFETCH(bool, withFile);
    const int a = add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    const int b = add(QStringLiteral("b"), QStringLiteral("10.0.0.2"), 3389);
    const int c = add(QStringLiteral("c"), QStringLiteral("10.0.0.3"), 3389);
    reload();
    // The files are made only in the rows with a file, so that removing without a file is covered
    // too.
    for (int id : {a, b, c}) {
        if (withFile)
            QVERIFY(copyWritable(QStringLiteral(":/style.qss"), AppPaths::ConnectionFilePath(id)));
    }
    select(1);
    m_boxes->answer = yes ? MessageBox::Result::Yes : MessageBox::Result::No;

    command(QStringLiteral("remove"));

    QCOMPARE(m_boxes->requests.size(), 1);
    const MessageBox::Request& box = m_boxes->requests.first();
    QCOMPARE(box.text, kConfirmRemove);
    QCOMPARE(box.caption, QStringLiteral("移除"));
    QCOMPARE(box.icon, MessageBox::Icon::Question);
    QCOMPARE(box.buttons, MessageBox::Buttons::YesNo);
    QVERIFY(box.defaultNo);
    QCOMPARE(box.owner, m_window.get());

    QStringList names;
    for (int i = 0; i < listCount(); ++i)
        names.append(cell(i, 0));
    QCOMPARE(names, yes ? QStringList({"a", "c"}) : QStringList({"a", "b", "c"}));
    QCOMPARE(rowCount(), yes ? 2 : 3);
    // Only b's file goes, and only on Yes. a and c keep theirs.
    QCOMPARE(QFile::exists(AppPaths::ConnectionFilePath(b)), withFile && !yes);
    QCOMPARE(QFile::exists(AppPaths::ConnectionFilePath(a)), withFile);
    QCOMPARE(QFile::exists(AppPaths::ConnectionFilePath(c)), withFile);
    QVERIFY(button("btnConnect")->isEnabled());
    // The removed row took the selection with it; a kept row keeps it.
    QCOMPARE(selectedCount(), yes ? 0 : 1);
    QCOMPARE(m_window->StatusText(), yes ? QString() : QStringLiteral("b"));
    if (yes) {
        // A second Remove has nothing to remove.
        m_boxes->requests.clear();
        command(QStringLiteral("remove"));
        QCOMPARE(m_boxes->requests.size(), 1);
        QCOMPARE(m_boxes->requests.first().caption, QStringLiteral("移除"));
        QCOMPARE(m_boxes->requests.first().icon, MessageBox::Icon::Warning);
        QCOMPARE(rowCount(), 2);
    }
}

void TestMainWindow::cutOffCellsShowTheirText()
{
    const QString longName = QStringLiteral("财务部服务器-上海-浦东新区-第二数据中心-机柜12");
    add(longName, QStringLiteral("10.0.0.1"), 3389);
    add(QStringLiteral("a"), QStringLiteral("10.0.0.2"), 3389);
    reload();
    // The long name is cut off rather than widening the column.
    QCOMPARE(list()->columnWidth(0), 100); // the designed width stays
    // Any earlier tooltip is hidden first, and the function waits until it is gone. A help event
    // 40 pixels into the cell then asks for a tooltip, which shows the whole text only when the
    // cell cuts it off.
    auto tipAt = [&](int row) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000))
            return QStringLiteral("<an earlier tooltip stayed>");
        const QRect cell = list()->visualRect(listRow(row));
        QHelpEvent help(QEvent::ToolTip, QPoint(cell.left() + 40, cell.center().y()),
                        list()->viewport()->mapToGlobal(QPoint(cell.left() + 40, cell.center().y())));
        QCoreApplication::sendEvent(list()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(0), longName);
    QCOMPARE(tipAt(1), QString()); // short enough: no tooltip
}

void TestMainWindow::removeErrorKeepsRow()
{
    const int id = add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    QVERIFY(copyWritable(QStringLiteral(":/style.qss"), AppPaths::ConnectionFilePath(id)));
    select(0);
    // With the table dropped the removal fails after the question. The row and its file stay.
    m_dm->PubConn.ExecSQL(QStringLiteral("drop table compute"));

    command(QStringLiteral("remove"));

    QCOMPARE(m_boxes->requests.size(), 2); // the confirmation, then the error
    QCOMPARE(m_boxes->requests.at(1).caption, QStringLiteral("Zelvane"));
    QCOMPARE(m_boxes->requests.at(1).icon, MessageBox::Icon::Error);
    QCOMPARE(listCount(), 1);
    QVERIFY(QFile::exists(AppPaths::ConnectionFilePath(id)));
}

void TestMainWindow::editAndNew()
{
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    const int b = add(QStringLiteral("b"), QStringLiteral("10.0.0.2"), 3389, QStringLiteral("note b"));
    reload();
    select(1);
    // A persistent index becomes invalid if the list is reset. Comparing it later shows that
    // cancelling did not reload.
    const QPersistentModelIndex before = listRow(1);

    QString shownName;
    EditorDriver editors([&](TfrmEditCompute* editor) {
        shownName = editor->findChild<QLineEdit*>(QStringLiteral("edtCName"))->text();
        cancelEditor(editor);
    });
    button("btnEdit")->click();
    QCOMPARE(editors.editIds, QList<int>({b}));
    QCOMPARE(shownName, QStringLiteral("b"));
    // Cancelled: the list and the selection are unchanged.
    QCOMPARE(QModelIndex(before), listRow(1));
    QCOMPARE(list()->currentIndex(), QModelIndex(before));
    QVERIFY(list()->selectionModel()->isRowSelected(1, QModelIndex()));

    // New after Edit: a new, empty record, in a fresh editor.
    editors.rearm();
    button("btnNew")->click();
    QCOMPARE(editors.editIds, QList<int>({b, -1}));
    // The name field of the new editor is empty, not carried over from the cancelled one.
    QCOMPARE(shownName, QString());
    QVERIFY(list()->selectionModel()->isRowSelected(1, QModelIndex()));
    QVERIFY(m_boxes->requests.isEmpty());
}

void TestMainWindow::newSaveReloadsList()
{
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389, QStringLiteral("note a"));
    reload();
    select(0);

    // The account field is left as the editor fills it, which the list then shows as
    // "Administrator".
    EditorDriver editors([](TfrmEditCompute* editor) {
        editor->findChild<QLineEdit*>(QStringLiteral("edtCName"))->setText(QStringLiteral("new pc"));
        editor->findChild<QLineEdit*>(QStringLiteral("edtIPAddress"))->setText(QStringLiteral("10.9.9.9"));
        editor->findChild<QLineEdit*>(QStringLiteral("edtIPPort"))->setText(QStringLiteral("3391"));
        editor->findChild<QLineEdit*>(QStringLiteral("edtLoginPWD"))->setText(QStringLiteral("pw"));
        editor->findChild<QCheckBox*>(QStringLiteral("cbFullScreen"))->setChecked(false);
        auto* display = editor->findChild<QComboBox*>(QStringLiteral("cbDisplay"));
        // With full screen off, the chosen size becomes the stored window size.
        display->setCurrentIndex(display->findText(QStringLiteral("1280x1024")));
        editor->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
    });
    button("btnNew")->click();

    QCOMPARE(editors.editIds, QList<int>({-1}));
    QVERIFY(m_boxes->requests.isEmpty());
    QCOMPARE(listCount(), 2);
    const QModelIndex row = listRow(1);
    QCOMPARE(cell(1, 0), QStringLiteral("new pc"));
    QCOMPARE(cell(1, 1), QStringLiteral("10.9.9.9:3391"));
    QCOMPARE(cell(1, 2), QStringLiteral("Administrator"));
    QVERIFY(selectedCount() == 0);
    // Nothing selected after the reload: the status bar names nobody.
    QVERIFY(m_window->StatusText().isEmpty());
    const int id = TfrmMain::RowId(row);
    // This is the second record in a fresh database, so its id is 2.
    QCOMPARE(id, 2);
    const QByteArray file = TestSupport::readFile(AppPaths::ConnectionFilePath(id));
    QVERIFY(file.contains("10.9.9.9"));

    // The saved computer connects with its own size.
    select(1);
    command(QStringLiteral("button"));
    QTRY_COMPARE(clientRuns().size(), 1);
    QVERIFY2((clientRuns().first() + QLatin1Char(' ')).contains(QStringLiteral(" /w:1280 /h:1024 ")),
             qPrintable(clientRuns().first()));
}

void TestMainWindow::connectMenuEntries()
{
    // The caption with "&" and the repeated full-screen entry must both come through unchanged.
    const QVector<DisplayChoice> choices = {
        sized(1024, 768),
        {QStringLiteral("以【全屏】连接"), QStringLiteral("*")},
        {QStringLiteral("R&D 1280x1024"), QStringLiteral("1280,1024")},
        {QStringLiteral("以【全屏】连接"), QStringLiteral("*")},
    };
    m_window->SetDisplayChoices(choices);
    const QList<QAction*> entries = menu()->actions();
    QCOMPARE(entries.size(), choices.size());
    for (int i = 0; i < choices.size(); ++i) {
        // Shown as given, with no accelerator letter taken from it.
        QCOMPARE(entries.at(i)->iconText(), choices.at(i).Caption);
        // No letter of a caption becomes a shortcut.
        QVERIFY(QKeySequence::mnemonic(entries.at(i)->text()).isEmpty());
        QCOMPARE(entries.at(i)->data().toString(), choices.at(i).Tag);
    }

    // An empty list of choices leaves the menu with no actions.
    m_window->SetDisplayChoices({});
    QVERIFY(menu()->actions().isEmpty());
}

void TestMainWindow::rightClickOpensMenu()
{
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    QWidget* viewport = list()->viewport();
    const QPoint at = list()->visualRect(listRow(0)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &click);
    auto* rowMenu = m_window->findChild<QMenu*>(QStringLiteral("pmRow"));
    QVERIFY(rowMenu);
    QTRY_VERIFY(rowMenu->isVisible());
    // The designed connect entries first and unchanged, then the row's commands.
    auto texts = [](QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions())
            t << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return t;
    };
    QStringList expected = texts(menu());
    QVERIFY(!expected.isEmpty());
    expected << QStringLiteral("-") << QStringLiteral("修改…") << QStringLiteral("移除")
             << QStringLiteral("复制地址") << QStringLiteral("复制名称");
    QCOMPARE(texts(rowMenu), expected);
    // The row under the pointer is selected before the menu opens.
    QCOMPARE(m_window->StatusText(), QStringLiteral("a")); // the row under the pointer is selected
    rowMenu->findChild<QAction*>(QStringLiteral("actCopyAddress"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.1"));
    rowMenu->hide();

    // Without choices and without a row there is no menu to show.
    m_window->SetDisplayChoices({});
    list()->clearSelection();
    const QPoint below(at.x(), list()->viewport()->height() - 2);
    QContextMenuEvent again(QContextMenuEvent::Mouse, below, viewport->mapToGlobal(below));
    QApplication::sendEvent(viewport, &again);
    QTest::qWait(20);
    QVERIFY(!rowMenu->isVisible());
}

void TestMainWindow::deleteAndF2_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Delete removes") << int(Qt::Key_Delete) << QStringLiteral("移除");
    QTest::newRow("F2 edits") << int(Qt::Key_F2) << QStringLiteral("修改");
}

void TestMainWindow::deleteAndF2()
{
    QFETCH(int, key);
    QFETCH(QString, caption);
    // Without a row: the button's own warning.
    QTest::keyClick(list(), Qt::Key(key));
    QCOMPARE(m_boxes->requests.size(), 1);
    QCOMPARE(m_boxes->requests.last().caption, caption);
    QCOMPARE(m_boxes->lastText(), key == Qt::Key_Delete ? kNoRowRemove : kNoRowEdit);

    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    reload();
    select(0);
    // Delete asks first. No keeps the row and Yes removes it.
    if (key == Qt::Key_Delete) {
        m_boxes->answer = MessageBox::Result::No;
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(m_boxes->lastText(), kConfirmRemove);
        QCOMPARE(listCount(), 1);
        m_boxes->answer = MessageBox::Result::Yes;
        QTest::keyClick(list(), Qt::Key_Delete);
        QCOMPARE(listCount(), 0);
    } else {
        // F2 opens the current row's editor, and saving renames the row and reloads the list.
        EditorDriver driver([](TfrmEditCompute* editor) {
            editor->findChild<QLineEdit*>(QStringLiteral("edtCName"))->setText(QStringLiteral("renamed"));
            editor->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        });
        QTest::keyClick(list(), Qt::Key_F2);
        QCOMPARE(driver.editIds, QList<int>{TfrmMain::RowId(listRow(0))});
        QCOMPARE(cell(0, 0), QStringLiteral("renamed"));
        // Reloaded with no row selected: the status bar names none.
        QCOMPARE(selectedCount(), 0);
        QVERIFY(m_window->StatusText().isEmpty());
    }
}

void TestMainWindow::resizableWindowKeepsItsSize()
{
    add(QStringLiteral("a"), QStringLiteral("10.0.0.1"), 3389);
    QCoreApplication::sendPostedEvents(m_window.get());
    const QSize designed = m_window->size();
    QCOMPARE(designed, QSize(484, 379));
    const QRect connectAt = button("btnConnect")->geometry();
    const int nameWidth = list()->header()->sectionSize(0);
    auto* tools = button("btnTools")->menu();
    auto* resizable = tools->findChild<QAction*>(QStringLiteral("actResizable"));
    QVERIFY(resizable->isCheckable());
    QVERIFY(!resizable->isChecked());
    // Off: held at the designed size.
    m_window->resize(1000, 700);
    QCoreApplication::processEvents();
    QCOMPARE(m_window->size(), designed);

    resizable->trigger();
    QVERIFY(m_window->Resizable());
    m_window->resize(1000, 700);
    QTRY_COMPARE(m_window->size(), QSize(1000, 700));
    QCoreApplication::processEvents();
    // The name column takes the whole growth: 1000 - 484 = 516 pixels wider.
    QCOMPARE(list()->header()->sectionSize(0), nameWidth + 1000 - 484);
    // The buttons at the right edge, unchanged in size; the banner at its height.
    QCOMPARE(button("btnConnect")->size(), connectAt.size());
    const QPoint connectRight = button("btnConnect")->mapTo(m_window.get(), QPoint(connectAt.width(), 0));
    QCOMPARE(m_window->width() - connectRight.x(), 484 - (375 + connectAt.right() + 1));
    QCOMPARE(m_window->findChild<QWidget*>(QStringLiteral("imgAD"))->height(), 80);
    QVERIFY(list()->width() > 800);
    // The designed size becomes the smallest the window can be.
    QVERIFY(m_window->minimumSize() == designed);

    // Kept with the position: the next start opens at that size, the name column wide again.
    m_window->close();
    createWindow();
    QCoreApplication::sendPostedEvents(m_window.get());
    QVERIFY(m_window->Resizable());
    QTRY_COMPARE(m_window->size(), QSize(1000, 700));
    QTRY_COMPARE(list()->header()->sectionSize(0), nameWidth + 1000 - 484);

    // Off again: exactly the designed window.
    button("btnTools")->menu()->findChild<QAction*>(QStringLiteral("actResizable"))->trigger();
    QTRY_COMPARE(m_window->size(), designed);
    QCOMPARE(button("btnConnect")->geometry(), connectAt);
    QCOMPARE(list()->header()->sectionSize(0), nameWidth);
}

void TestMainWindow::draggedColumnWidthsAreKept()
{
    QCoreApplication::sendPostedEvents(m_window.get());
    m_window->close();
    createWindow();
    QCoreApplication::sendPostedEvents(m_window.get());
    // Closing without a drag stores no widths.
    DbQuery q(m_dm->PubConn);
    q.SetSQL(QStringLiteral("select count(*) from settings where settingkey='colwidths'"));
    q.Open();
    QCOMPARE(q.FieldAsInteger(0), 0LL);
    q.Close();

    // Resizing a section is the same signal a drag gives. Only that column is kept, and the others
    // stay as designed.
    list()->header()->resizeSection(1, 211); // as a drag does
    m_window->close();
    createWindow();
    QCoreApplication::sendPostedEvents(m_window.get());
    QCOMPARE(list()->header()->sectionSize(1), 211);
    QCOMPARE(list()->header()->sectionSize(0), 100);
}

void TestMainWindow::fileDialogsStartWhereTheLastEnded()
{
    QCoreApplication::sendPostedEvents(m_window.get());
    // Until something is chosen, the dialog starts in the home folder.
    QCOMPARE(m_window->StartFolder(TfrmMain::FileChoice::ImportFiles), QDir::homePath());
    const QString folder = m_env->root() + QStringLiteral("picked");
    QVERIFY(QDir().mkpath(folder));
    // The chosen file need not exist. Its folder is still kept as the start for the next file
    // choice.
    TfrmMain::SetFileChooserForTesting(
        [&](QWidget*, TfrmMain::FileChoice) { return QStringList{folder + QStringLiteral("/none.csv")}; });
    button("btnTools")->menu()->findChild<QAction*>(QStringLiteral("actImportFiles"))->trigger();
    TfrmMain::SetFileChooserForTesting({});
    QCOMPARE(QDir(m_window->StartFolder(TfrmMain::FileChoice::ImportFiles)), QDir(folder));
    // Each kind of choice keeps its own.
    QCOMPARE(m_window->StartFolder(TfrmMain::FileChoice::ExportCsv), QDir::homePath());
}

void TestMainWindow::headerClickSortsTheViewOnly()
{
    add(QStringLiteral("张三"), QStringLiteral("10.0.0.20"), 3389);
    add(QStringLiteral("阿里"), QStringLiteral("10.0.0.3"), 3390);
    add(QStringLiteral("Beta"), QStringLiteral("db.example"), 3389);
    add(QStringLiteral("陈"), QStringLiteral("10.0.0.3"), 3389);
    reload();
    auto names = [this] {
        QStringList n;
        for (int i = 0; i < listCount(); ++i)
            n << cell(i, 0);
        return n;
    };
    const QStringList designed = names();
    select(1);
    QHeaderView* header = list()->header();
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    click(0);
    // By pinyin: a li, Beta, chen, zhang san.
    QCOMPARE(names(), QStringList({"阿里", "Beta", "陈", "张三"}));
    QCOMPARE(m_window->StatusText(), QStringLiteral("阿里")); // the selected row stays selected
    click(0);
    QCOMPARE(names(), QStringList({"张三", "陈", "Beta", "阿里"}));
    click(0);
    QCOMPARE(names(), designed);
    // Addresses by number, then port; names after the numbers.
    click(1);
    QCOMPARE(names(), QStringList({"陈", "阿里", "张三", "Beta"}));

    // Nothing stored changed, and the order is kept for the next start.
    DbQuery q(m_dm->PubConn);
    // Sorting changes no stored displayorder. The sort is kept as a setting, and the next window
    // shows the same order.
    q.SetSQL(QStringLiteral("select count(*) from compute where displayorder<>0"));
    q.Open();
    QCOMPARE(q.FieldAsInteger(0), 0LL);
    q.Close();
    m_window->close();
    createWindow();
    QCoreApplication::sendPostedEvents(m_window.get());
    QTRY_VERIFY(!m_window->ListLoading());
    QCOMPARE(names(), QStringList({"陈", "阿里", "张三", "Beta"}));
    QVERIFY(list()->header()->isSortIndicatorShown()); // the old window's header is gone
}

void TestMainWindow::findBarAfterFocusMovedAway()
{
    add(QStringLiteral("财务部"), QStringLiteral("192.0.2.3"), 3389);
    reload();
    auto* find = m_window->findChild<QLineEdit*>(QStringLiteral("edtFind"));
    m_window->OpenFind(QStringLiteral("cwb"));
    QVERIFY(m_window->FindOpen());
    // The focus left the field (a started client took it and gave it back elsewhere).
    button("btnNew")->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(!m_window->FindOpen());

    m_window->OpenFind(QStringLiteral("cwb"));
    button("btnNew")->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(m_window->FindOpen());
    QTest::keyClicks(find, QStringLiteral("192"));
    QCOMPARE(find->text(), QStringLiteral("192"));
}

void TestMainWindow::quickConnectStoresNothing()
{
    add(QStringLiteral("财务部"), QStringLiteral("192.0.2.3"), 3389);
    reload();
    // An address with a port that matches no computer shows a single row offering to connect to
    // it.
    m_window->OpenFind(QStringLiteral("127.0.0.1:13389"));
    QCOMPARE(listCount(), 1);
    QCOMPARE(cell(0, 0), QStringLiteral("快速连接 127.0.0.1:13389"));
    // The one row is selected, as a single match is.
    QCOMPARE(selectedCount(), 1);
    // An address that a computer has is found, not offered.
    auto* find = m_window->findChild<QLineEdit*>(QStringLiteral("edtFind"));
    // An address stored for a computer finds that computer instead of offering a new one.
    find->setText(QStringLiteral("192.0.2.3"));
    QCOMPARE(cell(0, 0), QStringLiteral("财务部"));
    find->setText(QStringLiteral("127.0.0.1:13389"));
    QCOMPARE(cell(0, 0), QStringLiteral("快速连接 127.0.0.1:13389"));

#ifndef Q_OS_WIN
    CredentialsDialog::SetPromptForTesting([&](QWidget*, QString* account, QString* password) {
        *account = QStringLiteral("bob");
        *password = QStringLiteral("typed");
        return true;
    });
#endif
    QTest::keyClick(find, Qt::Key_Return);
    CredentialsDialog::SetPromptForTesting({});
#ifdef Q_OS_WIN
    QTRY_COMPARE(clientRuns().size(), 1);
    QVERIFY2(clientRuns().first().contains(QStringLiteral("/v:127.0.0.1:13389")),
             qPrintable(clientRuns().first()));
#else
    QTRY_COMPARE(clientRuns().size(), 1);
    // The offered row connects full screen with the typed login. Nothing is stored: the count is
    // still 1.
    QVERIFY2(clientRuns().first().contains(QStringLiteral(" /v:127.0.0.1:13389 /f ")),
             qPrintable(clientRuns().first()));
    QVERIFY(clientRuns().first().contains(QStringLiteral(" /u:bob /from-stdin:force")));
#endif
    QVERIFY(m_boxes->requests.isEmpty());
    DbQuery q(m_dm->PubConn);
    q.SetSQL(QStringLiteral("select count(*) from compute"));
    q.Open();
    QCOMPARE(q.FieldAsInteger(0), 1LL);
    q.Close();

    // 保存… opens the editor with the address filled in.
    EditorDriver driver([](TfrmEditCompute* editor) {
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("edtIPAddress"))->text(),
                 QStringLiteral("127.0.0.1"));
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("edtIPPort"))->text(), QStringLiteral("13389"));
        editor->findChild<QLineEdit*>(QStringLiteral("edtLoginPWD"))->setText(QStringLiteral("pw"));
        editor->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        if (editor->isVisible()) // refused: never leave the test waiting on it
            editor->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    select(0);
    // Edit on the offered row opens a new editor with the address and the port split out. Saving
    // stores it and closes the find, so the list shows both.
    button("btnEdit")->click();
    QCOMPARE(driver.editIds, QList<int>{-1});
    QVERIFY(!m_window->FindOpen());
    QCOMPARE(listCount(), 2);
}

void TestMainWindow::onlineMarksFromTheRdpPort()
{
    QTcpServer open;
    QVERIFY(open.listen(QHostAddress::LocalHost));
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The probe's port is free again once the probe is destroyed, so nothing answers on it.
        closedPort = probe.serverPort(); // free again once closed
    }
    add(QStringLiteral("up"), QStringLiteral("127.0.0.1"), open.serverPort());
    add(QStringLiteral("down"), QStringLiteral("127.0.0.1"), closedPort);
    reload();
    auto* action = button("btnTools")->menu()->findChild<QAction*>(QStringLiteral("actOnlineCheck"));
    QVERIFY(!action->isChecked());
    // Off: no marks, nothing probed.
    QTest::qWait(300);
    QVERIFY(listRow(0).data(Qt::ToolTipRole).toString().isEmpty());
    QCOMPARE(open.hasPendingConnections(), false);

    action->trigger();
    QVERIFY(m_window->OnlineCheck());
    QTRY_VERIFY_WITH_TIMEOUT(listRow(0).data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("在线")),
                             5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        listRow(1).data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("无法连接")), 5000);
    const QIcon upIcon = qvariant_cast<QIcon>(listRow(0).data(Qt::DecorationRole));
    const QIcon downIcon = qvariant_cast<QIcon>(listRow(1).data(Qt::DecorationRole));
    // The reachable and the unreachable row carry different icons.
    QVERIFY(upIcon.pixmap(16, 16).toImage() != downIcon.pixmap(16, 16).toImage());

    // Kept for the next start; off again takes the marks away.
    m_window->close();
    createWindow();
    QCoreApplication::sendPostedEvents(m_window.get());
    // The setting is kept for the next window. Turning it off removes the marks at once.
    QVERIFY(m_window->OnlineCheck());
    button("btnTools")->menu()->findChild<QAction*>(QStringLiteral("actOnlineCheck"))->trigger();
    QVERIFY(!m_window->OnlineCheck());
    QVERIFY(listRow(0).data(Qt::ToolTipRole).toString().isEmpty());
}

void TestMainWindow::showAd_data()
{
    QTest::addColumn<bool>("gif");
    QTest::newRow("a GIF replaces the banner and its link") << true;
    QTest::newRow("not a GIF: banner and link stay") << false;
}

void TestMainWindow::showAd()
{
    QFETCH(bool, gif);
    auto* banner = m_window->findChild<AdBanner*>(QStringLiteral("imgAD"));
    const QString path = AppPaths::WorkDir() + QStringLiteral("ad.gif");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Either the built-in GIF or bytes that are not a GIF.
    file.write(gif ? TestSupport::readFile(QStringLiteral(":/banner.gif")) : QByteArray("\x89PNG not a gif"));
    file.close();
    // The file and link are read when the show-ad event is handled. Both are cleared afterwards,
    // so later tests start without them.
    AdImageFile = path;
    AdLinkUrl = QStringLiteral("http://ads.example/landing");

    QCoreApplication::postEvent(m_window.get(), new QEvent(WM_SHOWAD));
    QCoreApplication::sendPostedEvents(m_window.get());

    // Only a GIF replaces the picture and its link. Other data leaves the home link and raises no
    // box.
    QCOMPARE(banner->Link(), gif ? AdLinkUrl : AdBanner::HomeUrl());
    QVERIFY(m_boxes->requests.isEmpty());
    AdImageFile.clear();
    AdLinkUrl.clear();
}

QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
