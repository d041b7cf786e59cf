// Acting on many computers at once, on a real database of generated computers in groups: moving
// 1,000 selected computers to a group, and removing 1,000 at once, each through the data module's
// operation the window calls (one transaction, memberships, and the connection files removed).
// The goal for each is at most 100 ms of the GUI thread.
//   bench_groups [COUNT]     (default 100,000 computers in 1,010 groups of 3 levels; 7 rounds each)
#include "ComputerGenerator.h"
#include "TestSupport.h"

#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerGroup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace
{
constexpr int kSelected = 1000;
constexpr int kRounds = 7;

struct Figures {
    double median, min, max;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Every selected computer has a connection file, as after a connect, and uses its group's account,
// so the operation removes every one of them: the most it ever removes.
void prepare(TDM& dm, const QVector<int>& ids)
{
    for (int id : ids) {
        QFile file(AppPaths::ConnectionFilePath(id));
        if (file.open(QIODevice::WriteOnly))
            file.write("full address:s:10.0.0.9:3389\r\nusername:s:\r\n");
    }
    dm.PubConn.ExecSQL(QStringLiteral("begin"));
    DbQuery q(dm.PubConn);
    for (int id : ids) {
        q.SetSQL(QStringLiteral("update compute set account='' where id=:Id"));
        q.SetParam(QStringLiteral("Id"), static_cast<long long>(id));
        q.ExecSQL();
    }
    dm.PubConn.ExecSQL(QStringLiteral("commit"));
}

void print(const char* what, const Figures& f)
{
    std::printf("%-44s median %7.1f ms   min %7.1f   max %7.1f\n", what, f.median, f.min, f.max);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    TestEnvironment env;
    MessageRecorder boxes;
    TDM dm(nullptr);
    ComputerGenerator generator;
    generator.Fill(dm.PubConn, count);

    // 10 groups at the top, 10 in each, 9 in each of those: 1,010 groups; the computers spread
    // over the lowest level in runs of neighbouring ids.
    const QVector<int> lowest = ComputerGenerator::MakeGroupTree(dm, true);
    QVector<int> all(count);
    std::iota(all.begin(), all.end(), 1);
    ComputerGenerator::SpreadOver(dm, all, lowest);

    std::mt19937 random(20261213u);
    // A selection spread over the list (Ctrl-click across groups), or a run of neighbours
    // (Shift-click).
    const auto select = [&](bool spread) {
        QVector<int> ids = all;
        if (spread) {
            std::shuffle(ids.begin(), ids.end(), random);
            ids.resize(kSelected);
        } else {
            const int from = std::uniform_int_distribution<int>(0, int(all.size()) - kSelected)(random);
            ids = ids.mid(from, kSelected);
        }
        return ids;
    };

    std::vector<double> move[2];
    std::vector<double> remove[2];
    for (int spread = 0; spread < 2; ++spread) {
        for (int round = 0; round < kRounds; ++round) {
            const QVector<int> ids = select(spread);
            prepare(dm, ids);
            QElapsedTimer timer;
            timer.start();
            dm.MoveComputersToGroup(ids, lowest.at(round % lowest.size()));
            move[spread].push_back(timer.nsecsElapsed() / 1e6);
        }
        for (int round = 0; round < kRounds; ++round) {
            const QVector<int> ids = select(spread);
            prepare(dm, ids);
            QElapsedTimer timer;
            timer.start();
            const QVector<int> removed = dm.RemoveComputers(ids);
            remove[spread].push_back(timer.nsecsElapsed() / 1e6);
            if (removed.size() != kSelected) {
                std::fprintf(stderr, "removed %d of %d\n", int(removed.size()), kSelected);
                return 1;
            }
            // As many new ones in a group, so every round sees the same list size.
            const QSet<int> gone(removed.begin(), removed.end());
            all.erase(std::remove_if(all.begin(), all.end(), [&](int id) { return gone.contains(id); }),
                      all.end());
            generator.Fill(dm.PubConn, kSelected);
            DbQuery q(dm.PubConn);
            const int last = ComputerRecord::MaxComputeId(q);
            QVector<int> added(kSelected);
            std::iota(added.begin(), added.end(), last - kSelected + 1);
            dm.MoveComputersToGroup(added, lowest.at(round % lowest.size()));
            all += added;
        }
    }

    // The floor of both: the 1,000 connection files removed alone.
    std::vector<double> files;
    for (int round = 0; round < kRounds; ++round) {
        const QVector<int> ids = select(true);
        prepare(dm, ids);
        QElapsedTimer timer;
        timer.start();
        for (int id : ids)
            QFile::remove(AppPaths::ConnectionFilePath(id));
        files.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::printf("%d computers in %d groups, %d selected, %d rounds\n", count, int(dm.ReadGroups().size()),
                kSelected, kRounds);
    print("move 1,000 neighbours to a group", figures(move[0]));
    print("move 1,000 spread over the list to a group", figures(move[1]));
    print("remove 1,000 neighbours at once", figures(remove[0]));
    print("remove 1,000 spread over the list at once", figures(remove[1]));
    print("floor: 1,000 connection files removed alone", figures(files));
    return 0;
}
