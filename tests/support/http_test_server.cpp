/*
 * Runs a loopback HTTP server on its own thread: the constructor starts the thread and blocks
 * until run() has bound a free port and published base(), and the destructor stops the thread's
 * event loop and joins it. Each connection buffers its bytes until parse_request sees a whole
 * request, which is recorded, matched by path against the routes and answered after the route's
 * delay. The connection is then closed. Routes and recorded requests are shared between the test
 * thread and the server thread, so each access takes the mutex.
 */
#include "support/http_test_server.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velmor::test {
namespace {

// Whether `buffer` holds a whole request; fills `request` when it does.
bool parse_request(const QByteArray& buffer, HttpTestServer::Request* request)
{
    // Headers end at the first blank line; until it arrives the request is incomplete and the
    // caller keeps buffering.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() < 2)
        return false;
    request->method = first.at(0);
    request->target = first.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request->headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing or non-numeric Content-Length counts as zero, so a bodiless request is complete as
    // soon as its headers are.
    const qsizetype length = request->headers.value("content-length", "0").toLongLong();
    if (buffer.size() - end - 4 < length)
        return false;
    request->body = buffer.mid(end + 4, length);
    return true;
}

QByteArray response_bytes(const HttpTestServer::Route& route)
{
    // A route may state a Content-Length that differs from its body, e.g. body "abc" with "10", so
    // a test can make the client see a short body.
    const QByteArray length =
        route.content_length.isEmpty() ? QByteArray::number(route.body.size()) : route.content_length;
    return "HTTP/1.1 " + QByteArray::number(route.status) + (route.status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + length + "\r\nConnection: close\r\n\r\n" +
           route.body;
}

} // namespace

HttpTestServer::HttpTestServer()
{
    start();
    // run() publishes the port before it enters its loop.
    ready_.acquire();
}

HttpTestServer::~HttpTestServer()
{
    quit();
    wait();
}

void HttpTestServer::set_route(const QByteArray& path, const Route& route)
{
    QMutexLocker lock(&mutex_);
    routes_.insert(path, route);
}

QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

HttpTestServer::Route HttpTestServer::route_for(const QByteArray& path) const
{
    QMutexLocker lock(&mutex_);
    Route missing;
    missing.status = 404;
    missing.body = "not found";
    return routes_.value(path, missing);
}

void HttpTestServer::record(const Request& request)
{
    QMutexLocker lock(&mutex_);
    requests_.append(request);
}

void HttpTestServer::run()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        ready_.release();
        return;
    }
    connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                Request request;
                if (!parse_request(*buffer, &request))
                    return;
                buffer->clear();
                record(request);
                // Routes match the path without its query: "GET /latest.json?x=1" is recorded with
                // its query but answered by the "/latest.json" route.
                const Route route = route_for(request.target.split('?').first());
                // The socket may be disconnected and deleted before the delayed answer fires; the
                // guard skips the write then.
                QPointer<QTcpSocket> alive(socket);
                QTimer::singleShot(route.delay_ms, socket, [alive, route] {
                    if (!alive)
                        return;
                    alive->write(response_bytes(route));
                    alive->disconnectFromHost();
                });
            });
        }
    });
    base_ = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    ready_.release();
    exec();
}

} // namespace velmor::test
