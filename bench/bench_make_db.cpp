// Makes a database for the benchmarks: bench_make_db FOLDER COUNT creates FOLDER/darav.prop the
// way the program does at its first start and stores COUNT generated computers in it. An existing
// database in FOLDER is refused, so a run always starts from a known file. With a third argument
// "groups" the computers are spread over 1,010 groups of 3 levels (10 at the top, 10 in each, 9 in
// each of those), in runs of neighbouring ids.
#include "ComputerGenerator.h"

#include "core/AppError.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QVector>
#include <cstdio>
#include <numeric>

int main(int argc, char* argv[])
{
    // No window is shown; the data module only needs an application object.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The data module asks for the advert as it opens the database: keep that on a closed port.
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    QApplication app(argc, argv);

    bool numberOk = false;
    const int count = argc == 3 || argc == 4 ? QString::fromLocal8Bit(argv[2]).toInt(&numberOk) : 0;
    const bool groups = argc == 4 && qstrcmp(argv[3], "groups") == 0;
    if (!numberOk || count < 0 || (argc == 4 && !groups)) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT [groups]\n", argv[0]);
        return 2;
    }
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    AppPaths::SetProgramDirForTesting(folder);
    if (QFileInfo::exists(TDM::DatabasePath())) {
        std::fprintf(stderr, "%s exists already\n", qPrintable(TDM::DatabasePath()));
        return 1;
    }
    MessageBox::SetHandler([](const MessageBox::Request& request) {
        std::fprintf(stderr, "%s\n", request.text.toUtf8().constData());
        return MessageBox::Result::Ok;
    });

    try {
        TDM dm(nullptr); // creates the file and its tables as a first start does
        if (dm.Terminated() || !dm.PubConn.IsOpen()) {
            std::fprintf(stderr, "%s\n", dm.OpenFailure().toUtf8().constData());
            return 1;
        }
        ComputerGenerator().Fill(dm.PubConn, count);
        if (groups) {
            QVector<int> all(count);
            std::iota(all.begin(), all.end(), 1);
            ComputerGenerator::SpreadOver(dm, all, ComputerGenerator::MakeGroupTree(dm));
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
    std::printf("%s: %d computers\n",
                qPrintable(QFileInfo(folder + QStringLiteral("/darav.prop")).filePath()), count);
    return 0;
}
