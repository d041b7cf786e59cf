#include "platform/WinCommandLine.h"

namespace platform
{

std::string QuoteWindowsArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;

    std::string quoted(1, '"');
    std::string::size_type backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them; then each must be doubled and the
        // quote itself escaped.
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        quoted.push_back(c);
        backslashes = 0;
    }
    // The closing quote follows: trailing backslashes are doubled so it is not escaped.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string BuildMstscParameters(const std::string& rdpPath, const std::string& address, int port,
                                 bool fullScreen, int width, int height)
{
    std::string parameters = QuoteWindowsArgument(rdpPath);
    parameters += ' ';
    parameters += QuoteWindowsArgument("/v:" + address + ":" + std::to_string(port));
    if (fullScreen) {
        parameters += " /f";
    } else {
        parameters += " /w:" + std::to_string(width);
        parameters += " /h:" + std::to_string(height);
    }
    return parameters;
}

} // namespace platform
