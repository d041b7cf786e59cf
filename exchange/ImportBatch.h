// What reading one or more files found: the computers, what was left out and why (files and
// entries that could not be used, entries of other protocols, settings the list cannot keep), and
// remarks for the summary (passwords that could not come along, and why).
#pragma once

#include "exchange/ImportEntry.h"

#include <QMap>
#include <QStringList>
#include <QVector>

struct ImportBatch {
    // A file, or an entry of a file, that was not imported: the message names the file, the place
    // in it when it is one entry, and why.
    struct Skipped {
        QString file;
        QString message;
    };

    // An account a file keeps once for a group, for the computers in it that have none of their
    // own (ComputerImporter stores it on the group).
    struct GroupAccount {
        QStringList groups; // the group's path from the top, as ImportEntry::groups
        QString account;
        QString password;
        bool passwordWithheld = false; // as ImportEntry::passwordWithheld
    };

    QVector<ImportEntry> entries;
    QVector<GroupAccount> groupAccounts; // one a group path, the first found kept
    int otherProtocols = 0;              // VNC, SSH, … entries skipped
    int withoutAddress = 0;              // entries of a list that name no computer, skipped
    QStringList notices;                 // each once, in the order first met
    QStringList files;                   // the files read
    QVector<Skipped> skipped;
    QMap<QString, int> dropped; // a setting not imported → the computers that had it

    void AddNotice(const QString& notice);
    // Normalizes the entry and adds it, counting its dropped settings; an entry that cannot be
    // stored as it is is skipped and listed with its place (where) instead.
    void AddEntry(ImportEntry entry, const QString& path, const QString& where);
    // Keeps a group's account when it has one that a connection file can carry (no line break in
    // the account; a password with one is withheld) and the group has none yet.
    void AddGroupAccount(GroupAccount account);
    // Lists an entry (where: its place) or a whole file (where empty) as skipped.
    void Skip(const QString& path, const QString& where, const QString& why);
    // Appends another batch's findings (notices stay distinct).
    void Append(const ImportBatch& other);
    // Entries that come without a password although their source held one.
    int WithheldPasswords() const;

    // The skipped files and entries for the user, the first `limit` and a count of the rest.
    QStringList SkippedLines(int limit = 10) const;
    // "3 台计算机的 RD 网关设置未导入。", one line a setting.
    QStringList DroppedLines() const;
};
