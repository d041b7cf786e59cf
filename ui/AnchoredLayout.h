// Lets a window of fixed, designed geometries grow: each widget keeps its designed rectangle and
// takes a share of the extra room by its anchors (moves with the right or bottom edge, or grows
// with it). At no extra room every widget is exactly where it was designed.
#pragma once

#include <QFlags>
#include <QPointer>
#include <QRect>
#include <QVector>

class QWidget;

class AnchoredLayout
{
public:
    enum Anchor {
        GrowWidth = 1,
        GrowHeight = 2,
        FollowRight = 4,  // moves right by the extra width
        FollowBottom = 8, // moves down by the extra height
    };
    Q_DECLARE_FLAGS(Anchors, Anchor)

    // Remembers the widget's present geometry as its designed one.
    void Add(QWidget* widget, Anchors anchors);
    // Places every widget for extra room (0, 0 = the designed layout).
    void Apply(int extraWidth, int extraHeight) const;
    // The designed geometry, moved and grown for the extra room.
    static QRect Placed(const QRect& designed, Anchors anchors, int extraWidth, int extraHeight);
    // The designed geometry of a widget added earlier; an empty rectangle for another.
    QRect Designed(const QWidget* widget) const;

private:
    struct Item {
        QPointer<QWidget> widget;
        QRect designed;
        Anchors anchors;
    };
    QVector<Item> m_items;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AnchoredLayout::Anchors)
