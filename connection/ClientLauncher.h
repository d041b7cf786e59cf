// Starts the Remote Desktop client on a stored computer's connection file.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class DbQuery;
struct ComputerRecord;

class ClientLauncher
{
public:
    // What a connect attempt came to. The launcher shows nothing itself: the window that asked
    // tells the user or asks for what is missing.
    enum class Outcome {
        Started,           // the client was started (or handed to the shell)
        NoClient,          // no Remote Desktop client was found
        CredentialsNeeded, // no saved password (Linux): ask, then connect again with the answer
        StartFailed,       // the client could not be started (noted on the debug output)
    };
    // Typed in for one connect; never stored.
    struct Credentials {
        QString account;
        QString password;
    };

    // width and height both > 0: a window of that size; both -1: full screen; anything else: the
    // computer's stored choice. Builds the connection file only when it is missing, or always for a
    // computer that connects with its group's account. Database errors while reading the row reach
    // the caller (AppError). ownerWindow is the native handle of the asking window (Windows: the
    // shell's owner), or null. With CredentialsNeeded, *savedAccount (when given) receives the
    // saved account (or the group's), to fill in when asking.
    // When onFailure is given (Linux), the started client is watched, and onFailure gets the reason
    // (ClientWatch::FailureReason) if it ends in failure before a session was shown.
    using FailureHandler = std::function<void(const QString& reason)>;
    static Outcome ConnectCompute(void* ownerWindow, DbQuery& qryTemp1, int computeid, int width, int height,
                                  const Credentials* typed = nullptr, QString* savedAccount = nullptr,
                                  const FailureHandler& onFailure = {});

    // A connect to a computer that is not stored here (a quick connect, a team list's computer):
    // its file is written anew at filePath (empty: QuickConnectFilePath()) each time. Otherwise as
    // ConnectCompute.
    static Outcome ConnectRecord(void* ownerWindow, const ComputerRecord& record, int width, int height,
                                 const Credentials* typed = nullptr, QString* savedAccount = nullptr,
                                 const FailureHandler& onFailure = {}, const QString& filePath = QString());
    static QString QuickConnectFilePath();

    struct Mode {
        bool fullScreen = false;
        int width = 0;
        int height = 0;
    };
    static Mode DecideMode(int width, int height, int storedFullscreen, int storedWidth, int storedHeight);

    // The client's arguments after its program name: the file first (the client takes it for a
    // connection file only there), then the address and display mode, which override the file.
    // The password never goes here: with passwordOnStdin the client reads it from its input.
    // The session window is titled with the computer's name, so open sessions can be told apart.
    static std::vector<std::string> FreeRdpArguments(const QString& rdpPath, const QString& address, int port,
                                                     const Mode& mode, const QString& account,
                                                     bool passwordOnStdin, const QString& title);

private:
    static Outcome Launch(void* ownerWindow, const ComputerRecord& record, const QString& path,
                          const Mode& mode, const Credentials* typed, QString* savedAccount,
                          const FailureHandler& onFailure);

public:
    // ZELVANE_RDP_CLIENT when set, else the first of the known client names on PATH; "" for none.
    static std::string FindClient();
};
