/*
 * Speaks the update server's small protocol: it builds the check and feedback URLs and the
 * feedback form body, and turns a check answer's JSON into a CheckResponse. update_offered then
 * decides, through version keys, whether the offered version is really newer. The remaining
 * functions vet a download URL, hash the downloaded file and find the folder an unpacked package
 * installs from. The helpers in the anonymous namespace read JSON fields leniently, so a missing,
 * null or wrongly typed field gives an empty string or false instead of an error. No state is kept
 * between calls.
 */
#include "core/update/update_protocol.h"

#include "core/update/version_key.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrlQuery>

namespace velmor {
namespace {

// Strings come back as their text. Any other value comes back as its compact JSON form, with
// invalid UTF-8 replaced instead of throwing: the number 3 gives "3", and the array [1,"a"] gives
// [1,"a"].
QString json_text(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A missing key and an explicit null both read as an empty string, so callers cannot tell them
// apart.
QString string_field(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return json_text(*it);
}

// Only a real JSON true counts: the string "true", the number 1 and a missing key all give false.
bool bool_field(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Null, "", [] and {} are empty. The number 0 and false are not, so they still count as a value
// when the history keys are searched.
bool is_empty_value(const Json& value)
{
    if (value.is_null())
        return true;
    if (value.is_string())
        return value.get<std::string>().empty();
    if (value.is_array() || value.is_object())
        return value.empty();
    return false;
}

// "+" for blanks, everything else outside the unreserved set percent-encoded.
QByteArray form_encode(const QString& value)
{
    // Spaces are excluded from percent-encoding and then turned into "+". A "+" in the value is
    // itself encoded, so "a b+c&d" becomes "a+b%2Bc%26d" and the two stay distinguishable.
    return QUrl::toPercentEncoding(value, " ").replace(' ', '+');
}

// A base written with a trailing "/" still gives one "/" before "api".
QString without_trailing_slash(QString base)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

// An array gives one line per element. An object gives a "[key]" line, the key's element lines and
// a blank separator line for each key. Any other non-null value gives its text. The final trim
// drops the last object's blank line, so {"1.2":["a","b"]} becomes "[1.2]\na\nb".
QString history_text(const Json& value)
{
    QStringList lines;
    if (value.is_array()) {
        for (const Json& element : value)
            lines.append(json_text(element));
        return lines.join(QLatin1Char('\n')).trimmed();
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            lines.append(QLatin1Char('[') + QString::fromStdString(it.key()) + QLatin1Char(']'));
            if (it->is_array())
                for (const Json& element : *it)
                    lines.append(json_text(element));
            else
                lines.append(json_text(*it));
            lines.append(QString());
        }
        return lines.join(QLatin1Char('\n')).trimmed();
    }
    if (value.is_null())
        return {};
    return json_text(value).trimmed();
}

// The response starts with latest_version set to the installed version, so an unparsable body, a
// non-object body, or an answer without latest_version compares as "not newer".
CheckResponse parse_check_response(const QByteArray& body, const QString& installed_version)
{
    CheckResponse response;
    response.latest_version = installed_version;
    // Going through QString replaces invalid UTF-8 sequences before the JSON parser sees the text.
    const std::string utf8 = QString::fromUtf8(body).toStdString();
    // With exceptions disabled, a parse error yields a discarded value rather than a throw; that
    // value is not an object, so the defaults are returned.
    const Json json = Json::parse(utf8, nullptr, false);
    if (!json.is_object())
        return response;
    response.ok = bool_field(json, "ok");
    response.update_available = bool_field(json, "update_available");
    if (const QString latest = string_field(json, "latest_version"); !latest.isEmpty())
        response.latest_version = latest;
    response.download_url = string_field(json, "download_url").trimmed();
    response.sha256 = string_field(json, "sha256").trimmed().toLower();
    response.message = string_field(json, "message");
    // The keys are tried in this order, and the first one whose value is not empty wins. With
    // "history": "" and "changelog": ["x"], the history becomes "x".
    for (const char* key : {"history", "changelog", "change_log", "release_notes", "notes", "update_history"}) {
        const auto it = json.find(key);
        if (it != json.end() && !is_empty_value(*it)) {
            response.history = history_text(*it);
            break;
        }
    }
    return response;
}

bool update_offered(const CheckResponse& response, const QString& installed_version)
{
    // All three conditions must hold. For installed "1.3.9" and latest "v1.3.10", the keys differ
    // at the third part, where 10 > 9 as numbers, so the update is offered. The same versions
    // compared as plain text would not be.
    return response.ok && response.update_available &&
           _version_tuple(response.latest_version) > _version_tuple(installed_version);
}

QUrl check_url(const QString& base, const QString& product, const QString& version)
{
    return QUrl(without_trailing_slash(base) + QStringLiteral("/api/check?product=") +
                QString::fromLatin1(form_encode(product)) + QStringLiteral("&version=") +
                QString::fromLatin1(form_encode(version)));
}

QUrl feedback_url(const QString& base)
{
    return QUrl(without_trailing_slash(base) + QStringLiteral("/api/feedback"));
}

QByteArray feedback_body(const QString& product, const QString& kind, const QString& version, const QString& message)
{
    // The values are encoded one by one, so an "&" or "=" inside the message cannot split the
    // form.
    return "product=" + form_encode(product) + "&type=" + form_encode(kind) + "&version=" + form_encode(version) +
           "&message=" + form_encode(message);
}

bool is_allowed_update_url(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    const QString host = url.host().toLower();
    // Plain HTTP passes only for these three loopback host names; QUrl::host returns an IPv6 host
    // without brackets, so "::1" is matched as written here.
    return scheme == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

QString sha256_of_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error part way through also yields an empty string instead of a partial hash.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString package_root(const QString& payload_dir)
{
    // Hidden and system entries are counted too, so a hidden file next to the single folder keeps
    // the payload folder itself as the root.
    const QFileInfoList entries =
        QDir(payload_dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The single entry must be a real directory and not a symbolic link; in every other case the
    // payload folder is returned unchanged.
    if (entries.size() == 1 && entries.first().isDir() && !entries.first().isSymLink())
        return entries.first().absoluteFilePath();
    return payload_dir;
}

} // namespace velmor
