// The local screen's size in physical pixels and the connect choices made from its display modes.
#pragma once

#include "platform/Platform.h"

#include <QString>
#include <QVector>
#include <vector>

// One connect choice: the text shown, and "*" for full screen or "width,height".
struct DisplayChoice {
    QString Caption;
    QString Tag;
};

// The primary screen's size in physical pixels; 0 until DisplayChoices::MeasureScreen has run.
extern int ScreenPixelWidth;
extern int ScreenPixelHeight;

class DisplayChoices
{
public:
    // Sets ScreenPixelWidth and ScreenPixelHeight.
    static void MeasureScreen();
    // The choices for the display modes of the local display, compared with the measured size.
    static QVector<DisplayChoice> ListDisplayChoices();

    // The measuring arithmetic: the ratio is kept as a 32-bit float, the products are truncated
    // toward zero. Windows passes DESKTOPHORZRES / HORZRES, Linux the device pixel ratio.
    static void ScaleScreen(float ratio, int width, int height, int* pixelWidth, int* pixelHeight);
    static float RatioOf(int desktopHorzRes, int horzRes);

    // The choices for modes in enumeration order: modes narrower than 1024 are skipped, a repeat of
    // the size kept just before is dropped, the screen's own size is the full-screen choice.
    static QVector<DisplayChoice> ChoicesFromModes(const std::vector<platform::DisplayMode>& modes,
                                                   int screenWidth, int screenHeight);

    // The Linux mode list: the display's own modes, or, when it offers none but the current size
    // (virtual displays, Wayland, offscreen), common sizes smaller than the screen and then the
    // screen's own size.
    static std::vector<platform::DisplayMode>
    ModesOrCommonSizes(const std::vector<platform::DisplayMode>& modes, int screenWidth, int screenHeight);
};
