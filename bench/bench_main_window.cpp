// The main window in-process, on a real encrypted database of generated computers: the list load
// beside the bare cost of reading the same rows, and the connect action beside the bare process
// spawn. Runs offscreen.
#include "ComputerGenerator.h"
#include "TestSupport.h"

#include "connection/ClientLauncher.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "platform/Platform.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"
#include "ui/ComputerListModel.h"
#include "ui/Main_Unit.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

namespace
{

// The stand-in client: exits at once. Only its start is part of a connect.
const char* const kStandInClient = "/bin/true";

// One program state: an isolated environment, the main window and the data module on a database
// of `count` generated computers, plus one computer with a saved account and password to connect
// to. The list is loaded as at start-up.
struct World {
    int count;
    TestEnvironment env;
    MessageRecorder messages;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TDM> dm;
    QTreeView* list = nullptr;
    ComputerListModel* model = nullptr;
    QPushButton* connect = nullptr;
    int targetId = 0;

    explicit World(int n) : count(n)
    {
        window = std::make_unique<TfrmMain>();
        dm = std::make_unique<TDM>(window.get()); // creates the database, posts the list load
        ComputerGenerator().Fill(dm->PubConn, count - 1);
        ComputerRecord target;
        target.cname = QStringLiteral("srv-connect-target");
        target.ipaddress = QStringLiteral("10.20.30.40");
        target.account = QStringLiteral("CORP\\zhangwei");
        target.loginpwd = QStringLiteral("Pw-123456!x");
        target.screenwidth = 1440;
        target.screenheight = 900;
        DbQuery q(dm->PubConn);
        targetId = ComputerRecord::InsertCompute(q, target);

        list = window->findChild<QTreeView*>(QStringLiteral("lvCompute"));
        model = qobject_cast<ComputerListModel*>(list->model());
        connect = window->findChild<QPushButton*>(QStringLiteral("btnConnect"));
        window->show();
        QCoreApplication::processEvents(); // the list load and the first paint
        QCoreApplication::processEvents();
    }

    // A new session on the same database: a new window and data module, the list loaded as at
    // start-up.
    void Restart()
    {
        window->hide();
        dm.reset();
        window.reset();
        window = std::make_unique<TfrmMain>();
        dm = std::make_unique<TDM>(window.get());
        list = window->findChild<QTreeView*>(QStringLiteral("lvCompute"));
        model = qobject_cast<ComputerListModel*>(list->model());
        connect = window->findChild<QPushButton*>(QStringLiteral("btnConnect"));
        window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        FinishLoad();
    }

    // The rows after the first screenful arrive from the event loop.
    void FinishLoad()
    {
        while (window->ListLoading())
            QCoreApplication::processEvents();
    }

    ~World()
    {
        window->hide();
        dm.reset();
        window.reset();
    }

    bool SelectTarget()
    {
        FinishLoad();
        const int row = model->RowOf(targetId);
        if (row < 0)
            return false;
        list->setCurrentIndex(model->index(row, 0));
        return true;
    }
};

std::unique_ptr<World> g_world;

World& world(int count)
{
    if (!g_world || g_world->count != count) {
        g_world.reset(); // one environment at a time: it sets the program's folders
        g_world = std::make_unique<World>(count);
    }
    return *g_world;
}

// The client's grandchildren are handed to us (see main) and reaped here, outside the timing.
void reapClients()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// ---- list load ----------------------------------------------------------------------------

// The list statement stepped through the C API, every column touched, nothing kept.
long long stepListQuery(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "Select id,cname,ipaddress,ipport,account,memo from compute order by displayorder",
                       -1, &stmt, nullptr);
    long long touched = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        touched += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 3);
        for (int c : {1, 2, 4, 5}) {
            sqlite3_column_text(stmt, c);
            touched += sqlite3_column_bytes(stmt, c);
        }
    }
    sqlite3_finalize(stmt);
    return touched;
}

// Floor: the list statement through the C API.
void ListQuery_RawSqlite(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    sqlite3* db = w.dm->PubConn.Handle();
    for (auto _ : state) {
        benchmark::DoNotOptimize(stepListQuery(db));
    }
    state.counters["rows"] = w.count;
}

