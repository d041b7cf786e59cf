// Reads a Remote Desktop Connection Manager list (.rdg, XML): every server of the file and its
// groups, with the group path as the note.
//
// Settings that a server or group takes from its parent (inherit="FromParent", or no element of
// its own) are looked up the chain of groups: logon credentials, connection settings (the port),
// gateway settings (counted as left behind), remote desktop settings (the screen) and local
// resources (drives); version 2.2 keeps a group's own inside its <properties>. Credentials that name a
// profile are taken from the profiles kept in the file; a profile kept only on the machine that
// wrote the file cannot be, and such a server comes without an account. Smart groups (servers
// picked by rules) are not read: their servers are in the groups too.
#pragma once

#include "exchange/ImportBatch.h"

#include <QByteArray>
#include <QString>

class RdgReader
{
public:
    // Throws AppError (a Chinese message naming the file and the line or element) for a file that
    // is no such list; a server that cannot be a computer is skipped and listed in the batch.
    static ImportBatch Read(const QString& path);
    static ImportBatch Parse(const QByteArray& bytes, const QString& path);
};
