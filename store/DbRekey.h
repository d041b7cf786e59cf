// Puts the open database under another key without a moment in which neither key opens it: the
// data is written into a new file beside it under the new key, the new file is checked, flushed
// and renamed over the old one. A process killed at any point leaves the old file (and a work file
// that the next start removes) or the new one.
#pragma once

#include <QString>

class DbConnection;
class MasterKey;

class DbRekey
{
public:
    // conn must be open. Afterwards it is open on the new file under newMaster, or under
    // newPassword when newMaster is null. Throws AppError; conn is then open as before.
    static void Run(DbConnection& conn, const MasterKey* newMaster, const QString& newPassword);

    // The work file beside the database at path.
    static QString WorkPath(const QString& path);
    // Removes a work file (and its journal) left by a process that ended during Run.
    static void RemoveLeftovers(const QString& path);
};
