// A team list this member has joined, as the local store keeps it: its name in the list, where its
// server is and how to log in (the password kept like a computer's own), and when the local copy
// of its rows was last taken.
#pragma once

#include "team/TeamConnectionSettings.h"

#include <QString>

struct TeamListEntry {
    int id = 0;   // 0: none
    QString name; // shown as the top-level group "团队：<name>"
    TeamConnectionSettings settings;
    int displayorder = 0;
    QString copiedAt; // the server's time of the last copy, "" before the first
};
