#include "ui/SessionLockWatch.h"

#include "platform/Platform.h"

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QFile>
#endif

SessionLockWatch::SessionLockWatch(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    platform::watchSessionLock([](void* self) { emit static_cast<SessionLockWatch*>(self)->sessionLocked(); },
                               this);
#else
    // Only buses that are there: asking for a missing session bus may start one of its own.
    // The login manager's object for the session of this process; a system without it (no
    // systemd-logind) just never calls.
    if (QFile::exists(QStringLiteral("/run/dbus/system_bus_socket")))
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                             QStringLiteral("/org/freedesktop/login1/session/auto"),
                                             QStringLiteral("org.freedesktop.login1.Session"),
                                             QStringLiteral("Lock"), this, SLOT(loginSessionLocked()));
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection session = QDBusConnection::sessionBus();
    session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                    SLOT(screenSaverActive(bool)));
    session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"),
                    QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                    SLOT(screenSaverActive(bool)));
#endif
}

void SessionLockWatch::screenSaverActive(bool active)
{
    if (active)
        emit sessionLocked();
}

void SessionLockWatch::loginSessionLocked()
{
    emit sessionLocked();
}
