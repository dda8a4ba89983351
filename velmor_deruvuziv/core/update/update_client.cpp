/*
 * Performs blocking HTTPS requests for the updater by running a local QEventLoop until a
 * QNetworkReply finishes. Each call uses its own QNetworkAccessManager. Every URL must pass
 * is_allowed_update_url, and redirects may not drop from HTTPS to HTTP. Each reply is owned by a
 * ReplyPtr, which aborts an unfinished reply before deleting it, so leaving a function through an
 * exception stops the transfer. http_download streams into a file in blocks while reporting
 * progress and checking for cancel. check_for_update_within gives up quietly once its time limit
 * passes.
 */
#include "core/update/update_client.h"

#include "core/app/app_constants.h"
#include "core/app/user_error.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace velmor {
namespace {

// This is 1 MiB, used both as the read size and as the unit of the read-buffer limit.
constexpr qint64 kBlock = 1048576;

void require_allowed(const QUrl& url)
{
    if (!is_allowed_update_url(url))
        throw UserError(QStringLiteral("안전하지 않은 업데이트 주소입니다(HTTPS만 허용): ") + url.toDisplayString());
}

QNetworkRequest make_request(const QUrl& url, int timeout_ms, const QByteArray& user_agent)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeout_ms);
    // Redirects are followed, but never from HTTPS down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!user_agent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, user_agent);
    return request;
}

void wait_finished(QNetworkReply* reply)
{
    // A finished reply emits no further finished signal, so without this early return exec() would
    // wait forever.
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void throw_on_error(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        throw UserError(reply->errorString());
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (!reply->isFinished())
            reply->abort();
        delete reply;
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// -1 for a missing or zero length; raises for one that is not a number.
qint64 announced_length(QNetworkReply* reply)
{
    const QByteArray raw = reply->rawHeader("Content-Length").trimmed();
    if (raw.isEmpty())
        return -1;
    bool ok = false;
    const qint64 length = raw.toLongLong(&ok);
    if (!ok || length < 0)
        throw UserError(QStringLiteral("서버가 보낸 파일 크기가 올바르지 않습니다: ") + QString::fromLatin1(raw));
    // A length of 0 is reported as unknown, like a missing header. "1234" gives 1234, while "abc"
    // or "-5" raises UserError.
    return length == 0 ? -1 : length;
}

} // namespace

QByteArray update_user_agent()
{
    return "velmor-deruvuziv/" + APP_VERSION.toUtf8();
}

QByteArray http_get(const QUrl& url, int timeout_ms, const QByteArray& user_agent)
{
    require_allowed(url);
    QNetworkAccessManager network;
    // reply is declared after network, so it is deleted first, while its manager still exists.
    ReplyPtr reply(network.get(make_request(url, timeout_ms, user_agent)));
    wait_finished(reply.get());
    throw_on_error(reply.get());
    return reply->readAll();
}

QByteArray http_post_form(const QUrl& url, const QByteArray& form, int timeout_ms)
{
    require_allowed(url);
    QNetworkAccessManager network;
    QNetworkRequest request = make_request(url, timeout_ms, {});
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    ReplyPtr reply(network.post(request, form));
    wait_finished(reply.get());
    throw_on_error(reply.get());
    return reply->readAll();
}

void http_download(const QUrl& url, const QString& file_path, int timeout_ms, const QByteArray& user_agent,
                   DownloadProgress* progress)
{
    require_allowed(url);
    QFile out(file_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(file_path, out.errorString()));
    QNetworkAccessManager network;
    ReplyPtr reply(network.get(make_request(url, timeout_ms, user_agent)));
    // Keeps at most two blocks in memory however fast the server sends.
    reply->setReadBufferSize(2 * kBlock);

    // Each wake-up from new data, completion, header arrival or the 100 ms timer runs one more
    // pass of the loop below.
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    // A stalled server still lets a cancel through.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(100);

    bool length_known = false;
    qint64 total = -1;
    qint64 received = 0;
    QByteArray block;
    for (;;) {
        if (progress != nullptr && progress->cancel_requested())
            throw OperationCancelled();
        const bool finished = reply->isFinished();
        if (finished)
            throw_on_error(reply.get());
        // The total is read once, as soon as a status code shows the headers have arrived, or at
        // the finish if none did. length_known keeps started() to a single call.
        if (!length_known && (finished || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())) {
            total = announced_length(reply.get());
            length_known = true;
            if (progress != nullptr)
                progress->started(total);
        }
        // While the transfer runs, only whole 1 MiB blocks are read. The remainder is read after
        // it ends, so 2.5 MiB gives two full blocks, then 0.5 MiB once finished.
        if (reply->bytesAvailable() >= kBlock || (finished && reply->bytesAvailable() > 0)) {
            block = reply->read(kBlock);
            if (out.write(block) != block.size())
                throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(file_path, out.errorString()));
            received += block.size();
            if (progress != nullptr)
                progress->advanced(received, total);
            // The loop goes straight back for the next block without waiting on the event loop.
            continue;
        }
        // The loop ends only once the reply has finished and its data has been drained.
        if (finished)
            break;
        loop.exec();
    }
    // Buffered bytes are flushed so that a full disk raises an error here instead of passing
    // silently at close.
    if (!out.flush())
        throw UserError(QStringLiteral("파일을 쓸 수 없습니다: %1 (%2)").arg(file_path, out.errorString()));
    out.close();
}

std::optional<CheckResponse> check_for_update_within(const QString& base, const QString& product,
                                                     const QString& installed_version, int limit_ms,
                                                     int operation_timeout_ms)
{
    const QUrl url = check_url(base, product, installed_version);
    // A disallowed URL yields nullopt here instead of raising, as do a timeout and any network
    // error below.
    if (!is_allowed_update_url(url))
        return std::nullopt;
    QNetworkAccessManager network;
    ReplyPtr reply(network.get(make_request(url, operation_timeout_ms, {})));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer quits the loop after limit_ms. An unfinished reply is then aborted by ReplyPtr on
    // return.
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    // quit() before exec() has no effect, so a reply that has already finished would otherwise
    // make the loop wait out the whole limit.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    return parse_check_response(reply->readAll(), installed_version);
}

} // namespace velmor
