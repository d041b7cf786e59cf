// Tests of the Win32 layer, the password protection and the mstsc command line, run under Wine.
// Plain C++ and Win32, no Qt. Prints one "N passed, N failed" line; the exit code is 0 only when
// nothing failed.
//
// Options (the runner passes them so a wrong environment cannot pass silently):
//   --expect-acp N        the ANSI code page the run must have (1252 by default, 936 under zh_CN)
//   --expect-version X.Y  the version text of this program's own version resource
//   --expect-screen WxH   the screen size of the X server
#include "connection/RdpCrypt.h"
#include "platform/Platform.h"
#include "platform/WinCommandLine.h"

#include <windows.h>

#include <shellapi.h>
#include <wincrypt.h>
#include <wtsapi32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Shared tallies that every check call updates; main compares failed before and after each test to
// print that test's PASS or FAIL line, and the exit code depends on failed alone.
int passed = 0;
int failed = 0;

// Bytes between backticks, printable ASCII as it is and everything else escaped, so a failure line
// is readable anywhere.
std::string show(const std::string& bytes)
{
    // Backticks delimit the text, so a literal backtick is escaped like any non-printable byte:
    // for example, "a`b" becomes `a\x60b` and a line feed becomes \x0A.
    std::string out = "`";
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '`') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "`";
}

// Counts each call exactly once and returns ok, so callers can skip later steps that depend on
// this one, as in "if (!CHECK(...)) return". The failure line is flushed at once so it survives a
// crash later in the run.
bool check(bool ok, const std::string& what, int line)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL line %d: %s\n", line, what.c_str());
        std::fflush(stdout);
    }
    return ok;
}

// Both sides go through show, so bytes that differ only in unprintable characters still look
// different in the failure line.
bool checkEqual(const std::string& actual, const std::string& expected, const std::string& what, int line)
{
    return check(actual == expected, what + ": got " + show(actual) + ", expected " + show(expected), line);
}

// CHECK records the text of the condition and the caller's line; CHECK_EQ names only the actual
// expression, because checkEqual adds both values itself.
#define CHECK(cond) check((cond), #cond, __LINE__)
#define CHECK_EQ(actual, expected) checkEqual((actual), (expected), #actual, __LINE__)

// Two passes: the first call, with a null buffer, returns the needed length in UTF-16 units, and
// the second fills a buffer of exactly that size. Empty input returns before any call because
// there is nothing to measure.
std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

// Same two-pass scheme in the other direction: the first call measures the UTF-8 byte count, the
// second writes into a string of that size.
std::string utf8(const std::wstring& w)
{
    if (w.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Only A to Z are changed, so UTF-8 lead and continuation bytes pass through untouched; it is used
// to compare the program file's suffix without regard to case.
std::string toLowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Upper-case hexadecimal only: a lower-case digit makes the whole text invalid.
bool fromHex(const std::string& hex, std::vector<BYTE>* bytes)
{
    // Maps one digit to its value, or to -1 for anything else, including 'a' to 'f'.
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // An odd length is rejected before bytes is cleared; a bad digit found later leaves the pairs
    // already decoded in bytes. For example, "0AFF" gives {10, 255}, and "0aFF" gives false.
    if (hex.size() % 2 != 0)
        return false;
    bytes->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<BYTE>(high * 16 + low));
    }
    return true;
}

// The arguments after the program name, as the started program's CommandLineToArgvW sees them.
std::vector<std::string> argvOf(const std::string& parameters)
{
    // A program name goes first because CommandLineToArgvW parses the first token by different
    // rules; the arguments under test therefore start at index 1.
    const std::wstring line = L"mstsc.exe " + wide(parameters);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::string> args;
    // If parsing fails, argv is null and the result is an empty list.
    for (int i = 1; argv != nullptr && i < argc; ++i)
        args.push_back(utf8(argv[i]));
    LocalFree(argv);
    return args;
}

std::string joined(const std::vector<std::string>& args)
{
    // For example, {"a", "b"} gives "[`a` `b` ]", with a blank after each entry.
    std::string text = "[";
    for (const auto& a : args)
        text += show(a) + " ";
    return text + "]";
}

