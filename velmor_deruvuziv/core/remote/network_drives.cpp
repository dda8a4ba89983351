/*
 * Reads the text that the Windows "net view" command prints into browser rows, and builds "net
 * use" argument lists. It keeps remembered drive mappings in the settings JSON while their
 * passwords live in a SecretStore. Share paths are compared case-folded through unc_key, which
 * also forms the secret key, so "\\Srv\a" and "\\srv\A" share one profile and one password.
 * Loading moves any legacy base64 password field into the store; saving reloads the list, replaces
 * the entry for the same path, sorts it and writes the whole list back without passwords.
 */
#include "core/remote/network_drives.h"

#include "core/app/secret_store.h"
#include "core/app/user_error.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace velmor {
namespace {

// Any JSON value that is not a string, including null or a number, reads as empty.
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Case folding makes share paths compare without regard to case, both for profiles and for secret
// keys.
QString unc_key(const QString& unc)
{
    return unc.toCaseFolded();
}

}  // namespace

// A line counts when, once trimmed, it begins with two backslashes and a name that runs up to the
// next backslash or space: "\\PC1   note" gives "PC1". Duplicates are dropped by their exact name,
// and stable_sort keeps the first-seen order among names equal under case folding.
QList<NetworkBrowserRow> parse_net_view_servers(const QString& output)
{
    static const QRegularExpression pc(QStringLiteral("^\\\\\\\\([^\\\\\\s]+)"));
    QStringList names;
    QSet<QString> seen;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = pc.match(raw.trimmed());
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        if (seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toCaseFolded() < b.toCaseFolded(); });
    QList<NetworkBrowserRow> rows;
    for (const QString& name : names)
        rows.append({name, QStringLiteral("네트워크 PC"), QStringLiteral("\\\\") + name});
    return rows;
}

QList<NetworkBrowserRow> parse_net_view_shares(const QString& output, const QString& server)
{
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    QList<NetworkBrowserRow> rows;
    // Trailing spaces are dropped, and rule lines (starting with '-') and server lines (starting
    // with '\') are skipped. Splitting on runs of two or more spaces keeps a share name with
    // single spaces whole; a line without a second column is dropped.
    for (QString line : output.split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('-')) || line.startsWith(QLatin1Char('\\')))
            continue;
        const QStringList pieces = line.trimmed().split(gap);
        if (pieces.size() < 2)
            continue;
        const QString& name = pieces.at(0);
        // Both header spellings and any name containing '$' are left out.
        if (name.isEmpty() || name == QLatin1String("Share name") || name == QStringLiteral("공유 이름") ||
            name.contains(QLatin1Char('$')))
            continue;
        rows.append({name, pieces.at(1), QStringLiteral("\\\\") + server + QLatin1Char('\\') + name});
    }
    return rows;
}

// Only the first character of each entry counts, upper-cased, so "c:\" and "C" both take C; A to C
// are never offered.
QStringList free_drive_letters(const QStringList& used)
{
    QSet<QChar> taken;
    for (const QString& drive : used)
        if (!drive.isEmpty())
            taken.insert(drive.at(0).toUpper());
    QStringList letters;
    for (char c = 'Z'; c >= 'D'; --c)
        if (!taken.contains(QLatin1Char(c)))
            letters.append(QString(QLatin1Char(c)) + QLatin1Char(':'));
    return letters;
}

// Only the shape is checked: any non-empty drive passes, and the path must begin with two
// backslashes.
bool is_valid_share_request(const QString& drive, const QString& unc)
{
    return !drive.isEmpty() && unc.startsWith(QLatin1String("\\\\"));
}

QStringList net_use_arguments(const NetUseRequest& request)
{
    // The password is never added. "/user:" appears only for a named user, while the persistence
    // switch is always given.
    QStringList args = {QStringLiteral("use"), request.drive, request.unc};
    if (!request.user.isEmpty())
        args.append(QStringLiteral("/user:") + request.user);
    args.append(QStringLiteral("/persistent:") + (request.persistent ? QStringLiteral("yes") : QStringLiteral("no")));
    return args;
}

