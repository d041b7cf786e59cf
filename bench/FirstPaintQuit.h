// For the floor programs: quits the application once the watched widget has been painted, the
// same end point the program's start-up benchmark uses.
#pragma once

#include <QObject>

class QWidget;

class FirstPaintQuit : public QObject
{
    Q_OBJECT
public:
    explicit FirstPaintQuit(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool m_quitting = false;
};
