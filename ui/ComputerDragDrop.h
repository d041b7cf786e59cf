// Dragging rows of the list onto a group: what a drag carries and where a drop puts it. A drag
// carries the ids of the computers and groups it picked up, marked with this process and this
// list, so a drop from another window or another running copy (whose ids mean other rows) is
// refused.
#pragma once

#include <QVector>

class QMimeData;

class ComputerDragDrop
{
public:
    struct Items {
        QVector<int> computers;
        QVector<int> groups;
        bool isEmpty() const { return computers.isEmpty() && groups.isEmpty(); }
    };

    static QString MimeType();

    // owner tells one list from another inside the process.
    static QMimeData* Encode(const Items& items, const void* owner);
    // False (items untouched) for data that did not come from that list of this process.
    static bool Decode(const QMimeData* data, const void* owner, Items* items);

    // Whether a group may go into target: not into itself, nor into one of its own subgroups.
    // parentOf gives a group's parent (0: the top level).
    template <typename ParentOf> static bool GroupMayMoveInto(int group, int target, ParentOf parentOf)
    {
        for (int at = target, depth = 0; at != 0 && depth < 64; at = parentOf(at), ++depth) {
            if (at == group)
                return false;
        }
        return true;
    }
};
