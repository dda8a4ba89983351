#pragma once

#include "core/app/json_io.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace velmor {

// What the update server answered to a version check.
struct CheckResponse {
    bool ok = false;
    bool update_available = false;
    QString latest_version; // the installed version when the server named none
    QString download_url;   // trimmed
    QString sha256;         // trimmed, lower case; empty when the server sent none
    QString message;
    QString history; // as shown to the user
};

// Reads a check response body (UTF-8, bad bytes replaced); anything that is not
// a JSON object reads as "not ok".
CheckResponse parse_check_response(const QByteArray& body, const QString& installed_version);

// The update history as lines of text, from an array, an object of versions or
// anything else; empty when there is none.
QString history_text(const Json& value);

// The server offers an update only when it says so and its version is newer.
bool update_offered(const CheckResponse& response, const QString& installed_version);

// <base>/api/check?product=…&version=…
QUrl check_url(const QString& base, const QString& product, const QString& version);
QUrl feedback_url(const QString& base);
// The URL-encoded feedback form: product, type, version, message (blanks as "+").
QByteArray feedback_body(const QString& product, const QString& kind, const QString& version, const QString& message);

// Only HTTPS may carry an update; plain HTTP is let through for this machine
// alone (127.0.0.1, ::1, localhost), where nothing travels over a network.
bool is_allowed_update_url(const QUrl& url);

// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
QString sha256_of_file(const QString& path);

// The folder an unpacked package installs from: its one top folder when it
// wraps everything in one, else the unpacking folder itself.
QString package_root(const QString& payload_dir);

} // namespace velmor
