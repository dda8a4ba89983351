#pragma once

#include <QStyledItemDelegate>

namespace velmor {

// Item delegate of both pane views: checked rows stay red, also on the selection
// highlight, and search hits get a red wash over the cell.
class SearchHighlightDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velmor