// The same with the connection's page cache emptied first, as at start-up: every page of the
// table is read and decrypted again.
void ListQuery_RawSqlite_ColdCache(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    sqlite3* db = w.dm->PubConn.Handle();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_db_release_memory(db);
        state.ResumeTiming();
        benchmark::DoNotOptimize(stepListQuery(db));
    }
}

// The store layer alone: the list statement through DbQuery, fields read as the window reads them.
void ListQuery_DbQuery(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    DbQuery& q = w.dm->qryTemp1;
    for (auto _ : state) {
        ComputerRecord::ListCompute(q);
        long long touched = 0;
        while (!q.Eof()) {
            touched += q.FieldAsInteger(0) + q.FieldAsInteger(3);
            touched += q.FieldAsString(1).size() + q.FieldAsString(2).size() + q.FieldAsString(4).size() +
                       q.FieldAsString(5).size();
            q.Next();
        }
        q.Close();
        benchmark::DoNotOptimize(touched);
    }
}

// LoadComputeList as at start-up: the first screenful, which the window shows at once (the rows
// after it are left to the event loop, which never runs here: the next call starts over).
void LoadComputeList_FirstScreen(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    for (auto _ : state)
        w.window->LoadComputeList();
    w.FinishLoad();
}

// The same to the last row, the batches after the first screenful included.
void LoadComputeList_All(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        w.model->Clear();
        state.ResumeTiming();
        w.window->LoadComputeList();
        w.FinishLoad();
    }
    if (w.model->rowCount() != w.count)
        state.SkipWithError("the list does not hold every computer");
}

// The whole load with the page cache emptied: every page is read and decrypted again.
void LoadComputeList_AllColdCache(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        w.model->Clear();
        sqlite3_db_release_memory(w.dm->PubConn.Handle());
        state.ResumeTiming();
        w.window->LoadComputeList();
        w.FinishLoad();
    }
}

// LoadComputeList over a full list, as after the editor's OK: the old rows go first.
void LoadComputeList_Reload(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.window->LoadComputeList();
        w.FinishLoad();
    }
}

// The first screenful and the paint that shows it.
void LoadComputeList_FirstAndPaint(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.window->LoadComputeList();
        w.list->viewport()->repaint();
    }
    w.FinishLoad();
}

