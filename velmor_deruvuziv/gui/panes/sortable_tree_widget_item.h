#pragma once

#include <QTreeWidgetItem>

namespace velmor {

// A tree item that keeps "[..]" first and folders before files whichever way the
// column is sorted; within each group it orders by the column's ROLE_SORT value.
class SortableTreeWidgetItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

}  // namespace velmor
