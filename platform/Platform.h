// Operating-system services the rest of the program needs, in plain std types.
// Implemented in platform/win (Win32, no Qt) and platform/posix (Linux).
// Text is UTF-8 unless a parameter is std::u16string (where UTF-16 code units matter).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

// ---- files and folders -------------------------------------------------

// Full path of the running program file.
std::string programFilePath();

// The current user's own desktop folder, without trailing separator; "" when it cannot be determined.
std::string desktopPath();

// Base of the work folder, without trailing separator: the roaming application-data folder on
// Windows (SHGetFolderPathW CSIDL_APPDATA), $XDG_DATA_HOME (default ~/.local/share) on Linux.
// "" when it cannot be determined.
std::string appDataPath();

// '\\' on Windows, '/' elsewhere.
char pathSeparator();

// Whether the folder (ending with a separator) is a drive root: exactly 3 characters ("C:\") on
// Windows, "/" on Linux.
bool isDriveRoot(const std::string& folder);

// Folder comparison as the system names files: case of A-Z ignored on Windows, exact on Linux.
bool sameFolder(const std::string& a, const std::string& b);

bool directoryExists(const std::string& path); // links followed
bool fileExists(const std::string& path);      // a file (not a directory), links followed

// Creates one directory level (mode 0700 on POSIX). A folder that is already there (made a moment
// ago by another process, say) counts as made. On failure returns false and sets *error to the
// system's message text.
bool createDirectory(const std::string& path, std::string* error);

// Whether the current user may create files in the folder. POSIX: write and search permission for
// the effective user (root passes wherever the mount is writable; a read-only mount fails). Windows:
// a probe file can be created there (and is gone again at once).
bool isWritableDirectory(const std::string& path);

// Size of a file in bytes; -1 when it cannot be read.
long long fileSize(const std::string& path);

// Creates an empty file that only its owner may read and write (0600 on POSIX; on Windows it
// inherits its folder's access rights). A file that is already there is left as it is. False
// when neither is true.
bool createPrivateFile(const std::string& path);

// POSIX: a file of the current user that group or others may read or write loses those rights
// (0600 for a plain file). Files of other users and Windows files are left alone. True unless the
// change was needed and failed.
bool restrictToOwner(const std::string& path);

// Removes, from the folder, temporary files that writeFileAtomically left behind for targets named
// "<digits><suffix>" (a crash between their creation and the rename), when they are older than
// minAgeSeconds. Only names of exactly that pattern are touched. Returns how many were removed.
int removeStaleTemporaryFiles(const std::string& folder, const std::string& suffix, int minAgeSeconds);

// Deletes a file; the result tells whether it is gone.
bool deleteFile(const std::string& path);

// Writes the bytes to a temporary file in the same folder and renames it over the path, so a crash
// never leaves half a file. POSIX mode is 0600. On failure returns false and sets *error.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

// Puts a finished file in place of another in one step: the file's bytes are flushed to disk,
// it is renamed over the target, and the rename itself is flushed (the folder on POSIX, a
// write-through move on Windows). A crash leaves either the old target or the new one, whole. On
// failure returns false and sets *error; the file is left where it was.
bool replaceFile(const std::string& from, const std::string& to, std::string* error);

// ---- version -----------------------------------------------------------

// Major and minor file version ("1.0"), "" without version information, "-1" on an error.
// On Linux only the running program carries version information (compiled in).
std::string fileVersionText(const std::string& file);

// ---- diagnostics -------------------------------------------------------

// One line to the debugger output channel (OutputDebugStringW; a line on stderr on Linux).
void debugOutput(const std::string& line);

// ---- data protection ---------------------------------------------------

// Protects data for the current user (CryptProtectData with CRYPTPROTECT_UI_FORBIDDEN on Windows;
// authenticated encryption under a per-user key file on Linux). A fresh random nonce every call.
// std::nullopt on failure; never throws.
std::optional<std::vector<std::uint8_t>> protectData(const std::vector<std::uint8_t>& data,
                                                     const std::u16string& description);

// The reverse of protectData for the same user on the same machine.
std::optional<std::vector<std::uint8_t>> unprotectData(const std::vector<std::uint8_t>& blob,
                                                       std::u16string* description);

// Opens a blob that Windows protected for the current user (CryptUnprotectData): the password of
// a .rdp file or of another program's connection list, imported from there. Only Windows can open
// such a blob; elsewhere the answer is always std::nullopt.
std::optional<std::vector<std::uint8_t>> unprotectWindowsUserData(const std::vector<std::uint8_t>& blob);

