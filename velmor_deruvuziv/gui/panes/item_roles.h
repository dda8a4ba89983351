#pragma once

#include <Qt>

namespace velmor {

// Item data roles both pane views answer (read from column 0, except ROLE_SORT,
// which every column carries for itself).
enum ItemRole : int {
    ROLE_PATH = Qt::UserRole + 0,
    ROLE_IS_DIR = Qt::UserRole + 1,
    ROLE_LOADED = Qt::UserRole + 2,
    ROLE_PLACEHOLDER = Qt::UserRole + 3,
    ROLE_ORIGINAL_NAME = Qt::UserRole + 4,
    ROLE_SORT = Qt::UserRole + 5,
    ROLE_SEARCH_MATCH = Qt::UserRole + 6,
    ROLE_PARENT_NAV = Qt::UserRole + 7,
};

enum PaneColumn : int { COLUMN_NAME = 0, COLUMN_EXTENSION = 1, COLUMN_SIZE = 2, COLUMN_MODIFIED = 3 };

}  // namespace velmor
