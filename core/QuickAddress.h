// A find text that names a computer by its address: an IPv4 or IPv6 address, or a host name with a
// dot in it, each with an optional port ("db01.corp:3390", "[fe80::1]:3390", "::1").
#pragma once

#include <QString>

class QuickAddress
{
public:
    // True with the address and port (3389 when none is given) when text is such an address.
    static bool Parse(const QString& text, QString* address, int* port);
};
