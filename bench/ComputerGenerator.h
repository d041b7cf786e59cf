// Realistic computer records for benchmarks: the same sequence for the same seed, stored through
// the program's own store operations.
#pragma once

#include "store/ComputerRecord.h"

#include <random>

class DbConnection;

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

private:
    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::mt19937 m_random;
    int m_serial = 0;
};
