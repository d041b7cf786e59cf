// Driver of the end-to-end login script (xrdp-login.sh): it goes through the program's own code,
// never around it.
//
//   zelvane_e2e_driver make-db <programdir> <port> <account>
//       Creates <programdir>darav.prop through the data module and stores two computers on
//       127.0.0.1:<port> for <account>: standard input gives the right password on the first
//       line and a wrong one on the second. Prints "<right id> <wrong id>".
//   zelvane_e2e_driver connect <programdir> <workdir> <id>
//       Opens the database and connects to computer <id> as the Connect button does: the
//       connection file is built into <workdir> when missing and the client found on PATH is
//       started detached. Returns once the client is started.
//   zelvane_e2e_driver connect-closed <programdir> <workdir> <port> <seconds>
//       Connects to a port where nothing listens, watching the client as the window does; prints
//       the failure reason the window would show.
//   zelvane_e2e_driver connect-watch <programdir> <workdir> <id> <seconds>
//       Connects to computer <id> watching the client as the window does, and waits for the client
//       to end by itself. Prints "ended <exit code>" and then "box: <reason>" when the window
//       would show a failure box.
//
// Passwords travel only on standard input. Exit code 0 on success, 1 on a failure (reason on
// standard error), 2 on a usage error.
#include "OffscreenArgs.h"
#include "connection/ClientLauncher.h"
#include "connection/ClientWatch.h"
#include "core/AppError.h"
#include "core/AppPaths.h"
#include "datamodule/DM_Unit.h"
#include "store/ComputerRecord.h"
#include "store/DbConnection.h"
#include "store/DbQuery.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace
{

void fail(const QString& message)
{
    std::fprintf(stderr, "e2e_driver: %s\n", message.toLocal8Bit().constData());
}

// A box would block a driver that has no one to answer it: every box is printed and refused.
void answerBoxesOnStderr()
{
    MessageBox::SetHandler([](const MessageBox::Request& r) {
        fail(QStringLiteral("message box \"%1\": %2").arg(r.caption, r.text));
        return r.buttons == MessageBox::Buttons::YesNo ? MessageBox::Result::No : MessageBox::Result::Ok;
    });
}

bool readSecretLine(std::string* line)
{
    if (!std::getline(std::cin, *line))
        return false;
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return !line->empty();
}

// The program folder (database) and the work folder (connection files) the driver runs with.
void useFolders(const QString& programDir, const QString& workDir)
{
    AppPaths::SetProgramDirForTesting(programDir);
    AppPaths::SetWorkDirForTesting(workDir);
}

// Opens the database of the program folder as the program does. Throws AppError.
void openDatabase(DbConnection& conn)
{
    conn.SetDatabase(TDM::DatabasePath());
    conn.SetPassword(DbConnection::DefaultPassword());
    conn.Open();
}

int makeDb(const QStringList& args)
{
    if (args.size() != 3)
        return 2;
    const QString programDir = args[0];
    bool portOk = false;
    const int port = args[1].toInt(&portOk);
    const QString account = args[2];
    if (!portOk || port <= 0 || port > 65535 || account.isEmpty())
        return 2;

    std::string right;
    std::string wrong;
    if (!readSecretLine(&right) || !readSecretLine(&wrong)) {
        fail(QStringLiteral("standard input must hold two passwords, one per line"));
        return 1;
    }
    if (right == wrong) {
        fail(QStringLiteral("the wrong password equals the right one"));
        return 1;
    }

    AppPaths::SetProgramDirForTesting(programDir);
    if (QFileInfo::exists(TDM::DatabasePath())) {
        fail(QStringLiteral("a database already exists in %1").arg(programDir));
        return 1;
    }
    // The data module creates the file with its tables, as at the program's first start. It also
    // asks for the advert: that request must not leave this machine.
    if (qEnvironmentVariableIsEmpty("ZELVANE_AD_URL"))
        qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/");
    TDM dm(nullptr);
    if (dm.Terminated() || !dm.PubConn.IsOpen()) {
        fail(QStringLiteral("the data module could not open %1: %2")
                 .arg(TDM::DatabasePath(), dm.OpenFailure()));
        return 1;
    }

    ComputerRecord r;
    r.ipaddress = QStringLiteral("127.0.0.1");
    r.ipport = port;
    r.account = account;
    r.fullscreen = 1;
    r.screenwidth = 1024;
    r.screenheight = 768;
    r.driver = 0;

    r.cname = QStringLiteral("e2e right password");
    r.loginpwd = QString::fromStdString(right);
    const int rightId = ComputerRecord::InsertCompute(dm.qryTemp1, r);
    r.cname = QStringLiteral("e2e wrong password");
    r.loginpwd = QString::fromStdString(wrong);
    const int wrongId = ComputerRecord::InsertCompute(dm.qryTemp1, r);
    if (rightId <= 0 || wrongId <= 0 || rightId == wrongId) {
        fail(QStringLiteral("unexpected record ids %1 and %2").arg(rightId).arg(wrongId));
        return 1;
    }
    std::printf("%d %d\n", rightId, wrongId);
    return 0;
}

int connect(const QStringList& args)
{
    if (args.size() != 3)
        return 2;
    bool idOk = false;
    const int id = args[2].toInt(&idOk);
    if (!idOk || id <= 0)
        return 2;

    useFolders(args[0], args[1]);
    const QString rdpPath = AppPaths::ConnectionFilePath(id);
    if (QFileInfo::exists(rdpPath)) {
        fail(QStringLiteral("%1 exists already; the launcher is to build it").arg(rdpPath));
        return 1;
    }
    if (ClientLauncher::FindClient().empty()) {
        fail(QStringLiteral("no Remote Desktop client on PATH"));
        return 1;
    }

    DbConnection conn;
    openDatabase(conn);
    DbQuery qryTemp1(conn);
    // 0 and 0: the stored screen choice, as the Connect button passes.
    // Both computers carry an account, so the launcher must never ask for one.
    const ClientLauncher::Outcome outcome = ClientLauncher::ConnectCompute(nullptr, qryTemp1, id, 0, 0);
    if (outcome != ClientLauncher::Outcome::Started) {
        fail(QStringLiteral("the client was not started (outcome %1)").arg(static_cast<int>(outcome)));
        return 1;
    }

    if (!QFileInfo(rdpPath).isFile()) {
        fail(QStringLiteral("no connection file at %1 after connecting").arg(rdpPath));
        return 1;
    }
    return 0;
}

// A computer on a port where nothing listens: the client must fail, and the failure must come
// back as the reason the window would show. Prints "reason: <text>" and exits 0 when one came
// within the time limit, 1 otherwise.
int connectClosed(const QStringList& args)
{
    if (args.size() != 4)
        return 2;
    bool portOk = false;
    const int port = args[2].toInt(&portOk);
    const int seconds = args[3].toInt();
    if (!portOk || port <= 0 || port > 65535 || seconds <= 0)
        return 2;
    useFolders(args[0], args[1]);
    DbConnection conn;
    openDatabase(conn);
    DbQuery qryTemp1(conn);
    ComputerRecord r;
    r.cname = QStringLiteral("e2e closed port");
    r.ipaddress = QStringLiteral("127.0.0.1");
    r.ipport = port;
    r.account = QStringLiteral("nobody");
    r.loginpwd = QStringLiteral("not-used-pw");
    r.fullscreen = 1;
    r.screenwidth = 800;
    r.screenheight = 600;
    const int id = ComputerRecord::InsertCompute(qryTemp1, r);

    QString reason;
    const auto outcome = ClientLauncher::ConnectCompute(nullptr, qryTemp1, id, 0, 0, nullptr, nullptr,
                                                        [&reason](const QString& why) {
                                                            reason = why;
                                                            QCoreApplication::quit();
                                                        });
    if (outcome != ClientLauncher::Outcome::Started) {
        fail(QStringLiteral("the client was not started (outcome %1)").arg(static_cast<int>(outcome)));
        return 1;
    }
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    if (reason.isEmpty()) {
        fail(QStringLiteral("no failure reason within %1 s").arg(seconds));
        return 1;
    }
    std::printf("reason: %s\n", reason.toUtf8().constData());
    return 0;
}

// A good login whose session ends by itself: the client ends, and the window shows no box.
int connectWatch(const QStringList& args)
{
    if (args.size() != 4)
        return 2;
    bool idOk = false;
    const int id = args[2].toInt(&idOk);
    const int seconds = args[3].toInt();
    if (!idOk || id <= 0 || seconds <= 0)
        return 2;
    useFolders(args[0], args[1]);
    DbConnection conn;
    openDatabase(conn);
    DbQuery qryTemp1(conn);

    QString reason;
    const auto outcome = ClientLauncher::ConnectCompute(nullptr, qryTemp1, id, 0, 0, nullptr, nullptr,
                                                        [&reason](const QString& why) { reason = why; });
    auto* watch = qApp->findChild<ClientWatch*>();
    if (outcome != ClientLauncher::Outcome::Started || watch == nullptr) {
        fail(QStringLiteral("the client was not started and watched (outcome %1)")
                 .arg(static_cast<int>(outcome)));
        return 1;
    }
    bool ended = false;
    int exitCode = 0;
    // Queued: the launcher's own handler of the same signal runs first.
    QObject::connect(
        watch, &ClientWatch::ended, qApp,
        [&](int code, const QString&) {
            ended = true;
            exitCode = code;
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    if (!ended) {
        fail(QStringLiteral("the client did not end within %1 s").arg(seconds));
        return 1;
    }
    std::printf("ended %d\n", exitCode);
    if (!reason.isEmpty())
        std::printf("box: %s\n", reason.toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The driver shows no window; only the client it starts uses the display.
    OffscreenArgs qtArgs(argc, argv);
    QApplication app(qtArgs.argc(), qtArgs.argv());
    answerBoxesOnStderr();

    QStringList args = QApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    int rc = 2;
    try {
        if (command == QLatin1String("make-db"))
            rc = makeDb(args);
        else if (command == QLatin1String("connect"))
            rc = connect(args);
        else if (command == QLatin1String("connect-closed"))
            rc = connectClosed(args);
        else if (command == QLatin1String("connect-watch"))
            rc = connectWatch(args);
    } catch (const AppError& e) {
        fail(e.message());
        return 1;
    }
    if (rc == 2)
        std::fprintf(stderr,
                     "usage: zelvane_e2e_driver make-db <programdir> <port> <account> < passwords\n"
                     "       zelvane_e2e_driver connect <programdir> <workdir> <id>\n"
                     "       zelvane_e2e_driver connect-closed <programdir> <workdir> <port> <seconds>\n"
                     "       zelvane_e2e_driver connect-watch <programdir> <workdir> <id> <seconds>\n");
    return rc;
}
