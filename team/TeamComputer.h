// One computer of a team list, as the server holds it: no password, ever. The uuid names it on
// every member's machine; version is the server's count of its changes, which an edit must name.
#pragma once

#include <QString>

struct TeamComputer {
    QString uuid;
    QString groupUuid; // "" at the top of the team list
    QString cname;
    QString ipaddress;
    int ipport = 3389;
    QString account;    // "" when it takes its group's or asks
    int fullscreen = 0; // as the local compute row: 2 = full screen
    int screenwidth = 0;
    int screenheight = 0;
    int driver = 0;
    QString memo;
    int displayorder = 0;
    long long version = 0; // 0: not on the server yet
    QString changedBy;
    QString changedAt; // ISO 8601, the server's clock
    QString deletedAt; // "" while live

    // Full screen unless a window size is stored (1): a row written elsewhere without one (0)
    // connects as the editor's default does.
    bool FullScreen() const { return fullscreen != 1; }

    bool operator==(const TeamComputer& o) const
    {
        return uuid == o.uuid && groupUuid == o.groupUuid && cname == o.cname && ipaddress == o.ipaddress &&
               ipport == o.ipport && account == o.account && fullscreen == o.fullscreen &&
               screenwidth == o.screenwidth && screenheight == o.screenheight && driver == o.driver &&
               memo == o.memo && displayorder == o.displayorder && version == o.version &&
               changedBy == o.changedBy && changedAt == o.changedAt && deletedAt == o.deletedAt;
    }
    bool operator!=(const TeamComputer& o) const { return !(*this == o); }
};
