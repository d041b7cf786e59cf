// Starts the Remote Desktop client on a stored computer's connection file.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class DbQuery;
class QWidget;

class ClientLauncher
{
public:
    // width and height both > 0: a window of that size; both -1: full screen; anything else: the
    // computer's stored choice. Builds the connection file only when it is missing. Database
    // errors while reading the row reach the caller (AppError).
    static void ConnectCompute(QWidget* owner, DbQuery& qryTemp1, int computeid, int width, int height);

    struct Mode {
        bool fullScreen = false;
        int width = 0;
        int height = 0;
    };
    static Mode DecideMode(int width, int height, int storedFullscreen, int storedWidth, int storedHeight);

    // The client's arguments after its program name: the file first (the client takes it for a
    // connection file only there), then the address and display mode, which override the file.
    // The password never goes here: with passwordOnStdin the client reads it from its input.
    static std::vector<std::string> FreeRdpArguments(const QString& rdpPath, const QString& address, int port,
                                                     const Mode& mode, const QString& account,
                                                     bool passwordOnStdin);

    // ZELVANE_RDP_CLIENT when set, else the first of the known client names on PATH; "" for none.
    static std::string FindClient();

    // Asks for account and password when none is saved; false means cancelled.
    using CredentialsPrompt = std::function<bool(QWidget* owner, QString* account, QString* password)>;
    // Replaces the dialog (tests); an empty prompt restores it.
    static void SetCredentialsPrompt(CredentialsPrompt prompt);
};
