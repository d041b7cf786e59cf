#include "connection/ClientLauncher.h"

#include "connection/ClientWatch.h"
#include "connection/RdpFileBuilder.h"
#include "core/AppPaths.h"
#include "core/TextRules.h"
#include "platform/Platform.h"
#include "store/ComputerGroup.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"

#include <QCoreApplication>
#include <QFile>
#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_WIN
#include "platform/WinCommandLine.h"
#endif

ClientLauncher::Mode ClientLauncher::DecideMode(int width, int height, int storedFullscreen, int storedWidth,
                                                int storedHeight)
{
    if (width > 0 && height > 0)
        return Mode{false, width, height};
    if (width == -1 && height == -1)
        return Mode{true, 0, 0};
    if (storedFullscreen == 2)
        return Mode{true, 0, 0};
    return Mode{false, storedWidth, storedHeight};
}

std::vector<std::string> ClientLauncher::FreeRdpArguments(const QString& rdpPath, const QString& address,
                                                          int port, const Mode& mode, const QString& account,
                                                          bool passwordOnStdin, const QString& title)
{
    std::vector<std::string> args;
    args.push_back(rdpPath.toStdString());
    args.push_back(QStringLiteral("/v:%1:%2").arg(address).arg(port).toStdString());
    if (mode.fullScreen) {
        args.push_back("/f");
    } else {
        args.push_back("/w:" + std::to_string(mode.width));
        args.push_back("/h:" + std::to_string(mode.height));
    }
    // Reading the password from standard input makes the client refuse an unknown certificate
    // unless it may trust it on first use.
    args.push_back("/cert:tofu");
    if (!account.isEmpty())
        args.push_back(QStringLiteral("/u:%1").arg(account).toStdString());
    if (passwordOnStdin)
        args.push_back("/from-stdin:force");
    if (!title.isEmpty())
        args.push_back(QStringLiteral("/t:%1").arg(title).toStdString());
    return args;
}

std::string ClientLauncher::FindClient()
{
    const QByteArray configured = qgetenv("ZELVANE_RDP_CLIENT");
    if (!configured.isEmpty())
        return platform::findProgram(configured.toStdString());
    for (const char* name : {"xfreerdp3", "xfreerdp", "sdl-freerdp3", "wlfreerdp"}) {
        const std::string path = platform::findProgram(name);
        if (!path.empty())
            return path;
    }
    return std::string();
}

#ifndef Q_OS_WIN
namespace
{
// The protected password of a connection file (the value of its "password 51:b:" line), or "".
QString ProtectedPasswordIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray key = "password 51:b:";
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith(key))
            return QString::fromLatin1(line.mid(key.size()));
    }
    return QString();
}
} // namespace
#endif

ClientLauncher::Outcome ClientLauncher::ConnectCompute(void* ownerWindow, DbQuery& qryTemp1, int computeid,
                                                       int width, int height, const Credentials* typed,
                                                       QString* savedAccount, const FailureHandler& onFailure)
{
    ComputerRecord::ReadCompute(qryTemp1, computeid);
    ComputerRecord record = ComputerRecord::FromCurrentRow(qryTemp1);
    const Mode mode = DecideMode(width, height, record.fullscreen, record.screenwidth, record.screenheight);
    qryTemp1.Close();
    // The same account as the connection file carries: the computer's own, or its group's.
    const QString sharedFrom =
        record.id != 0 ? ComputerGroup::ApplySharedAccount(qryTemp1, record) : QString();

    AppPaths::RequireWorkDir(); // throws: nothing is written or started without the work folder
    const QString path = AppPaths::ConnectionFilePath(computeid);
    // An existing file was written when the computer was saved; it is used as it is. A group's
    // account can change without the computer being saved (another program writing the file), so
    // then the file is written anew and always carries the account that is used here.
    if (!sharedFrom.isEmpty() || !platform::fileExists(path.toStdString()))
        RdpFileBuilder::Build(qryTemp1.Connection(), computeid);
    return Launch(ownerWindow, record, path, mode, typed, savedAccount, onFailure);
}

