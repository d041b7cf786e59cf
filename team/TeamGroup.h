// One group of a team list, as the server holds it (no password). parentUuid "" is the top of the
// team list.
#pragma once

#include <QString>

struct TeamGroup {
    QString uuid;
    QString gname;
    QString parentUuid;
    QString account;
    int displayorder = 0;
    long long version = 0;
    QString changedBy;
    QString changedAt;
    QString deletedAt;

    bool operator==(const TeamGroup& o) const
    {
        return uuid == o.uuid && gname == o.gname && parentUuid == o.parentUuid && account == o.account &&
               displayorder == o.displayorder && version == o.version && changedBy == o.changedBy &&
               changedAt == o.changedAt && deletedAt == o.deletedAt;
    }
    bool operator!=(const TeamGroup& o) const { return !(*this == o); }
};
