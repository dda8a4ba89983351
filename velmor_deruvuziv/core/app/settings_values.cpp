/*
 * Reads each display setting from the loaded settings JSON and falls back to a default for any
 * missing, wrong-typed or out-of-range value, so a hand-edited file never breaks the window.
 * load_settings loads the file, keeps a damaged one aside as ".broken" and reports it through an
 * optional notice. The read_ functions take the object that load_settings returns.
 */
#include "core/app/settings_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace velmor {

int read_sort_column(const Json& settings, const QString& side)
{
    const std::string key = (side + QStringLiteral("_sort_column")).toStdString();
    if (!settings.is_object() || !settings.contains(key))
        return 0;
    const Json& value = settings.at(key);
    int column = 0;
    if (value.is_number_integer()) {
        // The value is clamped as long long before the cast, so a huge number such as 1e12 becomes
        // the last column instead of overflowing int.
        column = static_cast<int>(std::clamp<long long>(value.get<long long>(), 0, SORT_COLUMN_COUNT - 1));
    } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
        // Non-finite floats are skipped above because they cannot be clamped meaningfully. A
        // finite float is clamped, then truncated, so 1.7 gives column 1.
        column = static_cast<int>(std::clamp(value.get<double>(), 0.0, double(SORT_COLUMN_COUNT - 1)));
    } else if (value.is_string()) {
        bool ok = false;
        const int parsed = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
        // A string such as " 2 " is trimmed and parsed. Text that is not a number gives 0.
        // Out-of-range results are clamped on the final line.
        column = ok ? parsed : 0;
    }
    // Booleans, null, arrays and objects leave column at 0. For example, -3 becomes 0 through the
    // clamp.
    return std::clamp(column, 0, SORT_COLUMN_COUNT - 1);
}

bool read_sort_descending(const Json& settings, const QString& side)
{
    const std::string key = (side + QStringLiteral("_sort_order")).toStdString();
    if (!settings.is_object() || !settings.contains(key))
        return false;
    const Json& value = settings.at(key);
    QString text;
    if (value.is_string())
        text = QString::fromStdString(value.get<std::string>());
    else if (value.is_number_integer())
        text = QString::number(value.get<long long>());
    text = text.trimmed().toLower();
    // Matching happens after trim and lowercase, so " DESC " also counts.
    return text == QLatin1String("desc") || text == QLatin1String("descending") || text == QLatin1String("1");
}

QStringList view_modes()
{
    return {QStringLiteral("large"), QStringLiteral("medium"), QStringLiteral("small"), QStringLiteral("list"),
            QStringLiteral("details")};
}

QString normalize_view_mode(const QString& mode)
{
    // Any unknown mode, including empty text, becomes "details".
    return view_modes().contains(mode) ? mode : QStringLiteral("details");
}

QString read_view_mode(const Json& settings)
{
    return normalize_view_mode(json_string(settings, "view_mode", QStringLiteral("details")));
}

std::optional<QList<int>> read_splitter_sizes(const Json& settings)
{
    if (!settings.is_object() || !settings.contains("splitter_sizes"))
        return std::nullopt;
    const Json& value = settings.at("splitter_sizes");
    // Only a pair is accepted, one size for each pane. One wrong element rejects the whole list,
    // so the caller keeps its own default.
    if (!value.is_array() || value.size() != 2)
        return std::nullopt;
    QList<int> sizes;
    for (const Json& item : value) {
        // Each size must be an integer in 0..1,000,000. A float such as 300.0 is rejected too.
        if (!item.is_number_integer() || item.get<long long>() < 0 || item.get<long long>() > 1000000)
            return std::nullopt;
        sizes.append(static_cast<int>(item.get<long long>()));
    }
    return sizes;
}

Json settings_object(const Json& loaded)
{
    return loaded.is_object() ? loaded : Json::object();
}

Json load_settings(const QString& path, QString* notice)
{
    if (notice != nullptr)
        notice->clear();
    // A missing file is normal on first start. It gives empty settings and no notice.
    if (!QFileInfo::exists(path))
        return Json::object();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        std::optional<Json> value = parse_json(file.readAll());
        // A parse that succeeds but gives a non-object, such as an array, is treated as damaged,
        // the same as invalid text.
        if (value && value->is_object())
            return std::move(*value);
    }
    // Closes the handle before copying, since copying the open file may fail on some platforms.
    file.close();
    const QString broken = path + QStringLiteral(".broken");
    // QFile::copy does not overwrite, so an older ".broken" is removed first. Only the latest
    // damaged file is kept.
    QFile::remove(broken);
    const bool kept = QFile::copy(path, broken);
    // The notice says whether the backup copy succeeded. The damaged file itself is left in place
    // for the next save to replace.
    if (notice != nullptr) {
        const QString name = QFileInfo(path).fileName();
        *notice = kept ? QStringLiteral("%1 이 손상되어 기본 설정으로 시작합니다. 손상된 파일은 %2 으로 보관했습니다.")
                             .arg(name, QFileInfo(broken).fileName())
                       : QStringLiteral("%1 이 손상되어 기본 설정으로 시작합니다.").arg(name);
    }
    return Json::object();
}

}  // namespace velmor
