#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace velmor {

using Json = nlohmann::ordered_json;

// The JSON value of a UTF-8 file, or `fallback` when it is missing, unreadable or
// not JSON. Never raises; callers check the type of what they get.
Json load_json(const QString& path, const Json& fallback);

// Writes `data` (2-space indent, key order and non-ASCII text kept) to
// "<path>.tmp", forces it to the disk and renames it over `path`, so the file is
// either the old one or the whole new one. Raises UserError on failure.
void save_json(const QString& path, const Json& data);

// Typed reads that tolerate a value of the wrong type.
QString json_string(const Json& object, const char* key, const QString& fallback = QString());

}  // namespace velmor
