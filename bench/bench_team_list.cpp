// Team lists against a private PostgreSQL server on 127.0.0.1 (tests/PgTestServer):
//  1. a list of 10,000 computers in 100 groups: the whole list read at connect (with and without
//     writing the local copy), the local copy read for an offline start, and one change of another
//     member read while connected;
//  2. MEMBERS members, each in its own thread with its own local store and connection, editing one
//     row a second for SECONDS seconds through TeamList, all on the same 20 rows so that edits
//     collide: every acknowledged edit must be on the server exactly once (no lost edit, no silent
//     overwrite), and the conflicts are counted.
//   bench_team_list [MEMBERS] [SECONDS]     (default 50 members, 60 s)
#include "PgTestServer.h"

#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "team/TeamCache.h"
#include "team/TeamConnection.h"
#include "team/TeamList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int kComputers = 10000;
constexpr int kRounds = 5;
constexpr int kHotRows = 20;

struct Figures {
    double median, min, max;
};

Figures figures(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-52s median %8.1f ms   min %8.1f   max %8.1f\n", what, f.median, f.min, f.max);
}

std::unique_ptr<DbConnection> localStore(const QString& path)
{
    auto local = std::make_unique<DbConnection>();
    local->SetDatabase(path);
    local->SetPassword(QStringLiteral("bench"));
    local->Open();
    for (const QString& statement : TeamCache::TableStatements())
        local->ExecSQL(statement);
    return local;
}

