// A helper of TestStoreFaults: starts as the program does on the given program folder (the data
// module opens or creates darav.prop) and saves computers one after another through the real
// store path (insert, then build the connection file), as the editor does.
//   zelvane_store_writer PROGRAM_DIR COUNT TAG LOG
// After each save has returned it appends "<id> <name>" to LOG and flushes it to disk, so a
// parent that kills this process knows which saves completed. Exit code 0 when all were saved.
//   zelvane_store_writer PROGRAM_DIR rekey PASSWORD
// sets and removes a master password on the database, again and again, until it is killed.
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[2]) == "rekey") {
        AppPaths::SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
        const QString password = QString::fromUtf8(argv[3]);
        try {
            TDM dm(nullptr);
            if (dm.Terminated() || (dm.Locked() && !dm.Unlock(password)))
                return 1;
            for (;;) {
                if (dm.MasterPasswordSet())
                    dm.RemoveMasterPassword();
                else
                    dm.SetMasterPassword(password);
            }
        } catch (const AppError& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            return 1;
        }
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR COUNT TAG LOG\n", argv[0]);
        return 2;
    }
    AppPaths::SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const int count = QString::fromLocal8Bit(argv[2]).toInt();
    const QString tag = QString::fromLocal8Bit(argv[3]);
    const int log = ::open(argv[4], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0)
        return 2;
    try {
        AppPaths::EnsureWorkDir();
        TDM dm(nullptr);
        if (dm.Terminated() || dm.HasEscapedError()) {
            std::fprintf(stderr, "open failed: %s%s\n", qPrintable(dm.OpenFailure()),
                         qPrintable(dm.EscapedError()));
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            ComputerRecord r;
            r.cname = QStringLiteral("%1-%2").arg(tag).arg(i);
            r.ipaddress = QStringLiteral("host-%1-%2.example").arg(tag).arg(i);
            r.ipport = 3389 + i % 1000;
            r.account = QStringLiteral("user");
            r.loginpwd = QStringLiteral("pw-%1").arg(i);
            const int id = ComputerRecord::InsertCompute(dm.qryTemp1, r);
            if (!dm.BuildRDPFile(id)) {
                std::fprintf(stderr, "building the file of %d failed\n", id);
                return 1;
            }
            const std::string line = std::to_string(id) + " " + r.cname.toStdString() + "\n";
            if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
                ::fsync(log) != 0)
                return 1;
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
