// Gives the keyboard back to the window that owned a dialog once the dialog closes. A window
// manager does this itself; on a bare X server (a virtual screen, a kiosk) nothing would, and the
// keyboard would be lost after the first message box or editor run.
#pragma once

#include <QObject>

class DialogFocusKeeper : public QObject
{
    Q_OBJECT
public:
    // Installs one keeper on the application.
    static void Install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
