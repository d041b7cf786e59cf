// The start-up floor: a minimal Qt Widgets program that shows one empty window of the main
// window's size and quits once it has been painted.
#include "FirstPaintQuit.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(484, 379);
    new FirstPaintQuit(&window);
    window.show();
    return app.exec();
}
