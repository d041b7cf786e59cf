// Importing files as people have them: a 10,000-row CSV saved in GBK (read, preview, store), an
// RDCMan list of 5,000 servers in 100 groups (read, and stored with and without its groups), and an mRemoteNG
// list of 4,500 passwords at 10,000 key rounds, read on every core, with the window's longest stall while it
// is read on the worker thread. Goals: GBK CSV read and preview ≤ 1 s, stored ≤ 3 s; RDCMan read ≤ 0.2 s;
// mRemoteNG: the window answers throughout (longest stall ≤ 100 ms).
#include "ComputerGenerator.h"
#include "ImportFixtures.h"
#include "TestSupport.h"

#include "exchange/ComputerImporter.h"
#include "exchange/CsvExporter.h"
#include "exchange/CsvReader.h"
#include "exchange/MRemoteNgReader.h"
#include "exchange/RdgReader.h"
#include "store/ComputerGroup.h"
#include "store/DbConnection.h"
#include "ui/ComputerTransfer.h"
#include "ui/ImportPreviewDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kCsvRows = 10000;
constexpr int kRdgServers = 5000;
constexpr int kPasswords = 4500;
constexpr int kRounds = 10000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Generated computers exported as CSV, then saved again in GBK as a Chinese spreadsheet would.
const QString& gbkCsv()
{
    static const QString path = [] {
        ComputerGenerator generator;
        QList<ComputerRecord> rows;
        for (int i = 0; i < kCsvRows; ++i)
            rows.append(generator.Next());
        const QString utf8 = folder().filePath(QStringLiteral("utf8.csv"));
        CsvExporter::Write(utf8, rows);
        QFile in(utf8);
        if (!in.open(QIODevice::ReadOnly))
            qFatal("cannot read the export");
        const QString text = QString::fromUtf8(in.readAll().mid(3));
        QStringEncoder gbk("GB18030");
        if (!gbk.isValid())
            qFatal("this Qt has no GB18030 encoder");
        const QString file = folder().filePath(QStringLiteral("gbk.csv"));
        writeFile(file, gbk(text));
        return file;
    }();
    return path;
}

const QString& rdgFile()
{
    static const QString path = [] {
        QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RDCMan programVersion=\"2.7\" "
            "schemaVersion=\"3\">\n<file>\n<properties><name>big</name></properties>\n"
            "<logonCredentials inherit=\"None\"><profileName scope=\"Local\">Custom</profileName>"
            "<userName>ops</userName><password /><domain>CORP</domain></logonCredentials>\n";
        for (int g = 0; g < kRdgServers / 50; ++g) {
            xml += "<group><properties><name>Group " + QByteArray::number(g) + "</name></properties>\n";
            for (int s = 0; s < 50; ++s) {
                const int n = g * 50 + s;
                xml +=
                    "<server><properties><name>10." + QByteArray::number(n / 250) + '.' +
                    QByteArray::number(n % 250) + ".1</name><displayName>服务器 " + QByteArray::number(n) +
                    "</displayName><comment>note</comment></properties>"
                    "<connectionSettings inherit=\"None\"><port>3390</port></connectionSettings></server>\n";
            }
            xml += "</group>\n";
        }
        xml += "</file>\n</RDCMan>\n";
        const QString file = folder().filePath(QStringLiteral("big.rdg"));
        writeFile(file, xml);
        return file;
    }();
    return path;
}

const QString& mremotengFile()
{
    static const QString path = [] {
        const QByteArray xml = ImportFixtures::mremotengList(kPasswords, kRounds);
        const QString file = folder().filePath(QStringLiteral("confCons.xml"));
        writeFile(file, xml);
        return file;
    }();
    return path;
}

// A fresh program folder with an empty database as the program opens it (group tables included),
// opened; kept to the end (see bench_import_csv).
struct EmptyStore {
    TestEnvironment env;
    DbConnection conn;
    EmptyStore()
    {
        env.createDatabase(conn);
        for (const QString& statement : ComputerGroup::TableStatements())
            conn.ExecSQL(statement);
    }
};
std::vector<std::unique_ptr<EmptyStore>>& keptStores()
{
    static std::vector<std::unique_ptr<EmptyStore>> stores;
    return stores;
}

