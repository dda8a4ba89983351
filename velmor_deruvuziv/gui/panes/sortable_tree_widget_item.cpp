/*
 * Decides the order of pane rows for QTreeWidget sorting in three stages: the parent-navigation
 * row first, then folders before files, then the sorted column's value. The first two stages are
 * set up to hold in both sort directions. The helper tells which values are compared as numbers.
 */
#include "gui/panes/sortable_tree_widget_item.h"

#include "gui/panes/item_roles.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace velmor {
namespace {

// Only these numeric types count, so a QString such as "10" is compared as text and not as a
// number.
bool is_number(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool SortableTreeWidgetItem::operator<(const QTreeWidgetItem& other) const
{
    const QTreeWidget* tree = treeWidget();
    // An item that is not in a tree compares by column 0 in ascending order.
    const int column = tree != nullptr ? tree->sortColumn() : 0;
    const bool descending = tree != nullptr && tree->header()->sortIndicatorOrder() == Qt::DescendingOrder;

    // Qt reverses the comparison for a descending sort; answering "reversed" for
    // the group rules keeps "[..]" and folders on top in both directions.
    const bool nav = data(0, ROLE_PARENT_NAV).toBool();
    const bool other_nav = other.data(0, ROLE_PARENT_NAV).toBool();
    // Trace, descending: a file compared with "[..]" returns true (file < nav), so nav counts as
    // greater and Qt's descending order puts it first; ascending, nav < file is true, so it is
    // first again.
    if (nav != other_nav)
        return descending ? other_nav : nav;
    const bool dir = data(0, ROLE_IS_DIR).toBool();
    const bool other_dir = other.data(0, ROLE_IS_DIR).toBool();
    if (dir != other_dir)
        return descending ? other_dir : dir;

    QVariant a = data(column, ROLE_SORT);
    QVariant b = other.data(column, ROLE_SORT);
    // A cell without ROLE_SORT falls back to its case-folded text.
    if (!a.isValid())
        a = text(column).toCaseFolded();
    if (!b.isValid())
        b = other.text(column).toCaseFolded();
    // Numbers are compared as doubles, so 9 sorts before 10, where the text "9" would sort after
    // "10".
    if (is_number(a) && is_number(b))
        return a.toDouble() < b.toDouble();
    // Two strings are compared as they are, so a ROLE_SORT string keeps its case.
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() < b.toString();
    // Mixed types, such as a number against a string, are both turned to text and case-folded.
    return a.toString().toCaseFolded() < b.toString().toCaseFolded();
}

}  // namespace velmor
