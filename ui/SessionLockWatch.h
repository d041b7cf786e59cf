// Tells when the user's desktop session is locked: on Windows the session notification, on Linux
// the login manager's Lock signal for this session and the screen savers' ActiveChanged(true) on
// D-Bus, where those services are present. Where none is, it stays silent.
#pragma once

#include <QObject>

class SessionLockWatch : public QObject
{
    Q_OBJECT
public:
    explicit SessionLockWatch(QObject* parent = nullptr);

signals:
    void sessionLocked();

private slots:
    void screenSaverActive(bool active);
    void loginSessionLocked();
};
