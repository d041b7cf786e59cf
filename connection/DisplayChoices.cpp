/*
 * Measures the primary screen in physical pixels into ScreenPixelWidth and ScreenPixelHeight and
 * builds the connect-size choices from display modes. ListDisplayChoices compares each mode
 * against those two values, so MeasureScreen must run first. Modes equal to the screen become the
 * full-screen entry with value "*", and the others a "width,height" value.
 */
#include "connection/DisplayChoices.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <QGuiApplication>
#include <QScreen>
#endif

// Stay 0 until MeasureScreen runs, and are reset to 0 when there is no primary screen.
int ScreenPixelWidth = 0;
int ScreenPixelHeight = 0;

// Desktop resolution over horizontal resolution, 2560 over 1280 giving 2.0; a zero divisor gives
// 1.
float DisplayChoices::RatioOf(int desktopHorzRes, int horzRes)
{
    if (horzRes == 0)
        return 1.0f;
    return static_cast<float>(static_cast<double>(desktopHorzRes) / static_cast<double>(horzRes));
}

// Both results truncate toward zero: ratio 1.5 on 1366x768 gives 2049x1152.
void DisplayChoices::ScaleScreen(float ratio, int width, int height, int* pixelWidth, int* pixelHeight)
{
    // The float ratio is widened before multiplying: 1366/1093 as a float times 1093 stays just
    // below 1366 and truncates to 1365.
    const double r = static_cast<double>(ratio);
    *pixelWidth = static_cast<int>(static_cast<double>(width) * r);
    *pixelHeight = static_cast<int>(static_cast<double>(height) * r);
}

void DisplayChoices::MeasureScreen()
{
#ifdef Q_OS_WIN
    const platform::ScreenMetrics m = platform::screenMetrics();
    ScaleScreen(RatioOf(m.desktopHorzRes, m.horzRes), m.cxScreen, m.cyScreen, &ScreenPixelWidth,
                &ScreenPixelHeight);
#else
    // Geometry is in device-independent units; multiplying by devicePixelRatio gives pixels,
    // 1280x800 at ratio 2 becoming 2560x1600.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        ScreenPixelWidth = 0;
        ScreenPixelHeight = 0;
        return;
    }
    const QRect geometry = screen->geometry();
    ScaleScreen(static_cast<float>(screen->devicePixelRatio()), geometry.width(), geometry.height(),
                &ScreenPixelWidth, &ScreenPixelHeight);
#endif
}

QVector<DisplayChoice> DisplayChoices::ChoicesFromModes(const std::vector<platform::DisplayMode>& modes,
                                                        int screenWidth, int screenHeight)
{
    QVector<DisplayChoice> choices;
    std::uint32_t lastWidth = 0;
    std::uint32_t lastHeight = 0;
    for (const platform::DisplayMode& mode : modes) {
        // Modes narrower than 1024 are never offered.
        if (mode.width < 1024)
            continue;
        // Only a mode equal to the one just before it is skipped, so duplicates are removed only
        // when they are adjacent.
        if (mode.width == lastWidth && mode.height == lastHeight)
            continue;
        lastWidth = mode.width;
        lastHeight = mode.height;
        if (static_cast<long long>(mode.width) == screenWidth &&
            static_cast<long long>(mode.height) == screenHeight) {
            choices.append({QStringLiteral("以【全屏】连接"), QStringLiteral("*")});
        } else {
            const int w = static_cast<int>(mode.width);
            const int h = static_cast<int>(mode.height);
            choices.append(
                {QString::asprintf("以【%dx%d】分辨率连接", w, h), QString::asprintf("%d,%d", w, h)});
        }
    }
    return choices;
}

std::vector<platform::DisplayMode>
DisplayChoices::ModesOrCommonSizes(const std::vector<platform::DisplayMode>& modes, int screenWidth,
                                   int screenHeight)
{
    // Modes are used as given if any of them differs from the screen; the common sizes are used
    // only when the list is empty or holds just the screen's own size.
    for (const platform::DisplayMode& mode : modes) {
        if (static_cast<long long>(mode.width) != screenWidth ||
            static_cast<long long>(mode.height) != screenHeight)
            return modes;
    }

    static const platform::DisplayMode common[] = {{1024, 768},  {1280, 720},  {1280, 800},
                                                   {1280, 1024}, {1366, 768},  {1440, 900},
                                                   {1600, 900},  {1680, 1050}, {1920, 1080}};
    std::vector<platform::DisplayMode> sizes;
    for (const platform::DisplayMode& mode : common) {
        const bool fits = static_cast<long long>(mode.width) <= screenWidth &&
                          static_cast<long long>(mode.height) <= screenHeight;
        const bool isScreen = static_cast<long long>(mode.width) == screenWidth &&
                              static_cast<long long>(mode.height) == screenHeight;
        // For a 1440x900 screen this keeps 1024x768, 1280x720, 1280x800 and 1366x768; 1280x1024 is
        // too tall and 1600x900 too wide.
        if (fits && !isScreen)
            sizes.push_back(mode);
    }
    // The screen's own size is appended last so it becomes the full-screen entry; with an
    // unmeasured screen of 0x0 no size fits and the list is empty.
    if (screenWidth > 0 && screenHeight > 0)
        sizes.push_back({static_cast<std::uint32_t>(screenWidth), static_cast<std::uint32_t>(screenHeight)});
    return sizes;
}

QVector<DisplayChoice> DisplayChoices::ListDisplayChoices()
{
#ifdef Q_OS_WIN
    // On Windows the reported modes are used without the common-size substitution.
    const std::vector<platform::DisplayMode> modes = platform::displayModes();
#else
    const std::vector<platform::DisplayMode> modes =
        ModesOrCommonSizes(platform::displayModes(), ScreenPixelWidth, ScreenPixelHeight);
#endif
    return ChoicesFromModes(modes, ScreenPixelWidth, ScreenPixelHeight);
}
