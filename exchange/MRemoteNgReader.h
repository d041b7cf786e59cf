// Reads an mRemoteNG connection list (confCons.xml, or any XML file whose root is its
// <Connections> element): the RDP connections of the tree, with the folder path as the note.
//
// A list encrypted as a whole (newer versions: the root's content; older ones: the whole file as
// one base64 text) is opened with the default key, else with the key the hooks ask the user for,
// again after a wrong one; without it the file is refused. Passwords are opened with the list's
// key, on every core; the owner's master password is asked for the same way, and without it the
// passwords stay behind. A connection that takes its user name, domain, password, port,
// resolution, drive or gateway setting from its folder (Inherit…="true") gets the folder's
// value, up the chain of folders.
#pragma once

#include "exchange/ImportBatch.h"
#include "exchange/ImportHooks.h"

#include <QByteArray>
#include <QString>

class MRemoteNgReader
{
public:
    // Throws AppError (a Chinese message naming the file and the line or element) for a file that
    // is no such list or whose key nobody gave; a connection that cannot be a computer is skipped
    // and listed in the batch. hooks: progress, stopping, and the key question (none: no question).
    static ImportBatch Read(const QString& path, ImportHooks* hooks = nullptr);
    static ImportBatch Parse(const QByteArray& bytes, const QString& path, ImportHooks* hooks = nullptr);

    // Whether the bytes are an XML document whose root element is mRemoteNG's <Connections>.
    static bool IsConnectionList(const QByteArray& bytes);
    // The same, or one base64 text as older versions write a list encrypted whole (the start of
    // a file is enough).
    static bool LooksLikeList(const QByteArray& bytes);
};
