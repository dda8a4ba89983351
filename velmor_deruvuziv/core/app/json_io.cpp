#include "core/app/json_io.h"

#include "core/app/user_error.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmor {

Json load_json(const QString& path, const Json& fallback)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    const QByteArray text = file.readAll();
    Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return value.is_discarded() ? fallback : value;
}

void save_json(const QString& path, const Json& data)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw UserError(QStringLiteral("폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(folder)));
    const std::string text = data.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    const QString temporary = path + QStringLiteral(".tmp");
    QString reason;
    if (!platform::write_file_durably(temporary, QByteArray::fromStdString(text), &reason)) {
        QFile::remove(temporary);
        throw UserError(QStringLiteral("파일을 저장할 수 없습니다: %1 (%2)").arg(QDir::toNativeSeparators(path), reason));
    }
    if (!platform::replace_file(temporary, path, &reason)) {
        QFile::remove(temporary);
        throw UserError(QStringLiteral("파일을 저장할 수 없습니다: %1 (%2)").arg(QDir::toNativeSeparators(path), reason));
    }
}

QString json_string(const Json& object, const char* key, const QString& fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace velmor
