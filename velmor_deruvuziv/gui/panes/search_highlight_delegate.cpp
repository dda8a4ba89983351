/*
 * Paints each cell of the pane views with the style's own item-view drawing, after turning the
 * text red when the row is checked, and then draws two extras on top: an outline around the check
 * box and a translucent red wash over search hits. The row's state is read from its first column,
 * so every cell of a checked or matching row gets the same look.
 */
#include "gui/panes/search_highlight_delegate.h"

#include "gui/panes/item_roles.h"

#include <QApplication>
#include <QPainter>

namespace velmor {

void SearchHighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The check state and the search-match flag are stored only on column 0, so cells of the other
    // columns look them up through this sibling.
    const QModelIndex first = index.siblingAtColumn(0);
    if (first.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
        const QColor red(QStringLiteral("#ff0000"));
        opt.palette.setColor(QPalette::Text, red);
        // HighlightedText is set as well, so a checked row stays red while it is selected.
        opt.palette.setColor(QPalette::HighlightedText, red);
    }
    const QWidget* widget = opt.widget;
    // Without a view widget the application style draws, so painting still works off-screen.
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // A default QColor is invalid, so no outline is drawn until set_check_border gives a color;
    // cells without a check box are skipped.
    if (check_border_.isValid() && (opt.features & QStyleOptionViewItem::HasCheckIndicator)) {
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        painter->save();
        painter->setPen(check_border_);
        painter->setBrush(Qt::NoBrush);
        // A 1-pixel pen makes the rectangle one pixel wider and taller than given, so shrinking it
        // by one keeps the outline inside the style's indicator box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->restore();
    }
    // The wash comes last so it tints the text and the check box alike; alpha 125 of 255 is about
    // half opacity.
    if (first.data(ROLE_SEARCH_MATCH).toBool()) {
        QColor wash(QStringLiteral("#ff0000"));
        wash.setAlpha(125);
        painter->fillRect(opt.rect, wash);
    }
}

}  // namespace velmor
