// The resizable window with a long list, in-process and offscreen: one resize step (the window
// made 8 px larger or smaller, laid out and repainted) at 100,000 computers.
//   bench_resize [COUNT]
#include "ComputerGenerator.h"
#include "TestSupport.h"

#include "datamodule/DM_Unit.h"
#include "ui/Main_Unit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZELVANE_AD_URL", "http://127.0.0.1:9/Home/DARAVGetAD");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    TestEnvironment env;
    MessageRecorder boxes;
    TfrmMain window;
    TDM dm(&window);
    ComputerGenerator().Fill(dm.PubConn, count);
    window.show();
    QCoreApplication::sendPostedEvents(&window);
    while (window.ListLoading())
        QApplication::processEvents();
    window.SetResizable(true);
    std::vector<double> steps;
    for (int i = 0; i < 200; ++i) {
        const int grow = (i % 50) * 8;
        QElapsedTimer timer;
        timer.start();
        window.resize(900 + grow, 600 + grow / 2);
        QApplication::processEvents();
        window.repaint();
        steps.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    std::printf("computers %d: resize step median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n", count,
                steps[steps.size() / 2], steps[steps.size() * 95 / 100], steps.back());
    return 0;
}
