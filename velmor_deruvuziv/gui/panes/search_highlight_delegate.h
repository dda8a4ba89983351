#pragma once

#include <QStyledItemDelegate>

namespace velmor {

// Item delegate of both pane views: checked rows stay red, also on the selection
// highlight, check boxes get the theme's outline, and search hits get a red
// wash over the cell.
class SearchHighlightDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The theme's check-box outline, drawn over the style's own.
    void set_check_border(const QColor& color) { check_border_ = color; }

private:
    QColor check_border_;
};

}  // namespace velmor