TeamListEntry join(DbConnection& local, const TeamConnectionSettings& settings)
{
    TeamListEntry entry;
    entry.settings = settings;
    DbQuery q(local);
    entry.id = TeamCache::AddList(q, entry);
    entry = TeamCache::List(q, entry.id);
    return entry;
}

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// One acknowledged edit: the row, the version the server gave it, the note written.
struct Saved {
    QString uuid;
    long long version;
    QString memo;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int members = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 60;
    if (!PgTestServer::Available()) {
        std::fprintf(stderr, "PostgreSQL server programs not found in %s\n",
                     qPrintable(PgTestServer::BinDir()));
        return 2;
    }
    PgTestServer server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 2;
    }
    const QString db = QStringLiteral("team");
    server.CreateDatabase(db, true);
    const QString password = server.CreateLogin(QStringLiteral("member"), QStringLiteral("zelvane_editor"));
    const TeamConnectionSettings settings = server.Settings(QStringLiteral("member"), password, db);
    server.AdminExec(
        db, QByteArray("insert into zelvane.computegroup (uuid, gname) select gen_random_uuid(), "
                       "'group ' || lpad(i::text, 3, '0') from generate_series(1, 100) i; "
                       "insert into zelvane.compute (uuid, group_uuid, cname, ipaddress, account, memo) "
                       "select gen_random_uuid(), (select uuid from zelvane.computegroup order by gname "
                       "offset i % 100 limit 1), 'server-' || lpad(i::text, 5, '0'), '10.' || (i / 65536) "
                       "|| '.' || (i / 256 % 256) || '.' || (i % 256), 'ops\\admin', 'note ' || i "
                       "from generate_series(1, ") +
                QByteArray::number(kComputers) + ") i");
    QTemporaryDir dir;

    // ---- 1. the whole list ----------------------------------------------------------------------
    std::vector<double> firstRead, reread, offline, oneChange;
    for (int round = 0; round < kRounds; ++round) {
        auto local = localStore(dir.filePath(QStringLiteral("read-%1.prop").arg(round)));
        const TeamListEntry entry = join(*local, settings);
        QElapsedTimer t;
        t.start();
        TeamList first(*local, entry);
        if (!first.Connect() || first.Computers().size() != kComputers) {
            std::fprintf(stderr, "connect: %s\n", qPrintable(first.LastError()));
            return 1;
        }
        firstRead.push_back(ms(t)); // connect, schema check, read, whole local copy written

        t.start();
        // A later start: the copy shown first, then the server read; the copy is not written again.
        DbQuery q(*local);
        TeamList again(*local, TeamCache::List(q, entry.id));
        again.LoadCopy();
        QElapsedTimer server;
        server.start();
        again.Connect();
        reread.push_back(ms(server));

        t.start();
        TeamList copy(*local, entry);
        copy.LoadCopy();
        offline.push_back(ms(t));
        if (copy.Computers().size() != kComputers)
            return 1;

        // Another member changes one row; this one reads only that.
        TeamConnection other;
        other.Connect(settings);
        other.Exec("update zelvane.compute set memo = $1 where cname = 'server-00042'",
                   {QStringLiteral("changed %1").arg(round)});
        t.start();
        again.Refresh();
        oneChange.push_back(ms(t));
    }
    std::printf("team list of %d computers in 100 groups, PostgreSQL 15 on 127.0.0.1, %d rounds\n",
                kComputers, kRounds);
    print("connect + whole list read + local copy written", figures(firstRead));
    print("connect + whole list read (copy there, unchanged)", figures(reread));
    print("local copy read (offline start)", figures(offline));
    print("one change of another member read", figures(oneChange));

    // ---- 2. members editing the same rows at once ----------------------------------------------
    QStringList hot;
    {
        TeamConnection admin;
        admin.Connect(server.AdminSettings(db));
        const TeamResult r = admin.Exec("select uuid::text from zelvane.compute order by cname limit $1::int",
                                        {QString::number(kHotRows)});
        for (int i = 0; i < r.Rows(); ++i)
            hot.append(r.Text(i, 0));
    }
    std::mutex lock;
    std::vector<Saved> saved;
    std::vector<double> latencies;
    std::atomic<int> conflicts{0}, missing{0}, failures{0}, attempts{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int m = 0; m < members; ++m) {
        threads.emplace_back([&, m] {
            std::unique_ptr<DbConnection> local;
            TeamListEntry entry;
            {
                std::lock_guard<std::mutex> guard(lock); // the store's key derivation, one at a time
                local = localStore(dir.filePath(QStringLiteral("member-%1.prop").arg(m)));
                entry = join(*local, settings);
            }
            TeamList list(*local, entry);
            if (!list.Connect(30)) {
                ++failures;
                return;
            }
            std::mt19937 random(unsigned(m) * 7919u + 1u);
            // Spread over the second, so the members do not all write at the same instant.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1000));
            for (int n = 0; n < seconds; ++n) {
                const auto due = start + std::chrono::seconds(n + 1);
                const TeamComputer* row = list.FindComputer(hot.at(int(random() % unsigned(hot.size()))));
                if (row) {
                    TeamComputer edit = *row;
                    edit.memo = QStringLiteral("member %1 edit %2").arg(m).arg(n);
                    TeamComputer now;
                    QElapsedTimer t;
                    t.start();
                    ++attempts;
                    try {
                        const TeamList::Outcome outcome = list.UpdateComputer(edit, &now);
                        const double took = ms(t);
                        std::lock_guard<std::mutex> guard(lock);
                        latencies.push_back(took);
                        if (outcome == TeamList::Outcome::Saved)
                            saved.push_back({now.uuid, now.version, edit.memo});
                        else if (outcome == TeamList::Outcome::Conflict)
                            ++conflicts;
                        else
                            ++missing;
                    } catch (const std::exception&) {
                        ++failures;
                    }
                }
                std::this_thread::sleep_until(due);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    // Every acknowledged edit is one version of its row, no version acknowledged twice, and the
    // last one is what the server holds.
    TeamConnection admin;
    admin.Connect(server.AdminSettings(db));
    QHash<QString, std::vector<const Saved*>> byRow;
    for (const Saved& s : saved)
        byRow[s.uuid].push_back(&s);
    int lost = 0, overwritten = 0;
    for (const QString& uuid : hot) {
        const TeamResult r =
            admin.Exec("select version, memo from zelvane.compute where uuid = $1::uuid", {uuid});
        const long long finalVersion = r.Integer(0, 0);
        std::vector<const Saved*> edits = byRow.value(uuid);
        std::sort(edits.begin(), edits.end(),
                  [](const Saved* a, const Saved* b) { return a->version < b->version; });
        for (size_t i = 1; i < edits.size(); ++i)
            overwritten += edits[i]->version == edits[i - 1]->version ? 1 : 0;
        if (!edits.empty() && edits.back()->memo != r.Text(0, 1))
            ++lost;
        // The rows start at version 1 and only the members write them: each version since is one
        // acknowledged edit, neither more nor fewer.
        const long long unaccounted = finalVersion - 1 - static_cast<long long>(edits.size());
        if (unaccounted != 0) {
            std::printf("  row %s: version %lld after %zu acknowledged edits\n", qPrintable(uuid),
                        finalVersion, edits.size());
            ++lost;
        }
    }
    std::vector<double> lat = latencies.empty() ? std::vector<double>{0} : latencies;
    std::sort(lat.begin(), lat.end());
    std::printf("%d members, one edit a second each for %d s, on the same %d rows of %d\n", members, seconds,
                kHotRows, kComputers);
    std::printf("  edits tried %d, saved %zu, refused as conflicts %d, on removed rows %d, failed %d\n",
                attempts.load(), saved.size(), conflicts.load(), missing.load(), failures.load());
    std::printf("  lost edits %d, silent overwrites %d\n", lost, overwritten);
    std::printf(
        "  edit round trip (write + read back what changed + local copy): median %.1f ms, 95th %.1f ms, "
        "max %.1f ms\n",
        lat[lat.size() / 2], lat[lat.size() * 95 / 100], lat.back());
    server.Stop();
    return lost == 0 && overwritten == 0 && failures == 0 ? 0 : 1;
}
