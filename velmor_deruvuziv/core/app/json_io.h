#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmor {

using Json = nlohmann::ordered_json;

// Deeper nesting than this is taken for a damaged file: no file of ours comes
// near it, and values nested hundreds of thousands deep exhaust the stack of
// whatever copies, prints or frees them.
inline constexpr int MAX_JSON_DEPTH = 256;

// The value of UTF-8 JSON text; nothing when the text is not JSON or nests
// deeper than MAX_JSON_DEPTH.
std::optional<Json> parse_json(const QByteArray& text);

// The JSON value of a UTF-8 file, or `fallback` when it is missing, unreadable or
// not JSON (too deep included). Never raises; callers check the type of what they get.
Json load_json(const QString& path, const Json& fallback);

// Writes `data` (2-space indent, key order and non-ASCII text kept) to
// "<path>.tmp", forces it to the disk and renames it over `path`, so the file is
// either the old one or the whole new one. Raises UserError on failure.
void save_json(const QString& path, const Json& data);

// Typed reads that tolerate a value of the wrong type.
QString json_string(const Json& object, const char* key, const QString& fallback = QString());

}  // namespace velmor
