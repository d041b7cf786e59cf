// Converts points between the screen's own pixels, in which the window position is stored, and
// Qt's device-independent pixels, in which windows are placed. The two are the same at 100 %; at
// 200 % a stored left edge of 718 is 359 for Qt.
#pragma once

#include <QPoint>

class QScreen;

class ScreenPixels
{
public:
    // The point `logical` of a screen whose top-left corner is `origin` (the same in both kinds of
    // pixels) and whose scale is `ratio`, in the screen's pixels; and back.
    static QPoint ToScreen(const QPoint& logical, const QPoint& origin, qreal ratio);
    static QPoint FromScreen(const QPoint& native, const QPoint& origin, qreal ratio);

    // The same by the scale of the screen the point lies on; a point on no screen goes by
    // `fallback` (the window's screen), or is returned unchanged when there is none.
    static QPoint ToScreen(const QPoint& logical, const QScreen* fallback);
    static QPoint FromScreen(const QPoint& native, const QScreen* fallback);
};
