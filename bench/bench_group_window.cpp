// The list with its groups in the window, in-process and offscreen: 100,000 computers in 1,010
// groups of 3 levels plus one group of 10,000. Measured on the GUI thread:
// - the whole list read and shown as a tree (after the first screenful);
// - the first screenful of a reload, as at start-up (groups and membership read first);
// - opening and closing the group of 10,000 (with the repaint);
// - 1,000 selected computers dropped onto a group (the drop, the store's move, the tree anew);
// - 1,000 selected computers removed at once (Remove, Yes, the rows and files gone);
// - one keystroke of a find that matches by a group's name.
//   bench_group_window [COUNT]
#include "ComputerGenerator.h"
#include "TestSupport.h"

#include "datamodule/DM_Unit.h"
#include "ui/ComputerListModel.h"
#include "ui/ComputerTreeModel.h"
#include "ui/Main_Unit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace
{
constexpr int kRounds = 7;
constexpr int kSelected = 1000;
constexpr int kBigGroup = 10000;

double elapsedMs(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// The GUI thread's own CPU time: beside the wall time, it shows what a loaded machine adds.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// One measured step, round by round: its wall time and the thread's CPU time.
struct Series {
    std::vector<double> wall, cpu;
};
struct Timed {
    QElapsedTimer wall;
    double cpu0;
    Timed() : cpu0(threadCpuMs()) { wall.start(); }
    void into(Series& series)
    {
        series.wall.push_back(elapsedMs(wall));
        series.cpu.push_back(threadCpuMs() - cpu0);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char* what, const Series& s)
{
    std::printf("%-52s median %7.1f ms   min %7.1f   max %7.1f   CPU median %6.1f ms\n", what, median(s.wall),
                *std::min_element(s.wall.begin(), s.wall.end()),
                *std::max_element(s.wall.begin(), s.wall.end()), median(s.cpu));
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    TestEnvironment env;
    MessageRecorder boxes;
    std::unique_ptr<TfrmMain> window = std::make_unique<TfrmMain>();
    TDM dm(window.get());
    ComputerGenerator generator;
    generator.Fill(dm.PubConn, count);

    const QVector<int> lowest = ComputerGenerator::MakeGroupTree(dm);
    const int big = dm.CreateGroup(QStringLiteral("大组"), 0);
    QVector<int> all(count);
    std::iota(all.begin(), all.end(), 1);
    dm.MoveComputersToGroup(all.mid(0, kBigGroup), big);
    ComputerGenerator::SpreadOver(dm, all.mid(kBigGroup), lowest);

    window->show();
    QCoreApplication::sendPostedEvents(window.get());
    QElapsedTimer load;
    load.start();
    while (window->ListLoading())
        QApplication::processEvents();
    const double loadMs = elapsedMs(load);

    auto* view = window->findChild<QTreeView*>(QStringLiteral("lvCompute"));
    auto* tree = window->findChild<ComputerTreeModel*>();
    auto* flat = window->findChild<ComputerListModel*>(QString(), Qt::FindDirectChildrenOnly);
    if (view->model() != tree) {
        std::fprintf(stderr, "the list shows no groups\n");
        return 1;
    }

    // The first screenful of a reload, as at start-up: the groups and who is in which, the first
    // rows, the tree, painted.
    Series firstScreen;
    for (int round = 0; round < kRounds; ++round) {
        Timed t;
        window->LoadComputeList();
        view->viewport()->repaint();
        t.into(firstScreen);
        while (window->ListLoading())
            QApplication::processEvents();
    }

    Series expand, collapse;
    for (int round = 0; round < kRounds; ++round) {
        const QModelIndex group = tree->IndexOfGroup(big);
        Timed t;
        view->expand(group);
        QApplication::processEvents();
        view->viewport()->repaint();
        t.into(expand);
        t = Timed();
        view->collapse(group);
        QApplication::processEvents();
        view->viewport()->repaint();
        t.into(collapse);
    }

    std::mt19937 random(20261213u);
    auto pick = [&] {
        QVector<int> ids;
        for (int row = 0; row < flat->MatchCount(); ++row)
            ids << flat->RowId(row);
        std::shuffle(ids.begin(), ids.end(), random);
        ids.resize(kSelected);
        return ids;
    };
    auto selectRows = [&](const QVector<int>& ids) {
        QItemSelection selection;
        QModelIndexList rows;
        for (const int listRow : flat->RowsOf(ids)) {
            const QModelIndex row = tree->IndexOfListRow(listRow);
            selection.select(row, row.siblingAtColumn(ComputerListModel::ColumnCount - 1));
            rows << row;
        }
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        return rows;
    };

    Series move, remove;
    for (int round = 0; round < kRounds; ++round) {
        const QModelIndexList rows = selectRows(pick());
        const QModelIndex target = tree->IndexOfGroup(lowest.at(round));
        Timed t;
        std::unique_ptr<QMimeData> data(tree->mimeData(rows));
        tree->dropMimeData(data.get(), Qt::MoveAction, -1, 0, target);
        QApplication::processEvents();
        view->viewport()->repaint();
        t.into(move);
    }
    for (int round = 0; round < kRounds; ++round) {
        selectRows(pick());
        Timed t;
        window->findChild<QPushButton*>(QStringLiteral("btnRemove"))->click();
        QApplication::processEvents();
        view->viewport()->repaint();
        t.into(remove);
    }

    Series find;
    for (int round = 0; round < kRounds; ++round) {
        Timed t;
        window->OpenFind(QStringLiteral("大"));
        QApplication::processEvents();
        view->viewport()->repaint();
        t.into(find);
        window->CloseFind();
    }

    std::printf("%d computers in %d groups; the whole list read and shown in %.0f ms\n", count,
                int(dm.ReadGroups().size()), loadMs);
    print("first screenful of a reload, painted", firstScreen);
    print("open the group of 10,000", expand);
    print("close the group of 10,000", collapse);
    print("drop 1,000 selected onto a group", move);
    print("remove 1,000 selected at once", remove);
    print("find by a group's name (one keystroke, 10,000 shown)", find);
    return 0;
}