void BM_GbkCsv_Read(benchmark::State& state)
{
    const QString file = gbkCsv();
    for (auto _ : state) {
        const ImportBatch batch = CsvReader::Read(file);
        if (batch.entries.size() != kCsvRows)
            state.SkipWithError("not every row was read");
    }
}
BENCHMARK(BM_GbkCsv_Read)->Unit(benchmark::kMillisecond);

// What the user waits for before the preview: reading, the duplicate check, the dialog's rows.
void BM_GbkCsv_ReadAndPreview(benchmark::State& state)
{
    const QString file = gbkCsv();
    EmptyStore store;
    for (auto _ : state) {
        const ImportBatch batch = CsvReader::Read(file);
        const QVector<bool> duplicate =
            ComputerImporter::MarkDuplicates(batch.entries, ComputerImporter::StoredKeys(store.conn));
        ImportPreviewDialog dialog(nullptr, batch.entries, duplicate, batch.SkippedLines());
        benchmark::DoNotOptimize(dialog.ChosenCount());
    }
}
BENCHMARK(BM_GbkCsv_ReadAndPreview)->Unit(benchmark::kMillisecond);

void BM_GbkCsv_Store(benchmark::State& state)
{
    const ImportBatch batch = CsvReader::Read(gbkCsv());
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<EmptyStore>();
        state.ResumeTiming();
        const ComputerImporter::Result result = ComputerImporter::Store(store->conn, batch.entries, {});
        if (result.ids.size() != kCsvRows)
            state.SkipWithError("not every computer was stored");
        state.PauseTiming();
        store->conn.Close();
        keptStores().push_back(std::move(store));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GbkCsv_Store)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Rdg5000_Read(benchmark::State& state)
{
    const QString file = rdgFile();
    for (auto _ : state) {
        const ImportBatch batch = RdgReader::Read(file);
        if (batch.entries.size() != kRdgServers)
            state.SkipWithError("not every server was read");
    }
}
BENCHMARK(BM_Rdg5000_Read)->Unit(benchmark::kMillisecond);

// The 5,000 servers stored: in their 100 groups (made in the same transaction), and, for the cost
// of the groups, the same servers without them.
void storeRdg(benchmark::State& state, bool withGroups)
{
    ImportBatch batch = RdgReader::Read(rdgFile());
    if (!withGroups) {
        for (ImportEntry& e : batch.entries)
            e.groups.clear();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<EmptyStore>();
        state.ResumeTiming();
        const ComputerImporter::Result result = ComputerImporter::Store(store->conn, batch, {});
        if (result.ids.size() != kRdgServers)
            state.SkipWithError("not every server was stored");
        state.PauseTiming();
        store->conn.Close();
        keptStores().push_back(std::move(store));
        state.ResumeTiming();
    }
}
void BM_Rdg5000_Store(benchmark::State& state)
{
    storeRdg(state, true);
}
BENCHMARK(BM_Rdg5000_Store)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_Rdg5000_StoreWithoutGroups(benchmark::State& state)
{
    storeRdg(state, false);
}
BENCHMARK(BM_Rdg5000_StoreWithoutGroups)->Unit(benchmark::kMillisecond)->Iterations(3);

// The passwords opened on every core the process may use (run under `taskset -c 0` for one).
void BM_MRemoteNg4500_Read(benchmark::State& state)
{
    const QString file = mremotengFile();
    for (auto _ : state) {
        const ImportBatch batch = MRemoteNgReader::Read(file);
        if (batch.entries.size() != kPasswords ||
            batch.entries.last().password != QLatin1String("password-4499"))
            state.SkipWithError("the passwords did not open");
    }
    state.counters["threads"] = QThread::idealThreadCount();
}
BENCHMARK(BM_MRemoteNg4500_Read)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same through the window's path: read on the worker thread with the progress dialog, while
// a timer on the window's thread notes the longest time it waited for its turn.
void BM_MRemoteNg4500_WindowStall(benchmark::State& state)
{
    const QString file = mremotengFile();
    double longest = 0;
    for (auto _ : state) {
        QWidget window;
        window.show();
        QElapsedTimer since;
        since.start();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        tick.start();
        bool cancelled = false;
        const ImportBatch batch = ComputerTransfer::ReadInBackground(&window, {file}, &cancelled);
        if (batch.entries.size() != kPasswords)
            state.SkipWithError("the list was not read");
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_MRemoteNg4500_WindowStall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    keptStores().clear();
    return 0;
}
