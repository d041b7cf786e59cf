// One computer found in a file to import, in the terms of the computer list.
#pragma once

#include "store/ComputerRecord.h"

#include <QString>
#include <QStringList>

// Where an entry comes from.
enum class ImportSource { RdpFile, Remmina, Rdg, MRemoteNg, Csv };

struct ImportEntry {
    enum class Screen { Unspecified, FullScreen, Window };

    QString name;
    QString address; // as stored: an IPv6 address in brackets, so "address:port" stays readable
    int port = 3389;
    QString account;  // DOMAIN\user when the source names a domain
    QString password; // empty when none comes with the entry
    // The source held a password that cannot be opened here (another user's or another system's
    // protection, a master password): the entry comes without it.
    bool passwordWithheld = false;
    Screen screen = Screen::Unspecified;
    int width = 0;
    int height = 0;
    bool mapDrives = false;
    QString note;
    // The groups the computer sits in, from the top down, each name as the list will store it
    // (ImportText::GroupName); empty for none.
    QStringList groups;
    QString sourceFile; // full path, native separators
    ImportSource sourceKind = ImportSource::Csv;
    QString location; // where in the file ("第 3 行"), for messages
    // Settings of the source that change how the connection is made and that the list cannot
    // keep ("RD 网关设置"): counted and named in the preview, not stored.
    QStringList droppedSettings;

    bool hasPassword() const { return !password.isEmpty(); }

    // The row the editor would store: a window when a size is known, else full screen on the
    // measured screen as the editor's full-screen choice does; drives as 0/1.
    ComputerRecord ToRecord() const;

    // Same address, port and account (address and account without regard to case).
    static QString DuplicateKey(const QString& address, int port, const QString& account);
    QString DuplicateKey() const { return DuplicateKey(address, port, account); }

    // Trims the texts and says what is wrong with the entry as a computer of the list ("" when
    // nothing): an address without blanks is needed, a port of 1 to 65535, and the account may not
    // hold a line break (it would end a line of the connection file). A blank name becomes the
    // address; a password with a line break is left out (withheld).
    QString Normalize();

    // The kind of source as shown to the user: ".rdp", "Remmina", "RDCMan", "mRemoteNG", "CSV".
    static QString SourceName(ImportSource kind);
};
