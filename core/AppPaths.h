// ProgramDir, DataDir and WorkDir: the program's folder, the folder of its database and template,
// and the per-user work folder, each ending in a path separator.
#pragma once

#include <QString>

class AppPaths
{
public:
    // Folder of the running program file, with trailing separator.
    static QString ProgramDir();
    // Tests run the program's code from their own folder.
    static void SetProgramDirForTesting(const QString& dir);

    // Where darav.prop and rdptemp.prop live: ProgramDir when the user may write to it (a portable
    // folder; always on Windows, where the program comes as a zip). Otherwise, on Linux (installed
    // under /usr), $XDG_DATA_HOME/zelvane/ (default ~/.local/share/zelvane/), created 0700 with
    // any missing parents when it is not there; when that fails the path is returned all the same,
    // so opening the database reports why. ProgramDir when no home folder can be determined.
    // create = false only names the folder (a look for an existing database makes nothing).
    static QString DataDir(bool create = true);

    // Empty until EnsureWorkDir has set it.
    static QString WorkDir();
    static void SetWorkDirForTesting(const QString& dir);

    // Replaces the base folder EnsureWorkDir uses (tests on Windows, where the application-data
    // folder cannot be redirected); an empty text restores the system's.
    static void SetWorkBaseForTesting(const QString& base);

    // Base folder + "darav" + separator, created (one level, mode 0700) when missing; then sets
    // WorkDir. Throws AppError when the folder cannot be created (WorkDir then stays empty).
    static void EnsureWorkDir();

    // The work folder for a file about to be written: when it could not be made at start, it is
    // tried once more. Throws WorkDirUnusable (a Chinese message for the standard error box) when
    // there is still none, so no file lands relative to the current folder.
    static QString RequireWorkDir();

    // Removes connection-file temporaries that a crash during a save left in the work folder
    // (only our own names, only those older than a minute).
    static void RemoveStaleTemporaryFiles();

    // WorkDir + id + ".rdp"
    static QString ConnectionFilePath(int computeid);
    // A team computer's connection file, written anew at each connect. Named by a hash of its
    // uuid: ids of local rows cannot collide with it, several team computers connected at once
    // each keep their own file, and no text from the team's server reaches the path.
    static QString TeamConnectionFilePath(const QString& uuid);
};
