#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QTableWidget;

namespace velmor {

class PaneWidget;

// The non-modal window of one search's results: a row per path with its
// metadata read once, in the order given. Double-clicking a row asks for the
// pane to be brought to it; the window stays open. Deletes itself when closed.
class SearchResultsDialog final : public QDialog {
    Q_OBJECT

public:
    // `open(path, search_root)` brings the pane to a result.
    SearchResultsDialog(PaneWidget* pane, const QString& query_text, const QStringList& paths,
                        std::function<void(const QString&, const QString&)> open, QWidget* parent);

    QTableWidget* table() const { return table_; }
    QLabel* summary() const { return summary_; }
    const QString& search_root() const { return search_root_; }

private:
    QTableWidget* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QString search_root_;
    std::function<void(const QString&, const QString&)> open_;
};

}  // namespace velmor