QStringList net_delete_arguments(const QString& drive)
{
    return {QStringLiteral("use"), drive, QStringLiteral("/delete"), QStringLiteral("/y")};
}

QString network_secret_key(const QString& unc)
{
    return QStringLiteral("network_drive:") + unc_key(unc);
}

// Decoding is strict: invalid base64 or invalid UTF-8 gives an empty string rather than partial
// text.
QString decode_saved_secret(const QString& value)
{
    if (value.isEmpty())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    return utf8.hasError() ? QString() : text;
}

// Changes settings in place. Records whose "unc" does not start with a backslash are skipped here
// but left in the settings.
QList<NetworkDriveProfile> load_network_drive_profiles(Json& settings, SecretStore& secrets)
{
    QList<NetworkDriveProfile> profiles;
    if (!settings.is_object() || !settings.contains("network_drive_profiles"))
        return profiles;
    Json& list = settings["network_drive_profiles"];
    if (!list.is_array())
        return profiles;
    for (Json& record : list) {
        if (!record.is_object())
            continue;
        const QString unc = text_of(record.value("unc", Json()));
        if (!unc.startsWith(QLatin1Char('\\')))
            continue;
        const QString legacy = text_of(record.value("password_b64", Json()));
        if (!legacy.isEmpty()) {
            try {
                const QString password = decode_saved_secret(legacy);
                const QString key = network_secret_key(unc);
                // A password already in the store wins over the legacy one. The field is erased
                // whenever no UserError is thrown, including when decoding gave nothing.
                if (!password.isEmpty() && !secrets.get(key))
                    secrets.put(key, password);
                record.erase("password_b64");
            } catch (const UserError&) {
                // The store is out of reach: the old field stays until it can move.
            }
        }
        // persistent defaults to true when it is missing or not a boolean.
        const Json persistent = record.value("persistent", Json(true));
        profiles.append({text_of(record.value("label", Json())), text_of(record.value("drive", Json())), unc,
                         text_of(record.value("username", Json())),
                         persistent.is_boolean() ? persistent.get<bool>() : true});
    }
    return profiles;
}

// Loading first also migrates legacy passwords. Since only the loaded profiles are written back,
// records that loading skipped are dropped from the settings.
void save_network_drive_profile(Json& settings, SecretStore& secrets, const NetUseRequest& request)
{
    QList<NetworkDriveProfile> profiles = load_network_drive_profiles(settings, secrets);
    // The label reads like "\\srv\share  (Z:)".
    const NetworkDriveProfile added{request.unc + QStringLiteral("  (") + request.drive + QLatin1Char(')'),
                                    request.drive, request.unc, request.user, request.persistent};
    const QString key = network_secret_key(request.unc);
    // An empty password removes any stored one instead of storing an empty string.
    if (request.password.isEmpty())
        secrets.remove(key);
    else
        secrets.put(key, request.password);
    // Drops every profile for the same share under case folding before adding the new one, so each
    // path appears once.
    profiles.erase(std::remove_if(profiles.begin(), profiles.end(),
                                  [&](const NetworkDriveProfile& p) { return unc_key(p.unc) == unc_key(added.unc); }),
                   profiles.end());
    profiles.append(added);
    std::stable_sort(profiles.begin(), profiles.end(), [](const NetworkDriveProfile& a, const NetworkDriveProfile& b) {
        return unc_key(a.unc) < unc_key(b.unc);
    });
    Json list = Json::array();
    for (const NetworkDriveProfile& p : profiles)
        list.push_back({{"label", p.label.toStdString()},
                        {"drive", p.drive.toStdString()},
                        {"unc", p.unc.toStdString()},
                        {"username", p.username.toStdString()},
                        {"persistent", p.persistent}});
    settings["network_drive_profiles"] = list;
}

// Falls back from the label to the UNC path, then to a fixed text for a profile that has neither.
QString profile_display_label(const NetworkDriveProfile& profile)
{
    if (!profile.label.isEmpty())
        return profile.label;
    if (!profile.unc.isEmpty())
        return profile.unc;
    return QStringLiteral("저장된 연결");
}

}  // namespace velmor
