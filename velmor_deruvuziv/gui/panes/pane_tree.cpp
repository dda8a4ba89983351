#include "gui/panes/pane_tree.h"

#include "gui/panes/pane_widget.h"

#include <QMouseEvent>

namespace velmor {

PaneTree::PaneTree(PaneWidget* pane, QWidget* parent) : QTreeWidget(parent), pane_(pane) {}

void PaneTree::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT paneActivated(pane_);
    if (event->button() == Qt::BackButton) {
        pane_->go_up();
        event->accept();
        return;
    }
    if (event->button() == Qt::ForwardButton) {
        pane_->go_forward();
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void PaneTree::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    // A taller view may now show every loaded row with room to spare.
    pane_->schedule_fill_view();
}

}  // namespace velmor
