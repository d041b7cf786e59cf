// The password of a connection file in the form the Remote Desktop client reads from its
// "password 51" line: the password protected for the current user, written as hexadecimal text.
#pragma once

#include <string>

// The first `count` bytes as upper-case hexadecimal, two digits a byte, high digit first, no
// separators. A count of 0 or less gives "".
std::string BytesToHex(const void* bytes, int count);

// The password's UTF-16LE code units (two bytes each, no terminator) protected for the current
// user with the description "psw", as BytesToHex text. "" when the protection fails; never throws.
std::string CryptRDPPassword(const std::u16string& password);