QString ClientLauncher::QuickConnectFilePath()
{
    // Stored computers' ids start at 1: the name of id 0 belongs to none of them.
    return AppPaths::ConnectionFilePath(0);
}

ClientLauncher::Outcome ClientLauncher::ConnectRecord(void* ownerWindow, const ComputerRecord& record,
                                                      int width, int height, const Credentials* typed,
                                                      QString* savedAccount, const FailureHandler& onFailure,
                                                      const QString& filePath)
{
    const Mode mode = DecideMode(width, height, record.fullscreen, record.screenwidth, record.screenheight);
    AppPaths::RequireWorkDir();
    const QString path = filePath.isEmpty() ? QuickConnectFilePath() : filePath;
    RdpFileBuilder::Write(record, path);
    return Launch(ownerWindow, record, path, mode, typed, savedAccount, onFailure);
}

ClientLauncher::Outcome ClientLauncher::Launch(void* ownerWindow, const ComputerRecord& record,
                                               const QString& path, const Mode& mode,
                                               const Credentials* typed, QString* savedAccount,
                                               const FailureHandler& onFailure)
{

#ifdef Q_OS_WIN
    Q_UNUSED(typed);
    Q_UNUSED(savedAccount);
    Q_UNUSED(onFailure);
    const std::string parameters =
        platform::BuildMstscParameters(path.toStdString(), record.ipaddress.toStdString(), record.ipport,
                                       mode.fullScreen, mode.width, mode.height);
    // ShellExecute reports success with a value above 32.
    return platform::shellOpen(ownerWindow, "mstsc.exe", parameters) > 32 ? Outcome::Started
                                                                          : Outcome::StartFailed;
#else
    Q_UNUSED(ownerWindow);
    const std::string client = FindClient();
    if (client.empty())
        return Outcome::NoClient;

    // FreeRDP ignores the protected password in the file: it gets the password on its standard
    // input, never on its command line. Without a saved password it would ask on a terminal it
    // does not have, so the window asks instead; the answer is used for this connect only.
    QString account;
    QString password = record.loginpwd;
    if (TextRules::IsBlank(record.loginpwd)) {
        if (typed == nullptr) {
            if (savedAccount != nullptr)
                *savedAccount =
                    TextRules::IsBlank(record.account) ? QString() : TextRules::Trim(record.account);
            return Outcome::CredentialsNeeded;
        }
        // A typed account replaces the saved one on the command line; the file keeps the saved one.
        account = TextRules::Trim(typed->account);
        if (!TextRules::IsBlank(record.account) && account == TextRules::Trim(record.account))
            account.clear();
        password = typed->password;
    }
    const bool passwordOnStdin = typed != nullptr || !TextRules::IsBlank(password);
    const std::vector<std::string> args =
        FreeRdpArguments(path, record.ipaddress, record.ipport, mode, account, passwordOnStdin, record.cname);
    std::string stdinData;
    if (passwordOnStdin)
        stdinData = password.toStdString() + "\n";
    std::string error;
    bool started = false;
    if (onFailure) {
        platform::WatchedProcess process;
        started = platform::spawnWatched(client, args, stdinData, &process, &error);
        if (started) {
            // Nothing that could carry the password, in clear or protected, is ever kept. Owned by
            // the application until the client ends, so a watch still running at exit is freed.
            auto* watch =
                new ClientWatch(process, {password, ProtectedPasswordIn(path)}, QCoreApplication::instance());
            QObject::connect(watch, &ClientWatch::ended, watch, [onFailure](int, const QString& reason) {
                if (!reason.isEmpty())
                    onFailure(reason);
            });
        }
    } else {
        started = platform::spawnDetached(client, args, stdinData, &error);
    }
    std::fill(stdinData.begin(), stdinData.end(), '\0');
    if (!started) {
        platform::debugOutput(error);
        return Outcome::StartFailed;
    }
    return Outcome::Started;
#endif
}