bool readFile(const std::string& path, std::string* bytes)
{
    // The bytes are cleared only after the file has opened, so a missing file leaves the caller's
    // buffer as it was.
    HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bytes->clear();
    char buffer[4096];
    DWORD got = 0;
    // Reads in 4096-byte chunks until ReadFile reports zero bytes, which marks the end of the
    // file.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes->append(buffer, got);
    CloseHandle(file);
    return true;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    // Lists every entry matching "\*". A folder that cannot be opened gives an empty list, the
    // same as an empty folder.
    HANDLE find = FindFirstFileW(wide(folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = utf8(data.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// ---- password protection -------------------------------------------------

void testBytesToHex()
{
    // Covers zero padding, upper-case digits and a multi-byte run; lengths of zero and minus one
    // must both give empty text.
    const unsigned char bytes[] = {0x00, 0x0A, 0xFF, 0x5C, 0xA0};
    CHECK_EQ(BytesToHex(bytes, 1), "00");
    CHECK_EQ(BytesToHex(bytes + 1, 1), "0A");
    CHECK_EQ(BytesToHex(bytes + 2, 1), "FF");
    CHECK_EQ(BytesToHex(bytes, 5), "000AFF5CA0");
    CHECK_EQ(BytesToHex(bytes, 0), "");
    CHECK_EQ(BytesToHex(bytes, -1), "");
}

// Each password is protected and then decrypted twice, once with the system call and once with the
// platform's reverse. Both must give the hand-written UTF-16LE bytes and the description "psw".
void testCryptRDPPassword()
{
    struct Case {
        const char* name;
        std::u16string password;
        std::vector<BYTE> utf16le; // written out by hand: the bytes the client must get back
    };
    const Case cases[] = {
        {"ascii", u"Secret1", {'S', 0, 'e', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0, '1', 0}},
        {"quotes and blanks", u"a \"b' ", {'a', 0, ' ', 0, '"', 0, 'b', 0, '\'', 0, ' ', 0}},
        // U+5BC6 U+7801 U+00DC
        {"non-ASCII", u"\u5BC6\u7801\u00DC", {0xC6, 0x5B, 0x01, 0x78, 0xDC, 0x00}},
        // U+1F600 is the surrogate pair D83D DE00: two code units, four bytes
        {"surrogate pair", u"x\U0001F600", {'x', 0, 0x3D, 0xD8, 0x00, 0xDE}},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        const std::string hex = CryptRDPPassword(c.password);
        std::vector<BYTE> blob;
        // When the text is not valid hex, there is no block to decrypt, so the rest of this case
        // is skipped.
        if (!check(!hex.empty() && fromHex(hex, &blob),
                   name + ": upper-case hex of even length: " + show(hex), __LINE__))
            continue;

        // Through the system call itself, as the client decrypts it.
        DATA_BLOB in = {static_cast<DWORD>(blob.size()), blob.data()};
        DATA_BLOB out = {};
        LPWSTR description = nullptr;
        // With no prompt allowed, a block that needs user interaction fails instead of waiting on
        // a window in an unattended run.
        const bool ok = CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr,
                                           CRYPTPROTECT_UI_FORBIDDEN, &out) != FALSE;
        if (check(ok, name + ": CryptUnprotectData accepts the block", __LINE__)) {
            check(std::vector<BYTE>(out.pbData, out.pbData + out.cbData) == c.utf16le,
                  name + ": decrypts to the UTF-16LE code units, no terminator", __LINE__);
            check(description != nullptr && std::wstring(description) == L"psw",
                  name + ": description is psw", __LINE__);
            // The system allocates both the plain bytes and the description, and they are freed
            // only on the success path, where they were set.
            LocalFree(out.pbData);
            LocalFree(description);
        }

        // And through the platform's own reverse.
        std::u16string platformDescription;
        const auto plain = platform::unprotectData(std::vector<std::uint8_t>(blob.begin(), blob.end()),
                                                   &platformDescription);
        check(plain && std::vector<BYTE>(plain->begin(), plain->end()) == c.utf16le,
              name + ": platform::unprotectData gives the same bytes", __LINE__);
        check(platformDescription == u"psw", name + ": platform::unprotectData gives the description",
              __LINE__);

        // Protecting the same password again must not repeat the earlier text, so equal passwords
        // do not show up as equal hex.
        check(CryptRDPPassword(c.password) != hex, name + ": a second protection differs", __LINE__);
    }

    std::u16string description = u"unchanged";
    // Four arbitrary bytes are not a protected block, so the platform must report failure rather
    // than return data.
    CHECK(!platform::unprotectData({1, 2, 3, 4}, &description));
}

// ---- text encoding -------------------------------------------------------

void testAnsiCodePage(int expectedAcp)
{
    // expectedAcp 0 means --expect-acp was not given: the code page is only printed, and the
    // conversions below are still checked against it.
    const UINT acp = GetACP();
    std::printf("ANSI code page %u\n", acp);
    if (expectedAcp != 0)
        check(acp == static_cast<UINT>(expectedAcp), "GetACP() is " + std::to_string(expectedAcp), __LINE__);

    // Empty input and plain ASCII, such as an .rdp line with its CRLF ending, must pass through
    // unchanged whatever the code page.
    CHECK_EQ(platform::toAnsiCodePage(u""), "");
    CHECK_EQ(platform::toAnsiCodePage(u"full address:s:10.0.0.1:3389\r\n"),
             "full address:s:10.0.0.1:3389\r\n");
    // U+4E2D U+6587 (Chinese), U+D55C (Hangul), U+0E01 (Thai)
    if (acp == 1252) {
        // Under 1252, é and the euro sign have single-byte codes, while the Chinese and Hangul
        // characters have none and each becomes one '?'.
        CHECK_EQ(platform::toAnsiCodePage(u"caf\u00E9 \u20AC"), "caf\xE9 \x80");
        CHECK_EQ(platform::toAnsiCodePage(u"\u4E2D\u6587"), "??");
        CHECK_EQ(platform::toAnsiCodePage(u"a\uD55Cb"), "a?b");
    } else if (acp == 936) {
        // Under 936, each of the two Chinese characters becomes two bytes, and Hangul and Thai,
        // which the code page lacks, become '?'.
        CHECK_EQ(platform::toAnsiCodePage(u"\u4E2D\u6587"), "\xD6\xD0\xCE\xC4");
        CHECK_EQ(platform::toAnsiCodePage(u"user\u4E2D"), "user\xD6\xD0");
        CHECK_EQ(platform::toAnsiCodePage(u"a\uD55Cb"), "a?b");
        CHECK_EQ(platform::toAnsiCodePage(u"\u0E01"), "?");
    } else {
        // Any other code page fails on purpose, so a run under an unexpected locale cannot pass
        // without these checks.
        check(false, "no expectations for code page " + std::to_string(acp), __LINE__);
    }

    // GB18030 whatever the code page: two-byte GBK, a four-byte sequence (U+00A9), and bytes
    // that are not GB18030 at all.
    CHECK(platform::fromGb18030("\xD6\xD0\xCE\xC4,a") == std::u16string(u"\u4E2D\u6587,a"));
    if (IsValidCodePage(54936)) // not under Wine 8.0, which decodes GBK instead
        CHECK(platform::fromGb18030("(c)\x81\x30\x84\x38") == std::u16string(u"(c)\u00A9"));
    // The literal is split so that the hex escape ends at \xFF; written as one string, the 'b'
    // would be read as part of the escape.
    CHECK(!platform::fromGb18030("a\xFF\xFF"
                                 "b"));
    // A lead byte with no second byte at the end of the input must make decoding fail.
    CHECK(!platform::fromGb18030("cut \xD6"));
}

// ---- screen --------------------------------------------------------------

void testScreen(int expectedWidth, int expectedHeight)
{
    const platform::ScreenMetrics m = platform::screenMetrics();
    std::printf("screen: DESKTOPHORZRES %d, HORZRES %d, %d x %d\n", m.desktopHorzRes, m.horzRes, m.cxScreen,
                m.cyScreen);
    // Stops if any metric is zero: horzRes is the divisor just below, and zero sizes would make
    // every mode test meaningless.
    if (!CHECK(m.desktopHorzRes > 0 && m.horzRes > 0 && m.cxScreen > 0 && m.cyScreen > 0))
        return;
    if (expectedWidth > 0) {
        CHECK(m.cxScreen == expectedWidth);
        CHECK(m.cyScreen == expectedHeight);
    }

    // The physical size as the program measures it: a 32-bit ratio, products truncated.
    const float ratio = static_cast<float>(static_cast<double>(m.desktopHorzRes) / m.horzRes);
    const auto width = static_cast<std::uint32_t>(m.cxScreen * static_cast<double>(ratio));
    const auto height = static_cast<std::uint32_t>(m.cyScreen * static_cast<double>(ratio));

    const std::vector<platform::DisplayMode> modes = platform::displayModes();
    std::printf("%zu display modes:", modes.size());
    for (const auto& mode : modes)
        std::printf(" %ux%u", mode.width, mode.height);
    std::printf("\n");
    CHECK(!modes.empty());
    // A full-screen choice needs one mode at least 1024 wide whose size equals the computed width
    // and height exactly.
    bool fullScreenChoice = false;
    for (const auto& mode : modes)
        fullScreenChoice =
            fullScreenChoice || (mode.width >= 1024 && mode.width == width && mode.height == height);
    check(fullScreenChoice, "the screen's own size is among the modes (a full-screen choice exists)",
          __LINE__);
}

// ---- files and folders ---------------------------------------------------

void testProgramFolder(const std::string& expectedVersion)
{
    const std::string exe = platform::programFilePath();
    std::printf("program file %s\n", show(exe).c_str());
    // The suffix is compared in lower case, so "TestWinPlatform.exe" matches however the name is
    // spelt.
    const std::string suffix = "\\testwinplatform.exe";
    CHECK(exe.size() > suffix.size() && toLowerAscii(exe.substr(exe.size() - suffix.size())) == suffix);
    CHECK(platform::fileExists(exe));
    CHECK(!platform::directoryExists(exe));

    // The folder keeps its trailing backslash, so names can be appended to it directly.
    const std::string programDir = exe.substr(0, exe.find_last_of('\\') + 1);
    CHECK(platform::directoryExists(programDir));
    CHECK(!platform::fileExists(programDir));
    CHECK(!platform::isDriveRoot(programDir));

    // The version resource text must match --expect-version exactly; a file that does not exist
    // gives empty text.
    CHECK_EQ(platform::fileVersionText(exe), expectedVersion);
    CHECK_EQ(platform::fileVersionText(programDir + "no-such-file.exe"), "");
}

void testDriveRootAndSameFolder()
{
    CHECK(platform::pathSeparator() == '\\');
    CHECK(platform::isDriveRoot("C:\\"));
    CHECK(platform::isDriveRoot("z:\\"));
    CHECK(!platform::isDriveRoot("C:\\x\\"));
    CHECK(!platform::isDriveRoot("\\\\server\\share\\"));
    // Neither a drive letter without its backslash nor an empty string is a root; "C:" fails on
    // length alone.
    CHECK(!platform::isDriveRoot("C:"));
    CHECK(!platform::isDriveRoot(""));
    // Three characters, four bytes: counted as characters.
    CHECK(platform::isDriveRoot("\xC3\xA9:\\"));

    const std::string desktop = platform::desktopPath();
    std::printf("desktop %s\n", show(desktop).c_str());
    if (!CHECK(!desktop.empty()))
        return;
    // The desktop path has no trailing separator; the sameFolder checks below add their own.
    CHECK(desktop.back() != '\\');
    CHECK(platform::directoryExists(desktop));

    // Swaps the case of each ASCII letter, giving the same folder under a different spelling.
    std::string otherCase = desktop;
    for (char& c : otherCase) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // The path must contain at least one ASCII letter, or the case-insensitive checks after it
    // would test nothing.
    CHECK(otherCase != desktop);
    // Spellings that differ only in ASCII case count as one folder, but a subfolder does not, and
    // neither does the same path without its trailing backslash.
    CHECK(platform::sameFolder(otherCase + "\\", desktop + "\\"));
    CHECK(!platform::sameFolder(desktop + "\\x\\", desktop + "\\"));
    CHECK(!platform::sameFolder(desktop, desktop + "\\"));
    // U+00C9 and U+00E9: a non-ASCII letter's case is not folded.
    CHECK(!platform::sameFolder(desktop + "\\\xC3\x89t\xC3\xA9\\", desktop + "\\\xC3\xA9t\xC3\xA9\\"));
    // The ASCII 'T' against 't' is folded while the two é bytes are identical, so this pair
    // matches where the É/é pair does not.
    CHECK(platform::sameFolder(desktop + "\\\xC3\xA9T\xC3\xA9\\", otherCase + "\\\xC3\xA9t\xC3\xA9\\"));
}

void testWorkFolderAndFiles()
{
    const std::string appData = platform::appDataPath();
    std::printf("application data %s\n", show(appData).c_str());
    if (!CHECK(!appData.empty()))
        return;
    CHECK(appData.back() != '\\');
    CHECK(platform::directoryExists(appData));

    // The work folder keeps a trailing separator, and is created only when it is not already
    // there.
    const std::string workDir = appData + "\\darav\\";
    std::string error;
    CHECK(platform::directoryExists(workDir) || platform::createDirectory(workDir, &error));
    CHECK(platform::directoryExists(workDir));
    // A folder that is there already (another instance made it a moment ago) counts as made.
    CHECK(platform::createDirectory(workDir, &error));
    check(error.empty(), "creating an existing folder succeeds quietly", __LINE__);
    // A plain file in the folder's place is no folder.
    const std::string blocked = appData + "\\zelvane-plain-file";
    CHECK(platform::writeFileAtomically(blocked, "x", &error));
    // A plain file at that path must make createDirectory fail with an error text, not report
    // success.
    CHECK(!platform::createDirectory(blocked, &error));
    CHECK(!error.empty());
    CHECK(platform::deleteFile(blocked));
    error.clear();
    // Several missing levels must fail: only the last folder in a path is created.
    CHECK(!platform::createDirectory(workDir + "no\\such\\levels", &error));
    CHECK(!error.empty());

    // A folder name with blanks and Chinese text, as user names may have.
    const std::string folder = workDir + "\xE6\xB5\x8B\xE8\xAF\x95 dir";
    CHECK(platform::createDirectory(folder, &error));
    CHECK(platform::directoryExists(folder));

    const std::string file = folder + "\\12.rdp";
    // The explicit length keeps the first 31 bytes, through the 0xE9 byte; the constructor without
    // a length would stop at the embedded zero byte.
    const std::string first("screen mode id:i:2\r\nzero\0byte \xE9\r\n", 31);
    CHECK(platform::writeFileAtomically(file, first, &error));
    std::string content;
    CHECK(readFile(file, &content) && content == first);
    CHECK(platform::fileExists(file));
    CHECK(!platform::directoryExists(file));
    // A shorter second write must leave exactly "short", with none of the longer first content
    // after it.
    CHECK(platform::writeFileAtomically(file, "short", &error));
    CHECK(readFile(file, &content) && content == "short");
    // An atomic write must leave no temporary file behind in the folder.
    const std::vector<std::string> entries = folderEntries(folder);
    check(entries.size() == 1 && entries[0] == "12.rdp", "no temporary file is left: " + joined(entries),
          __LINE__);

    // A finished file renamed over another in one step; the source name is gone after.
    const std::string work = folder + "\\12.rdp.rekey";
    CHECK(platform::writeFileAtomically(work, "replacement", &error));
    CHECK(platform::replaceFile(work, file, &error));
    CHECK(readFile(file, &content) && content == "replacement");
    CHECK(!platform::fileExists(work));
    // Once the source is gone, a second replace must fail with an error text and leave the target
    // as it was.
    CHECK(!platform::replaceFile(work, file, &error));
    CHECK(!error.empty());
    CHECK(readFile(file, &content) && content == "replacement");

    const std::string noVersion = folder + "\\plain.txt";
    CHECK(platform::writeFileAtomically(noVersion, "no version here", &error));
    CHECK_EQ(platform::fileVersionText(noVersion), "");
    CHECK(platform::deleteFile(noVersion));

    CHECK(platform::deleteFile(file));
    CHECK(!platform::fileExists(file));
    // Deleting a file that is already gone still reports success.
    CHECK(platform::deleteFile(file));

    error.clear();
    // Writing into a missing subfolder fails, and it must leave nothing behind, so the folder is
    // empty and RemoveDirectoryW, which removes only empty folders, can succeed.
    CHECK(!platform::writeFileAtomically(folder + "\\missing\\1.rdp", "x", &error));
    CHECK(!error.empty());
    CHECK(folderEntries(folder).empty());
    CHECK(RemoveDirectoryW(wide(folder).c_str()));

    platform::debugOutput("debug line \xE6\xB5\x8B"); // must simply return
}

// ---- the mstsc command line ----------------------------------------------

void testSessionLock()
{
    // Static so that the context pointer stays valid after this function returns, for as long as
    // the watch window lives; the capture-less lambda converts to a plain function pointer.
    static int locks = 0;
    CHECK(platform::watchSessionLock([](void* context) { *static_cast<int*>(context) += 1; }, &locks));
    // Finds the hidden window that the platform creates, by its class name.
    HWND window = FindWindowW(L"ZelvaneSessionWatch", nullptr);
    CHECK(window != nullptr);
    // SendMessageW returns only after the window has handled the message, so the counter can be
    // checked at once; an unlock must not count, and a lock adds one.
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    CHECK(locks == 0);
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
    CHECK(locks == 1);
}

void testMstscParameters()
{
    struct Case {
        std::string path, address;
        int port;
        bool fullScreen;
        int width, height;
        const char* exact; // nullptr: only the round trip is checked
    };
    // The cases cover plain and blank-containing paths, an address with a blank that must stay
    // inside one /v: argument, embedded quotes and backslashes, a tab, UTF-8 text, empty values,
    // and negative numbers that pass through unchanged.
    const Case cases[] = {
        {"C:\\Users\\a\\AppData\\Roaming\\darav\\12.rdp", "192.168.1.20", 3389, true, 0, 0,
         "C:\\Users\\a\\AppData\\Roaming\\darav\\12.rdp /v:192.168.1.20:3389 /f"},
        {"C:\\w\\3.rdp", "host", 3390, false, 1440, 900, "C:\\w\\3.rdp /v:host:3390 /w:1440 /h:900"},
        {"C:\\Users\\John Smith\\AppData\\Roaming\\darav\\7.rdp", "10.0.0.1", 3389, true, 0, 0,
         "\"C:\\Users\\John Smith\\AppData\\Roaming\\darav\\7.rdp\" /v:10.0.0.1:3389 /f"},
        {"C:\\a b\\1.rdp", "evil /admin", 3389, true, 0, 0, "\"C:\\a b\\1.rdp\" \"/v:evil /admin:3389\" /f"},
        {"C:\\x\\1.rdp", "a\" /f \"b", 3389, false, 800, 600, nullptr},
        {"C:\\x\\1.rdp", "a\\\" /w:1 \\\\\"", 1, false, 1024, 768, nullptr},
        {"C:\\dir with blank\\\\", "h\tx", 3389, true, 0, 0, nullptr},
        {"C:\\\xE7\x94\xA8\xE6\x88\xB7\\\xE5\xBC\xA0 \xE4\xB8\x89\\1.rdp", "\xE4\xB8\xBB\xE6\x9C\xBA", 3389,
         true, 0, 0, nullptr},
        {"", "", 0, true, 0, 0, "\"\" /v::0 /f"},
        {"C:\\x\\1.rdp", "h", -1, false, -5, 0, "C:\\x\\1.rdp /v:h:-1 /w:-5 /h:0"},
    };
    for (const Case& c : cases) {
        const std::string parameters =
            platform::BuildMstscParameters(c.path, c.address, c.port, c.fullScreen, c.width, c.height);
        if (c.exact != nullptr)
            CHECK_EQ(parameters, std::string(c.exact));
        // Whatever the exact text, the system parser must give back path, /v:address:port, and
        // then either /f or /w: and /h:.
        std::vector<std::string> expected = {c.path, "/v:" + c.address + ":" + std::to_string(c.port)};
        if (c.fullScreen) {
            expected.push_back("/f");
        } else {
            expected.push_back("/w:" + std::to_string(c.width));
            expected.push_back("/h:" + std::to_string(c.height));
        }
        const std::vector<std::string> actual = argvOf(parameters);
        check(actual == expected, "CommandLineToArgvW of " + show(parameters) + " gives " + joined(actual),
              __LINE__);
    }
}

// Every argument over a small alphabet of the characters that matter, alone and side by side,
// parsed back by the system's own CommandLineToArgvW.
void testQuotingExhaustively()
{
    // Every word of up to five characters over these five, of which the last four are the ones
    // quoting must handle: 1 + 5 + 25 + 125 + 625 + 3125 = 3906 words.
    const char alphabet[] = {'a', ' ', '\t', '"', '\\'};
    std::vector<std::string> words = {""};
    // Each round extends only the words made in the round before, the range from begin to end, by
    // one character.
    for (std::size_t begin = 0, length = 1; length <= 5; ++length) {
        const std::size_t end = words.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                words.push_back(words[i] + c);
        begin = end;
    }
    int wrong = 0;
    for (const std::string& word : words) {
        // The trailing " end" checks where the argument stops, for example after trailing
        // backslashes that come before a closing quote.
        const std::string line = platform::QuoteWindowsArgument(word) + " end";
        // Every failure is counted, but only the first five are printed.
        if (argvOf(line) != std::vector<std::string>{word, "end"} && ++wrong <= 5)
            check(false, "round trip of " + show(word) + " via " + show(line), __LINE__);
    }
    // The first 156 words are all those of up to three characters (1 + 5 + 25 + 125), so 156 x 156
    // pairs are tried side by side.
    for (std::size_t i = 0; i < words.size() && i < 156; ++i) {
        for (std::size_t j = 0; j < 156; ++j) {
            const std::string line = platform::QuoteWindowsArgument(words[i]) + " " +
                                     platform::QuoteWindowsArgument(words[j]) + " end";
            if (argvOf(line) != std::vector<std::string>{words[i], words[j], "end"} && ++wrong <= 5)
                check(false, "round trip of " + show(words[i]) + ", " + show(words[j]), __LINE__);
        }
    }
    check(wrong == 0, std::to_string(wrong) + " arguments did not survive quoting", __LINE__);
}

void testShellOpen()
{
    const std::string parameters =
        platform::BuildMstscParameters("C:\\no such\\1.rdp", "127.0.0.1", 3389, false, 1024, 768);
    // There is no mstsc under Wine: only that the call comes back with the shell's value matters.
    const std::intptr_t result = platform::shellOpen(nullptr, "mstsc.exe", parameters);
    std::printf("ShellExecuteW(mstsc.exe) returned %lld\n", static_cast<long long>(result));
    // Counts the test as passed once the call has returned.
    CHECK(true);
}

} // namespace

int main(int argc, char** argv)
{
    // Zero or empty means the option was not given.
    int expectedAcp = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    std::string expectedVersion;
    // Options are read in pairs. An unknown option skips its value, and a last option with no
    // value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--expect-acp")
            expectedAcp = std::atoi(argv[i + 1]);
        else if (option == "--expect-version")
            expectedVersion = argv[i + 1];
        else if (option == "--expect-screen")
            std::sscanf(argv[i + 1], "%dx%d", &screenWidth, &screenHeight);
    }
    // The version is required; without it the run stops with exit code 2 before any test.
    if (expectedVersion.empty()) {
        std::printf("usage: TestWinPlatform --expect-version X.Y [--expect-acp N] [--expect-screen WxH]\n");
        return 2;
    }

    // Tests run in this order; the lambdas capture the parsed options by reference.
    const std::pair<const char*, std::function<void()>> tests[] = {
        {"BytesToHex", testBytesToHex},
        {"CryptRDPPassword", testCryptRDPPassword},
        {"ANSI code page", [&] { testAnsiCodePage(expectedAcp); }},
        {"screen", [&] { testScreen(screenWidth, screenHeight); }},
        {"program folder and version", [&] { testProgramFolder(expectedVersion); }},
        {"drive root and same folder", testDriveRootAndSameFolder},
        {"work folder and files", testWorkFolderAndFiles},
        {"session lock", testSessionLock},
        {"mstsc parameters", testMstscParameters},
        {"quoting, exhaustively", testQuotingExhaustively},
        {"shellOpen", testShellOpen},
    };
    for (const auto& test : tests) {
        // A test is reported as FAIL when it added to the failure count, whatever it passed.
        const int failedBefore = failed;
        test.second();
        std::printf("%s %s\n", failed == failedBefore ? "PASS" : "FAIL", test.first);
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // The exit code is 0 only when no check failed across all tests.
    return failed == 0 ? 0 : 1;
}
