#include "team/TeamListWatch.h"

#include "core/AppError.h"

TeamListWatch::TeamListWatch(TeamList& list, QObject* parent, int checkInterval, int reconnectInterval,
                             int connectTimeout, int settle)
    : QObject(parent), m_list(list)
{
    // Many members writing at once would otherwise have every notice read the list again.
    m_settle.setInterval(settle);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &TeamListWatch::onCheck);
    m_check.setInterval(checkInterval);
    m_reconnect.setInterval(reconnectInterval);
    m_deadline.setInterval(connectTimeout);
    m_deadline.setSingleShot(true);
    connect(&m_check, &QTimer::timeout, this, &TeamListWatch::onCheck);
    connect(&m_reconnect, &QTimer::timeout, this, &TeamListWatch::ConnectNow);
    connect(&m_deadline, &QTimer::timeout, this, &TeamListWatch::onConnectTimeout);
    m_list.SetOfflineHook([this] { Follow(); });
    Follow();
}

TeamListWatch::~TeamListWatch()
{
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
    m_list.SetOfflineHook({});
}

// Watches the socket of the connection the list has now, for what it waits for, and runs the
// timer of its state.
void TeamListWatch::Follow()
{
    const int socket = m_list.Socket();
    const QSocketNotifier::Type type = m_list.Connecting() && m_step == TeamList::ConnectStep::WaitWrite
                                           ? QSocketNotifier::Write
                                           : QSocketNotifier::Read;
    // A closed connection's number may come back for the next one: a new notifier every time. The
    // old one may be the sender of the signal being handled: it goes once that has returned.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (socket >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(socket, type);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &TeamListWatch::onActivated);
    }
    if (m_list.Online()) {
        m_reconnect.stop();
        m_deadline.stop();
        if (!m_check.isActive())
            m_check.start();
    } else if (m_list.Connecting()) {
        m_check.stop();
        m_reconnect.stop();
    } else {
        m_check.stop();
        m_deadline.stop();
        if (!m_reconnect.isActive())
            m_reconnect.start();
    }
}

void TeamListWatch::ConnectNow()
{
    if (m_list.Online() || m_list.Connecting() || m_lookup >= 0)
        return;
    m_deadline.start();
    const TeamConnectionSettings& settings = m_list.Entry().settings;
    if (settings.NeedsLookup()) {
        m_lookup = QHostInfo::lookupHost(settings.server.trimmed(), this, &TeamListWatch::onLookedUp);
        return;
    }
    afterStep(m_list.BeginConnect(), false);
}

void TeamListWatch::onLookedUp(const QHostInfo& info)
{
    m_lookup = -1;
    QStringList addresses;
    for (const QHostAddress& address : info.addresses())
        addresses << address.toString();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        m_list.FailConnect(QStringLiteral("找不到团队服务器“%1”：%2")
                               .arg(m_list.Entry().settings.server.trimmed(), info.errorString()));
        return;
    }
    m_list.SetServerAddresses(addresses);
    afterStep(m_list.BeginConnect(), false);
}

void TeamListWatch::afterStep(TeamList::ConnectStep step, bool wasOnline)
{
    m_step = step;
    Follow();
    if (step == TeamList::ConnectStep::Done && wasOnline != m_list.Online())
        emit Changed();
}

void TeamListWatch::onActivated()
{
    if (m_list.Connecting()) {
        // Only the socket of this connection's current step should wake it again.
        m_notifier->setEnabled(false);
        afterStep(m_list.ContinueConnect(), false);
        return;
    }
    const bool wasOnline = m_list.Online();
    const bool notices = m_list.TakeChanges(false);
    if (m_list.Online() != wasOnline) {
        Follow();
        emit Changed();
        return;
    }
    if (notices && !m_settle.isActive())
        m_settle.start();
}

void TeamListWatch::onCheck()
{
    if (!m_list.Online()) {
        Follow();
        return;
    }
    const auto groups = m_list.Groups();
    const auto computers = m_list.Computers();
    try {
        m_list.Refresh();
    } catch (const AppError&) {
    }
    // A read that the server refused leaves the list as it was; the next check tries again.
    const bool changed = !m_list.Online() || groups != m_list.Groups() || computers != m_list.Computers();
    if (!m_list.Online())
        Follow();
    if (changed)
        emit Changed();
}

void TeamListWatch::onConnectTimeout()
{
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
        m_lookup = -1;
        m_list.FailConnect(QStringLiteral("查找团队服务器的地址超时。"));
        return;
    }
    if (!m_list.Connecting())
        return;
    m_list.AbandonConnect(QStringLiteral("连接团队服务器超时。"));
    Follow();
}