// ---- text encoding -----------------------------------------------------

// Converts to the system's ANSI code page (WideCharToMultiByte(CP_ACP, 0, ...) on Windows; the
// locale's charset on Linux, UTF-8 in practice). Characters the page cannot hold become the
// platform's replacement ("?"). No byte-order mark.
std::string toAnsiCodePage(const std::u16string& text);

// Decodes GB18030 (which contains GBK and GB2312), whatever the system's code page: Chinese
// spreadsheet programs save plain text in it (GBK only, where the system lacks GB18030: Wine).
// std::nullopt when the bytes are not valid GB18030.
std::optional<std::u16string> fromGb18030(const std::string& bytes);

// ---- screen ------------------------------------------------------------

struct ScreenMetrics {
    int desktopHorzRes = 0; // GetDeviceCaps(DESKTOPHORZRES)
    int horzRes = 0;        // GetDeviceCaps(HORZRES)
    int cxScreen = 0;       // GetSystemMetrics(SM_CXSCREEN)
    int cyScreen = 0;       // GetSystemMetrics(SM_CYSCREEN)
};

// Windows only: the raw figures of the primary screen. Linux measures through Qt instead.
ScreenMetrics screenMetrics();

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The display modes in the order the system enumerates them (EnumDisplaySettingsW on Windows).
// On Linux: the distinct sizes of the output showing the primary screen (XRandR), ascending by
// width then height; empty when XRandR gives nothing.
std::vector<DisplayMode> displayModes();

// ---- starting the client ----------------------------------------------

// Windows: ShellExecuteW(owner, L"open", file, parameters, nullptr, SW_SHOWNORMAL); returns the
// HINSTANCE value (> 32 on success). Elsewhere returns 0.
std::intptr_t shellOpen(void* ownerWindow, const std::string& file, const std::string& parameters);

// Full path of the first executable called `name` on PATH ("" when none). A name holding a '/'
// is returned as given when it is executable.
std::string findProgram(const std::string& name);

// POSIX: starts program with args (argv[1..]) without a shell, in a session of its own, not
// waited for. When stdinData is not empty it is written to the child's standard input through a
// pipe, which is then closed; otherwise standard input is /dev/null. Returns false and sets
// *error when the program could not be started.
bool spawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdinData, std::string* error);

// A started program whose output and end are watched.
struct WatchedProcess {
    int pid = -1;      // the watcher: a process of ours, to be reaped with reapWatcher
    int outputFd = -1; // read end of the program's standard output and error, non-blocking
};

// POSIX: like spawnDetached, but through a small watcher process in the program's session that
// forwards the program's standard output and error to *watched.outputFd and, when the program
// ends, ends with the program's exit code (or by the same signal). The program still outlives us
// and is never our zombie; once we are gone, the watcher drains its output to nowhere, so the
// program never gets SIGPIPE. Returns false and sets *error when the program could not be
// started. Windows: not available (false).
bool spawnWatched(const std::string& program, const std::vector<std::string>& args,
                  const std::string& stdinData, WatchedProcess* watched, std::string* error);

// Appends what can be read now from a non-blocking descriptor to *out; false once it has reached
// its end (or failed), true while more may come.
bool readAvailable(int fd, std::string* out);
void closeDescriptor(int fd);

// Without waiting: true when the watcher has ended, with *exitCode the program's exit code, or
// -signal when a signal ended it.
bool reapWatcher(int pid, int* exitCode);

// ---- windows -----------------------------------------------------------

// Windows: the outer size of a top-level window with a caption, system menu and minimize button
// whose client area is clientWidth x clientHeight (AdjustWindowRectEx, scaled back from the
// system's dots per inch): the size its frame will have before the system has drawn one.
// Elsewhere false: the window system tells the frame only once it has one.
bool windowOuterSize(int clientWidth, int clientHeight, int* outerWidth, int* outerHeight);

// ---- session -----------------------------------------------------------

// Windows: calls onLock (on the GUI thread, from its message loop) whenever the user's session is
// locked (WTSRegisterSessionNotification). The callback stays registered for the process's life.
// False when the notification could not be registered. Elsewhere: false (Linux listens on D-Bus).
bool watchSessionLock(void (*onLock)(void* context), void* context);

} // namespace platform
