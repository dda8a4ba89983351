#pragma once

#include "core/operations/search.h"
#include "gui/commands/workspace.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace velmor {

class Prompter;
class SearchResultsDialog;
struct AppContext;

// The checked-range name search of both panes: a local pane is walked on a
// worker thread while the status line blinks, an archive or server pane on the
// GUI thread under a wait cursor. Results open in non-modal windows; opening a
// result brings its pane there. A result is shown only when it belongs to the
// newest search of its pane and the pane still shows the same place with the
// same checks. Owned by the window.
class SearchCommands final : public QObject {
    Q_OBJECT

public:
    SearchCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    ~SearchCommands() override;
    SearchCommands(const SearchCommands&) = delete;
    SearchCommands& operator=(const SearchCommands&) = delete;

    // Searches `pane`'s checked range for `query_text`.
    void search_checked_items(PaneWidget* pane, const QString& query_text);
    bool open_search_result(PaneWidget* pane, const QString& target, const QString& search_root);
    // Empties the pane's highlighted matches (any change of checks, folder or place).
    void _invalidate_search_index(PaneWidget* pane);

    bool searching(const PaneWidget* pane) const;
    QList<SearchResultsDialog*> result_windows() const;

Q_SIGNALS:
    // A local search ended: shown, dropped as stale, or reported as an error.
    void searchFinished(velmor::PaneWidget* pane);

private:
    struct PaneSearch {
        quint64 generation = 0;
        bool building = false;
        bool blink_on = false;
        QString blink_text;
    };

    void _start_local_search(PaneWidget* pane, const QStringList& roots, const QString& query_text,
                             const QString& query_key, const SearchSignature& signature);
    void _on_search_index_ready(PaneWidget* pane, quint64 generation, const SearchSignature& signature,
                                const QString& query_text, const QStringList& matches, const QString& error);
    void _show_search_results_dialog(PaneWidget* pane, const QString& query_text, const QStringList& paths);
    void _blink_search_status();
    void _stop_search_blink(PaneWidget* pane);
    void set_search_button_enabled(PaneWidget* pane, bool enabled);

    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
    QHash<const PaneWidget*, PaneSearch> searches_;
    QTimer blink_timer_;
    QPointer<PaneWidget> blinking_;
    QList<QPointer<SearchResultsDialog>> _search_dialogs;
};

}  // namespace velmor
