#pragma once

#include <Qt>

namespace velmor {

// Item data roles the pane model answers (read from column 0).
enum ItemRole : int {
    ROLE_PATH = Qt::UserRole + 0,
    ROLE_IS_DIR = Qt::UserRole + 1,
    ROLE_LOADED = Qt::UserRole + 2,
    ROLE_PLACEHOLDER = Qt::UserRole + 3,
    ROLE_SEARCH_MATCH = Qt::UserRole + 6,
    ROLE_PARENT_NAV = Qt::UserRole + 7,
};

enum PaneColumn : int { COLUMN_NAME = 0, COLUMN_EXTENSION = 1, COLUMN_SIZE = 2, COLUMN_MODIFIED = 3 };

}  // namespace velmor
