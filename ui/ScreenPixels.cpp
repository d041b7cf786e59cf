/*
 * Scales a point's offset from its screen's top-left corner, which both kinds of pixels share, and
 * picks the screen by the point itself: by Qt's screenAt for logical points and by each screen's
 * rebuilt native area for native ones.
 */
#include "ui/ScreenPixels.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <cmath>

namespace
{
QPoint scaled(const QPoint& p, const QPoint& origin, qreal factor)
{
    // With origin (1920,0) and ratio 2, logical (2279,100) has offset (359,100) and becomes
    // (2638,200); the factor 1/ratio takes it back.
    const QPoint d = p - origin;
    return origin + QPoint(static_cast<int>(std::lround(d.x() * factor)),
                           static_cast<int>(std::lround(d.y() * factor)));
}

// A screen's area in its own pixels: Qt keeps each screen's top-left corner as the system has it and
// scales only the size.
QRect nativeGeometry(const QScreen* screen)
{
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    // A 1920x1080 screen at ratio 2 spans 3840x2160 native pixels from the same corner.
    return QRect(g.topLeft(), QSize(static_cast<int>(std::lround(g.width() * ratio)),
                                    static_cast<int>(std::lround(g.height() * ratio))));
}
} // namespace

QPoint ScreenPixels::ToScreen(const QPoint& logical, const QPoint& origin, qreal ratio)
{
    // A ratio of zero or below leaves the point unchanged.
    return ratio > 0 ? scaled(logical, origin, ratio) : logical;
}

QPoint ScreenPixels::FromScreen(const QPoint& native, const QPoint& origin, qreal ratio)
{
    return ratio > 0 ? scaled(native, origin, 1.0 / ratio) : native;
}

QPoint ScreenPixels::ToScreen(const QPoint& logical, const QScreen* fallback)
{
    const QScreen* screen = QGuiApplication::screenAt(logical);
    if (screen == nullptr)
        screen = fallback;
    if (screen == nullptr)
        return logical;
    return ToScreen(logical, screen->geometry().topLeft(), screen->devicePixelRatio());
}

QPoint ScreenPixels::FromScreen(const QPoint& native, const QScreen* fallback)
{
    const QScreen* screen = fallback;
    // The first screen whose native area holds the point wins; with none, fallback stays.
    for (const QScreen* s : QGuiApplication::screens()) {
        if (nativeGeometry(s).contains(native)) {
            screen = s;
            break;
        }
    }
    if (screen == nullptr)
        return native;
    return FromScreen(native, screen->geometry().topLeft(), screen->devicePixelRatio());
}
