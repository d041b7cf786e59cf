// A list under a master password, in-process and offscreen on a real database of generated
// computers: from OK in the unlock dialog to the first screenful of the list painted, and the cost
// of one guess at the password beside one guess at SQLCipher's own passphrase derivation.
//   bench_unlock [COUNT]     (default 10,000 computers; 5 rounds each)
#include "ComputerGenerator.h"
#include "TestSupport.h"

#include "datamodule/DM_Unit.h"
#include "store/DbConnection.h"
#include "store/MasterKey.h"
#include "ui/Main_Unit.h"
#include "ui/UnlockDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
const QString kPassword = QStringLiteral("bench-master-password");

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    TestEnvironment env;
    MessageRecorder boxes;
    {
        TDM dm(nullptr);
        ComputerGenerator().Fill(dm.PubConn, count);
        dm.SetMasterPassword(kPassword);
    }

    std::vector<double> unlock;
    for (int round = 0; round < 5; ++round) {
        TfrmMain window;
        TDM dm(&window);
        window.show();
        while (!window.UnlockPrompt())
            QApplication::processEvents();
        UnlockDialog* prompt = window.UnlockPrompt();
        auto* list = window.findChild<QTreeView*>(QStringLiteral("lvCompute"));
        prompt->findChild<QLineEdit*>(QStringLiteral("edtMasterPassword"))->setText(kPassword);
        QElapsedTimer timer;
        timer.start();
        prompt->findChild<QPushButton*>(QStringLiteral("btnUnlock"))->click();
        while (list->model()->rowCount() == 0)
            QApplication::processEvents();
        list->viewport()->repaint();
        unlock.push_back(timer.nsecsElapsed() / 1e6);
    }

    // One guess each: the master key's derivation, and SQLCipher's passphrase derivation as the
    // key check at the first read of a file under the database password.
    std::vector<double> argon;
    std::vector<double> pbkdf2;
    const QByteArray salt = MasterKey::NewSalt();
    for (int round = 0; round < 5; ++round) {
        MasterKey key;
        QElapsedTimer timer;
        timer.start();
        key.Derive(kPassword, salt);
        argon.push_back(timer.nsecsElapsed() / 1e6);
    }
    const QString plainPath = env.root() + QStringLiteral("plain.prop");
    {
        DbConnection plain;
        plain.SetDatabase(plainPath);
        plain.SetPassword(DbConnection::DefaultPassword());
        plain.Open();
        plain.ExecSQL(QStringLiteral("create table t(x)"));
    }
    for (int round = 0; round < 5; ++round) {
        DbConnection conn;
        conn.SetDatabase(plainPath);
        conn.SetPassword(DbConnection::DefaultPassword());
        QElapsedTimer timer;
        timer.start();
        conn.OpenExisting();
        pbkdf2.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("computers                          %d\n", count);
    std::printf("unlock: OK to list painted         %.0f ms (median of 5)\n", median(unlock));
    std::printf("one guess, master key (Argon2id)   %.0f ms, 128 MiB\n", median(argon));
    std::printf("one guess, SQLCipher passphrase    %.1f ms\n", median(pbkdf2));
    std::printf("guessing cost ratio (time)         %.0f x\n", median(argon) / median(pbkdf2));
    return 0;
}
