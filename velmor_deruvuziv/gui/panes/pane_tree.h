#pragma once

#include <QTreeWidget>

namespace velmor {

class PaneWidget;

// The tree view of a pane for folders shown item by item.
class PaneTree final : public QTreeWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneTree)

public:
    explicit PaneTree(PaneWidget* pane, QWidget* parent = nullptr);

    QModelIndex index_of(const QTreeWidgetItem* item) const { return indexFromItem(item); }
    QTreeWidgetItem* item_at(const QModelIndex& index) const { return itemFromIndex(index); }

Q_SIGNALS:
    // Any press into the view makes its pane the active one.
    void paneActivated(velmor::PaneWidget* pane);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PaneWidget* pane_;
};

}  // namespace velmor
