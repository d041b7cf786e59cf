// TfrmMain: the main window with the computer list, its commands, the connect menu and the banner.
#pragma once

#include <QMainWindow>
#include <QPoint>

namespace Ui {
class TfrmMain;
}

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Where WM_LOADLIST places the window: (0,0), or an edge beyond minus the window's size,
    // centres it; anything else is applied as stored.
    static bool ShouldCentre(const QPoint& stored, int width, int height);

    void LoadComputeList();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void WMLoadList();
    void FormClose();
    void FormConstrainedResize();
    void PlaceWindow();

    Ui::TfrmMain* ui;
};
