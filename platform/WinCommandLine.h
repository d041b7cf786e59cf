// Building a Windows command line from separate arguments, so that the started program's
// CommandLineToArgvW (or C runtime) splits it back into exactly the same arguments.
// Pure standard C++: compiled into both the Linux and the Windows build.
#pragma once

#include <string>

namespace platform
{

// One argument in the form CommandLineToArgvW reads back unchanged. An argument without blanks,
// tabs, line breaks or quotes is returned as it is; any other is put in double quotes, with each
// quote escaped as \" and the backslashes that precede a quote (or the closing quote) doubled.
// The empty argument becomes "".
std::string QuoteWindowsArgument(const std::string& argument);

// The parameters handed to mstsc.exe: the connection file, "/v:" with address and port, then "/f"
// for full screen or "/w:" and "/h:" with the window size. Each argument is quoted on its own, so
// a path with blanks stays one argument and an address cannot add switches. Without anything to
// quote the result is "<path> /v:<address>:<port> /f" (or " /w:<w> /h:<h>").
std::string BuildMstscParameters(const std::string& rdpPath, const std::string& address, int port,
                                 bool fullScreen, int width, int height);

} // namespace platform
