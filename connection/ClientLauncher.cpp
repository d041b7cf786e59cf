#include "connection/ClientLauncher.h"

#include "app/AppPaths.h"
#include "app/TextRules.h"
#include "connection/RdpFileBuilder.h"
#include "platform/Platform.h"
#include "store/ComputerRecord.h"
#include "store/DbQuery.h"
#include "ui/CredentialsDialog.h"
#include "ui/MessageBox.h"

#include <QWidget>
#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_WIN
#include "platform/WinCommandLine.h"
#endif

namespace
{

ClientLauncher::CredentialsPrompt& credentialsPrompt()
{
    static ClientLauncher::CredentialsPrompt prompt;
    return prompt;
}

} // namespace

void ClientLauncher::SetCredentialsPrompt(CredentialsPrompt prompt)
{
    credentialsPrompt() = std::move(prompt);
}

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
                                                          bool passwordOnStdin)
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

void ClientLauncher::ConnectCompute(QWidget* owner, DbQuery& qryTemp1, int computeid, int width, int height)
{
    ComputerRecord::ReadCompute(qryTemp1, computeid);
    const ComputerRecord record = ComputerRecord::FromCurrentRow(qryTemp1);
    const Mode mode = DecideMode(width, height, record.fullscreen, record.screenwidth, record.screenheight);
    qryTemp1.Close();

    const QString path = AppPaths::ConnectionFilePath(computeid);
    // An existing file was written when the computer was saved; it is used as it is.
    if (!platform::fileExists(path.toStdString()))
        RdpFileBuilder::Build(qryTemp1.Connection(), computeid);

#ifdef Q_OS_WIN
    const std::string parameters =
        platform::BuildMstscParameters(path.toStdString(), record.ipaddress.toStdString(), record.ipport,
                                       mode.fullScreen, mode.width, mode.height);
    platform::shellOpen(owner != nullptr ? reinterpret_cast<void*>(owner->winId()) : nullptr, "mstsc.exe",
                        parameters);
#else
    const std::string client = FindClient();
    if (client.empty()) {
        MessageBox::Show(owner,
                         QStringLiteral("没有找到远程桌面客户端。请安装 FreeRDP（xfreerdp），"
                                        "或用环境变量 ZELVANE_RDP_CLIENT 指定客户端程序。"),
                         QStringLiteral("连接"), MessageBox::Icon::Error);
        return;
    }

    // FreeRDP ignores the protected password in the file: it gets the password on its standard
    // input, never on its command line.
    QString account;
    QString password = record.loginpwd;
    if (TextRules::IsBlank(record.account) && TextRules::IsBlank(record.loginpwd)) {
        const CredentialsPrompt& prompt = credentialsPrompt();
        const bool accepted =
            prompt ? prompt(owner, &account, &password) : CredentialsDialog::Ask(owner, &account, &password);
        if (!accepted)
            return;
        account = TextRules::Trim(account);
    }
    const bool passwordOnStdin = !TextRules::IsBlank(password);
    const std::vector<std::string> args =
        FreeRdpArguments(path, record.ipaddress, record.ipport, mode, account, passwordOnStdin);
    std::string stdinData;
    if (passwordOnStdin)
        stdinData = password.toStdString() + "\n";
    std::string error;
    // Nothing comes back from the client; a start that failed is only noted for the developer.
    if (!platform::spawnDetached(client, args, stdinData, &error))
        platform::debugOutput(error);
    std::fill(stdinData.begin(), stdinData.end(), '\0');
#endif
}
