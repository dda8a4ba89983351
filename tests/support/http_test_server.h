#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

namespace velmor::test {

// A small HTTP/1.1 server on 127.0.0.1 for the update client's tests. It runs
// on its own thread, so it answers while the test's thread is blocked (in a
// local event loop or waiting for a program). Each answer closes its connection.
class HttpTestServer final : public QThread {
    Q_OBJECT

public:
    struct Route {
        int status = 200;
        QByteArray body;
        int delay_ms = 0;
        // Sent as the Content-Length header; empty: the body's real length.
        QByteArray content_length;
    };
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    HttpTestServer();
    ~HttpTestServer() override;

    // The base URL, "http://127.0.0.1:<port>".
    QString base() const { return base_; }
    // Answers every request whose path (query left out) is `path`; others get 404.
    void set_route(const QByteArray& path, const Route& route);
    QList<Request> requests() const;

protected:
    void run() override;

private:
    Route route_for(const QByteArray& path) const;
    void record(const Request& request);

    QString base_;
    QSemaphore ready_;
    mutable QMutex mutex_;
    QMap<QByteArray, Route> routes_;
    QList<Request> requests_;
};

} // namespace velmor::test
