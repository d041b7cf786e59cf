// A stand-in for mstsc.exe in the Windows connect test. Plain Win32, no Qt.
//
// It writes into the folder named by ZELVANE_FAKE_MSTSC_OUT:
//   cmdline.txt   its whole command line (UTF-8), as the shell passed it;
//   args.txt      the arguments after the program name, as CommandLineToArgvW splits them, one a line;
//   password.txt  the password of the connection file's "password 51:b:" line, opened with
//                 CryptUnprotectData as the real client does (UTF-8); absent when there is none or
//                 it does not open;
//   runs.txt      one line a start: the arguments joined by blanks (appended);
//   done.txt      written last, so a watcher knows the rest is complete.
#include <windows.h>

#include <shellapi.h>
#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string toUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

void writeFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(path.c_str(), std::ios::binary);
    out << bytes;
}

// The hex blob of the "password 51:b:" line of a connection file, or "".
std::string passwordBlobHex(const std::wstring& rdpPath)
{
    std::ifstream in(rdpPath.c_str(), std::ios::binary);
    std::string line;
    const std::string key = "password 51:b:";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    }
    return {};
}

bool fromHex(const std::string& hex, std::vector<BYTE>* bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes->push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t outDir[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"ZELVANE_FAKE_MSTSC_OUT", outDir, MAX_PATH) == 0)
        return 2;
    const std::wstring out = std::wstring(outDir) + L"\\";

    const wchar_t* commandLine = GetCommandLineW();
    writeFile(out + L"cmdline.txt", toUtf8(commandLine));

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &argc);
    std::ostringstream args;
    for (int i = 1; argv != nullptr && i < argc; ++i)
        args << toUtf8(argv[i]) << "\n";
    writeFile(out + L"args.txt", args.str());
    {
        std::string line = args.str();
        for (char& c : line) {
            if (c == '\n')
                c = ' ';
        }
        if (!line.empty())
            line.pop_back();
        std::ofstream runs((out + L"runs.txt").c_str(), std::ios::binary | std::ios::app);
        runs << line << "\n";
    }

    std::vector<BYTE> blob;
    if (argv != nullptr && argc > 1 && fromHex(passwordBlobHex(argv[1]), &blob) && !blob.empty()) {
        DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
        DATA_BLOB plain{};
        if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) {
            const std::wstring password(reinterpret_cast<const wchar_t*>(plain.pbData),
                                        plain.cbData / sizeof(wchar_t));
            writeFile(out + L"password.txt", toUtf8(password));
            LocalFree(plain.pbData);
        }
    }
    if (argv != nullptr)
        LocalFree(argv);
    writeFile(out + L"done.txt", "done\n");
    return 0;
}
