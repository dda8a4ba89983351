#pragma once

#include "core/backends/entry.h"

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>

#include <optional>

namespace velmor {

class Backend;

// The icons of one pane's items, cached for the pane's life: one folder icon,
// image previews and program icons per file, every other file icon per extension.
class EntryIcons final {
public:
    QIcon icon(const Entry& entry, const Backend& backend);
    // The icon when it costs nothing now (folders, cached types); otherwise nothing,
    // and the caller asks icon() later, off the path to the first paint.
    std::optional<QIcon> cheap_icon(const Entry& entry, const Backend& backend);

private:
    QString cache_key(const Entry& entry, bool local) const;

    QIcon folder_icon_;
    QHash<QString, QIcon> previews_;
    QHash<QString, QIcon> by_key_;
    QFileIconProvider provider_;
};

}  // namespace velmor
