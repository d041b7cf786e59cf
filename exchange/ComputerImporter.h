// Puts imported computers into the list: finds the duplicates, stores the chosen entries through
// the editor's own store operation in one transaction, puts them in their groups and builds their
// connection files.
#pragma once

#include "exchange/ImportBatch.h"
#include "exchange/ImportEntry.h"

#include <QSet>
#include <QString>
#include <QVector>
#include <functional>

class DbConnection;

class ComputerImporter
{
public:
    // The duplicate keys (ImportEntry::DuplicateKey) of the stored computers. A computer without
    // an account of its own counts with the account it takes from its group, so a file imported
    // again finds the computers whose account moved to their group.
    static QSet<QString> StoredKeys(DbConnection& conn);

    // For each entry, whether it repeats a stored computer (same address, port and account, case
    // of address and account aside) or an entry before it.
    static QVector<bool> MarkDuplicates(const QVector<ImportEntry>& entries, const QSet<QString>& stored);

    // Called before each record with the records done and the number to do; false cancels.
    using Progress = std::function<bool(int done, int total)>;

    struct Result {
        QVector<int> ids;        // of the stored computers, in entry order
        int withoutPassword = 0; // stored computers that connect without a password (own or group's)
        bool cancelled = false;
    };

    // Stores the entries whose `chosen` flag is set (all of them when `chosen` is empty), each
    // inserted as the editor inserts (ComputerRecord::InsertCompute) and its connection file built
    // (RdpFileBuilder::Build, as TDM::BuildRDPFile does), all in one transaction. Cancelled, or on
    // any failure, nothing is stored and the files built so far are removed again; a failure then
    // throws AppError (WorkDirUnusable when there is no work folder for the files).
    //
    // Groups: an entry with a group path goes into the group at that path, found by exact names
    // among the groups already there (the first in list order among namesakes) or made, in the
    // same transaction. Only the groups the chosen entries stand in are made. A group account of
    // the batch is stored on a group this import makes; a group that was there keeps its own (or
    // none), so no computer already in the list changes the account it connects with. An entry
    // whose account and password are exactly what its group would give it is stored with a blank
    // account, so it follows the group's account when that changes.
    static Result Store(DbConnection& conn, const ImportBatch& batch, const QVector<bool>& chosen,
                        const Progress& progress = {});
    // The same for entries alone, without group accounts.
    static Result Store(DbConnection& conn, const QVector<ImportEntry>& entries, const QVector<bool>& chosen,
                        const Progress& progress = {});

private:
    static Result store(DbConnection& conn, const QVector<ImportEntry>& entries,
                        const QVector<ImportBatch::GroupAccount>& accounts, const QVector<bool>& chosen,
                        const Progress& progress);
};
