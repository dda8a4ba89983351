#pragma once

#include "core/update/update_protocol.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmor {

// Where a download reports its blocks. The window shows a progress dialog
// (and keeps painting through it); tests cancel at a chosen block.
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    // Once the answer's length is known: -1 when the server gave none (or 0).
    virtual void started(qint64 total) = 0;
    // After each written block; also the place to process pending events.
    virtual void advanced(qint64 received, qint64 total) = 0;
    virtual bool cancel_requested() = 0;
    // The whole body arrived (a known length fills the bar).
    virtual void completed() {}
};

// The User-Agent of the program's own downloads.
QByteArray update_user_agent();

// One request on the calling thread, waited for through a local event loop.
// `timeout_ms` bounds connecting and every read, not the whole transfer.
// Raises UserError with the network's reason, also for a URL that is not
// HTTPS (see is_allowed_update_url).
QByteArray http_get(const QUrl& url, int timeout_ms, const QByteArray& user_agent);
QByteArray http_post_form(const QUrl& url, const QByteArray& form, int timeout_ms);

// Streams the body into `file_path` (created or truncated) in 1 MiB blocks.
// Raises OperationCancelled when the progress asks for it, UserError on any
// network or disk failure and for a Content-Length that is not a number. The
// caller owns what is left of the file.
void http_download(const QUrl& url, const QString& file_path, int timeout_ms, const QByteArray& user_agent,
                   DownloadProgress* progress);

// The start-up check: the server's answer when it came within `limit_ms` in all
// (name resolution included), else nothing. A late request is aborted, so
// nothing of it outlives the call.
std::optional<CheckResponse> check_for_update_within(const QString& base, const QString& product,
                                                     const QString& installed_version, int limit_ms,
                                                     int operation_timeout_ms);

} // namespace velmor
