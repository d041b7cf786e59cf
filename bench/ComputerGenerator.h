// Realistic computer records for benchmarks: the same sequence for the same seed, stored through
// the program's own store operations.
#pragma once

#include "store/ComputerRecord.h"

#include <QVector>
#include <random>

class DbConnection;
class TDM;

class ComputerGenerator
{
public:
    explicit ComputerGenerator(unsigned seed = 20240611u) : m_random(seed) {}

    // The next record: names of departments and servers (some Chinese), private addresses, now
    // and then another port, saved accounts and passwords for most, notes for some.
    ComputerRecord Next();

    // Inserts `count` records inside one transaction (the program itself inserts one at a time;
    // the transaction only makes building a large database quick).
    void Fill(DbConnection& conn, int count);

    // The benchmarks' tree of groups through the data module: 10 at the top, 10 in each, 9 in each
    // of those (1,010 groups), with an account on each top group when asked. Returns the lowest
    // groups, in order.
    static QVector<int> MakeGroupTree(TDM& dm, bool topAccounts = false);
    // Spreads the computers ids over the groups in runs of neighbours, in order.
    static void SpreadOver(TDM& dm, const QVector<int>& ids, const QVector<int>& groups);

private:
    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::mt19937 m_random;
    int m_serial = 0;
};
