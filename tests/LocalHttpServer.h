// A minimal HTTP/1.1 server on 127.0.0.1 for tests: fixed answers per path, answers that can be
// held back (a slow service) or cut short (a stalled download).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// What the server answers on one path.
struct Route {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray location;
    bool hold = false;    // answer only when released
    bool partial = false; // send the head and a few bytes, then fall silent
};

// The default content type here has no charset, unlike a Route built directly.
inline Route makeRoute(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
                       const QByteArray& location = QByteArray())
{
    Route r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    r.location = location;
    return r;
}

struct Request {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

// A minimal HTTP/1.1 server: one request per connection, then closed.
class LocalHttpServer : public QObject
{
public:
    LocalHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
        // Port 0 lets the system choose one; base() reads the port actually bound. A failed listen
        // is recorded as a test failure and ends the constructor early.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }

    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }
    void route(const QByteArray& target, const Route& r) { m_routes[target] = r; }
    // The answer on every other path (404 when not set).
    void fallback(const Route& r) { m_fallback = r; }
    // Targets are compared whole, query string included.
    int hits(const QByteArray& target) const
    {
        int n = 0;
        for (const Request& r : requests)
            n += r.target == target;
        return n;
    }
    // Each held request is answered with the route as it stands now, so a test may change a route
    // before releasing it. Sockets that closed meanwhile have become null through QPointer and are
    // skipped.
    void release()
    {
        const auto held = m_held;
        m_held.clear();
        for (const auto& [socket, target] : held) {
            if (socket) {
                Route r = m_routes.value(target);
                r.hold = false;
                answer(socket, r);
            }
        }
    }

    QList<Request> requests;

private:
    void onConnection()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // A closed socket deletes itself, which nulls any QPointer to it in m_held.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        }
    }

    void onReadyRead(QTcpSocket* socket)
    {
        // Bytes gather per socket until the blank line that ends the head; anything after it, a
        // body included, is ignored.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Lines are split on '\n'; trimmed() then drops each trailing '\r'.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        m_buffers.remove(socket);
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line with no name before its colon is skipped.
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        requests.append(request);

        const auto found = m_routes.constFind(request.target);
        // Paths without a route of their own get m_fallback, a 404 unless a test sets another.
        const Route r = found == m_routes.constEnd() ? m_fallback : *found;
        if (r.hold) {
            m_held.append({QPointer<QTcpSocket>(socket), request.target});
            return;
        }
        answer(socket, r);
    }

    static void answer(QTcpSocket* socket, const Route& r)
    {
        // Any status but 200 gets the reason phrase "Other"; clients go by the code.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Other") +
                          "\r\nContent-Type: " + r.contentType + "\r\nConnection: close\r\n";
        if (!r.location.isEmpty())
            head += "Location: " + r.location + "\r\n";
        if (r.partial) {
            // The head promises 100000 bytes but only the first 10 of the body follow and the
            // socket stays open, so the client waits for data that never comes.
            socket->write(head + "Content-Length: 100000\r\n\r\n" + r.body.left(10));
            return;
        }
        socket->write(head + "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n" + r.body);
        // Closing after the answer keeps to one request per connection.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    Route m_fallback = makeRoute(404, "not here", "text/plain");
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
};
