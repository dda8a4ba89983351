/*
 * Reads and writes the program's JSON files. parse_json first checks nesting with a SAX pass, then
 * builds the value. load_json turns any read or parse failure into the caller's fallback.
 * save_json writes to a temporary file and then replaces the target. json_string reads one string
 * field and accepts input of any shape.
 */
#include "core/app/json_io.h"

#include "core/app/user_error.h"
#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmor {
namespace {

// Walks the text without building anything and stops at the first level past
// the limit, so a hostile file never becomes a value that deep.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Objects and arrays both count as one level. For example, the 257th nested bracket makes
    // enter return false, and the parse stops there.
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // Returning false on a syntax error makes sax_parse return false, so invalid text never
    // reaches the second pass.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool enter() { return ++depth_ <= MAX_JSON_DEPTH; }
    bool leave()
    {
        --depth_;
        return true;
    }
    int depth_ = 0;
};

}  // namespace

std::optional<Json> parse_json(const QByteArray& text)
{
    const char* begin = text.constData();
    const char* end = begin + text.size();
    DepthCheck depth;
    // Strict mode also rejects trailing text after the value; comments are not allowed. Only text
    // that passes this pass gets parsed into a value below.
    if (!Json::sax_parse(begin, end, &depth, nlohmann::detail::input_format_t::json, true, false))
        return std::nullopt;
    // allow_exceptions is false, so a failure gives a discarded value instead of an exception.
    Json value = Json::parse(begin, end, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

Json load_json(const QString& path, const Json& fallback)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    std::optional<Json> value = parse_json(file.readAll());
    // A parse failure and an open failure both give the fallback. The caller cannot tell them
    // apart.
    return value ? std::move(*value) : fallback;
}

void save_json(const QString& path, const Json& data)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath succeeds if the folder already exists, so only a real failure raises.
    if (!QDir().mkpath(folder))
        throw UserError(QStringLiteral("폴더를 만들 수 없습니다: %1").arg(QDir::toNativeSeparators(folder)));
    // error_handler replace turns invalid UTF-8 in strings into replacement characters instead of
    // throwing, so a bad name cannot stop a save.
    const std::string text = data.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    const QString temporary = path + QStringLiteral(".tmp");
    QString reason;
    if (!platform::write_file_durably(temporary, QByteArray::fromStdString(text), &reason)) {
        // A failed write leaves the old file untouched. Removing the partial temporary file keeps
        // the next save's ".tmp" fresh.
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
    // Non-objects, missing keys and non-string values all give the fallback, so a damaged file
    // never throws here.
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace velmor