// What a user waits for in the find bar: from a key press to the window repainted, the filter over
// every row included. The key goes to the window as a real key event, and the event loop then runs
// until the posted paint has been done (the paints counter shows that each key was painted).
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void pressKey(QWidget* target, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

// The first key of a session: typed in the list of a new window whose list has just loaded, it
// opens the find bar. Each round is a new session (window and data module), made outside the timing.
void Find_FirstKey(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    PaintCounter counter;
    for (auto _ : state) {
        state.PauseTiming();
        w.Restart();
        w.list->viewport()->installEventFilter(&counter);
        w.list->setFocus();
        QCoreApplication::processEvents();
        counter.paints = 0;
        state.ResumeTiming();
        pressKey(w.list, QLatin1Char('c'));
        state.PauseTiming();
        w.list->viewport()->removeEventFilter(&counter);
        if (counter.paints == 0)
            state.SkipWithError("the key was not painted");
        state.ResumeTiming();
    }
    w.window->CloseFind();
}

// The keys after it, typed into the open find bar: "cwbpc" one key at a time (财务部-PC-0001),
// started again from "c" outside the timing.
void Find_LaterKey(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    w.FinishLoad();
    auto* find = w.window->findChild<QLineEdit*>(QStringLiteral("edtFind"));
    const QString word = QStringLiteral("cwbpc");
    PaintCounter counter;
    w.list->viewport()->installEventFilter(&counter);
    int typed = word.size();
    long long keys = 0;
    long long matches = 0;
    for (auto _ : state) {
        if (typed == word.size()) {
            state.PauseTiming();
            w.window->OpenFind(QString());
            find->setText(word.left(1));
            QCoreApplication::processEvents();
            typed = 1;
            state.ResumeTiming();
        }
        pressKey(find, word.at(typed++));
        ++keys;
        matches += w.model->rowCount();
    }
    state.counters["paints_per_key"] = keys ? double(counter.paints) / double(keys) : 0;
    state.counters["matches_per_key"] = keys ? double(matches) / double(keys) : 0;
    w.list->viewport()->removeEventFilter(&counter);
    w.window->CloseFind();
}

// ---- connect ------------------------------------------------------------------------------

// Floor: the process spawn alone, with the arguments and standard input a connect hands over.
void Connect_SpawnFloor(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    ClientLauncher::Mode mode;
    mode.width = 1440;
    mode.height = 900;
    const std::vector<std::string> args = ClientLauncher::FreeRdpArguments(
        AppPaths::ConnectionFilePath(w.targetId), QStringLiteral("10.20.30.40"), 3389, mode,
        QStringLiteral("CORP\\zhangwei"), true, QStringLiteral("财务部服务器"));
    const std::string input = "Pw-123456!x\n";
    for (auto _ : state) {
        std::string error;
        if (!platform::spawnDetached(kStandInClient, args, input, &error))
            state.SkipWithError(error.c_str());
    }
    reapClients();
}

void runConnect(benchmark::State& state, bool removeFile)
{
    World& w = world(static_cast<int>(state.range(0)));
    if (!w.SelectTarget()) {
        state.SkipWithError("no row to connect to");
        return;
    }
    const QString path = AppPaths::ConnectionFilePath(w.targetId);
    const qsizetype messagesBefore = w.messages.requests.size();
    for (auto _ : state) {
        if (removeFile) {
            state.PauseTiming();
            QFile::remove(path);
            state.ResumeTiming();
        }
        w.connect->click();
    }
    reapClients();
    if (w.messages.requests.size() != messagesBefore)
        state.SkipWithError(qPrintable(QStringLiteral("a message box came up: ") + w.messages.lastText()));
    else if (!QFile::exists(path))
        state.SkipWithError("no connection file was written");
}

// Connect click to client started, the connection file already there.
void Connect_FilePresent(benchmark::State& state)
{
    runConnect(state, false);
}

// Connect click to client started, the file built first (template, protection, conversion, write).
void Connect_FileMissing(benchmark::State& state)
{
    runConnect(state, true);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZELVANE_RDP_CLIENT", kStandInClient);
    // The client runs detached: its middle process exits and the client is handed to the nearest
    // reaper. Being that reaper ourselves keeps finished stand-ins from piling up as zombies.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    for (int n : {1000, 10000, 100000}) {
        for (auto [name, fn] :
             {std::pair{"ListQuery_RawSqlite", &ListQuery_RawSqlite},
              std::pair{"ListQuery_RawSqlite_ColdCache", &ListQuery_RawSqlite_ColdCache},
              std::pair{"ListQuery_DbQuery", &ListQuery_DbQuery},
              std::pair{"LoadComputeList_FirstScreen", &LoadComputeList_FirstScreen},
              std::pair{"LoadComputeList_All", &LoadComputeList_All},
              std::pair{"LoadComputeList_AllColdCache", &LoadComputeList_AllColdCache},
              std::pair{"LoadComputeList_Reload", &LoadComputeList_Reload},
              std::pair{"LoadComputeList_FirstAndPaint", &LoadComputeList_FirstAndPaint},
              std::pair{"Find_FirstKey", &Find_FirstKey}, std::pair{"Find_LaterKey", &Find_LaterKey}})
            benchmark::RegisterBenchmark(name, fn)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    for (auto [name, fn] : {std::pair{"Connect_SpawnFloor", &Connect_SpawnFloor},
                            std::pair{"Connect_FilePresent", &Connect_FilePresent},
                            std::pair{"Connect_FileMissing", &Connect_FileMissing}})
        benchmark::RegisterBenchmark(name, fn)->Arg(10000)->Unit(benchmark::kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();
    g_world.reset();
    benchmark::Shutdown();
    return 0;
}
