/*
 * Searches the checked items of a pane for a query and shows the hits in modeless result windows.
 * Local panes search on a detached thread. Each such search bumps a per-pane generation, disables
 * the pane's search button and blinks the status bar. Its result returns as a queued call, which
 * is ignored if a newer search has started since; the result window is also skipped if the checks
 * have changed meanwhile. Other backends are searched on the GUI thread under a busy cursor.
 * Opening a result moves the pane to the item's folder and selects it, and expands remote folders
 * as they are listed.
 */
#include "gui/commands/search_commands.h"

#include "core/app/format.h"
#include "core/app/prompter.h"
#include "core/backends/backend.h"
#include "core/operations/rename.h"
#include "core/selection/selection_rules.h"
#include "gui/app/app_context.h"
#include "gui/app/theme.h"
#include "gui/dialogs/search_results_dialog.h"
#include "gui/panes/pane_model.h"
#include "gui/panes/pane_view.h"
#include "gui/panes/pane_widget.h"

#include <QApplication>
#include <QPushButton>

#include <thread>

namespace velmor {
namespace {

// Shows the busy cursor for its scope and restores it in the destructor, also when an exception
// leaves the scope.
class WaitCursor final {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

SearchCommands::SearchCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter)
{
    // Every 500 ms tick toggles the blinking marker through _blink_search_status.
    blink_timer_.setInterval(500);
    connect(&blink_timer_, &QTimer::timeout, this, &SearchCommands::_blink_search_status);
}

SearchCommands::~SearchCommands()
{
    // Result windows still open are deleted with the commands. Guarded pointers of closed windows
    // are null, and deleting null does nothing.
    for (const QPointer<SearchResultsDialog>& dialog : _search_dialogs)
        delete dialog.data();
}

bool SearchCommands::searching(const PaneWidget* pane) const
{
    // value() does not insert an entry for a pane that never searched.
    return searches_.value(pane).building;
}

QList<SearchResultsDialog*> SearchCommands::result_windows() const
{
    QList<SearchResultsDialog*> open;
    for (const QPointer<SearchResultsDialog>& dialog : _search_dialogs)
        if (dialog)
            open.append(dialog.data());
    return open;
}

void SearchCommands::_invalidate_search_index(PaneWidget* pane)
{
    if (pane != nullptr)
        pane->view()->pane_model()->set_search_matches({});
}

void SearchCommands::set_search_button_enabled(PaneWidget* pane, bool enabled)
{
    // The button is found by its object name among the pane's children; if there is none, nothing
    // changes.
    if (QPushButton* button = pane->findChild<QPushButton*>(QStringLiteral("searchButton")))
        button->setEnabled(enabled);
}

void SearchCommands::search_checked_items(PaneWidget* pane, const QString& query_text)
{
    if (pane == nullptr)
        return;
    const QString query_key = search_key(query_text);
    // Old highlights are cleared before every search, also when it ends early below.
    _invalidate_search_index(pane);
    // An empty search key only restores the normal status.
    if (query_key.isEmpty()) {
        workspace_.show_normal_status();
        return;
    }
    const QStringList roots = pane->rules().selected_roots();
    if (roots.isEmpty()) {
        workspace_.set_status_text(QStringLiteral("검색할 체크 항목이 없습니다."));
        return;
    }
    // The signature of the current checks is taken now and compared when a local result returns.
    const SearchSignature signature = search_signature(pane->rules());
    if (is_local(pane->backend())) {
        _start_local_search(pane, roots, query_text, query_key, signature);
        return;
    }
    QStringList matches;
    try {
        const WaitCursor waiting;
        // One seen set is passed for every root.
        QSet<QString> seen;
        // Checked roots that no longer exist are skipped.
        for (const QString& root : roots)
            if (pane->backend().exists(root))
                collect_search_matches(pane->rules(), root, query_key, matches, seen);
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("검색 실패"), error.message());
        return;
    }
    _show_search_results_dialog(pane, query_text, matches);
}

void SearchCommands::_start_local_search(PaneWidget* pane, const QStringList& roots, const QString& query_text,
                                         const QString& query_key, const SearchSignature& signature)
{
    PaneSearch& state = searches_[pane];
    // Each new search raises the generation, so answers from older threads of this pane fail the
    // check in _on_search_index_ready.
    const quint64 generation = ++state.generation;
    state.building = true;
    set_search_button_enabled(pane, false);
    state.blink_text = QStringLiteral("검색 중... · %1").arg(query_text);
    // Only one pane blinks at a time. Starting a search on another pane stops the first pane's
    // blink, but its search keeps running.
    if (blinking_ && blinking_ != pane)
        _stop_search_blink(blinking_);
    blinking_ = pane;
    workspace_.set_status_text(state.blink_text);
    blink_timer_.start();
    // The first toggle runs at once, so the marker does not wait for the first 500 ms tick.
    _blink_search_status();

    // The walk gets copies only; its answer comes back as a queued call, and is
    // dropped with the receiver if the window is gone by then.
    const SelectionRules::RuleList rules = pane->rules().rules();
    QPointer<SearchCommands> self(this);
    QPointer<PaneWidget> target(pane);
    // The thread is detached and never joined; everything it reads is captured by value. Errors
    // become text, with std::exception messages decoded from the local 8-bit encoding.
    std::thread([self, target, generation, signature, roots, rules, query_text, query_key] {
        QStringList matches;
        QString error;
        try {
            matches = search_local_fast(roots, rules, query_key);
        } catch (const UserError& failure) {
            error = failure.message();
        } catch (const std::exception& failure) {
            error = QString::fromLocal8Bit(failure.what());
        }
        // An early exit only: the queued call checks self again on the receiving thread.
        if (!self)
            return;
        // With QueuedConnection the functor runs later in the thread of self, and Qt drops it if
        // self is destroyed before then.
        QMetaObject::invokeMethod(
            self.data(),
            [self, target, generation, signature, query_text, matches, error] {
                if (self && target)
                    self->_on_search_index_ready(target, generation, signature, query_text, matches, error);
            },
            Qt::QueuedConnection);
    }).detach();
}

void SearchCommands::_on_search_index_ready(PaneWidget* pane, quint64 generation, const SearchSignature& signature,
                                            const QString& query_text, const QStringList& matches,
                                            const QString& error)
{
    PaneSearch& state = searches_[pane];
    if (generation != state.generation)
        return;  // a newer search has started since
    state.building = false;
    _stop_search_blink(pane);
    set_search_button_enabled(pane, true);
    if (!error.isEmpty())
        ask_.critical(QStringLiteral("검색 실패"), error);
    else if (search_signature(pane->rules()) == signature)
        _show_search_results_dialog(pane, query_text, matches);
    Q_EMIT searchFinished(pane);
}

void SearchCommands::_show_search_results_dialog(PaneWidget* pane, const QString& query_text, const QStringList& paths)
{
    const QStringList sorted = sorted_search_results(pane->backend(), paths);
    // The count is grouped by group_thousands, and this status is shown even when there are no
    // results.
    workspace_.set_status_text(
        QStringLiteral("체크 항목 검색 완료: %1 · %2개").arg(query_text, group_thousands(sorted.size())));
    if (sorted.isEmpty()) {
        ask_.information(QStringLiteral("검색 결과"), QStringLiteral("'%1' 검색 결과가 없습니다.").arg(query_text));
        return;
    }
    QPointer<PaneWidget> target(pane);
    auto* dialog = new SearchResultsDialog(
        pane, query_text, sorted,
        [this, target](const QString& path, const QString& root) {
            if (target)
                open_search_result(target, path, root);
        },
        workspace_.dialog_parent());
    _search_dialogs.append(dialog);
    // When any result window is destroyed, every entry whose guarded pointer has become null is
    // removed.
    connect(dialog, &QObject::destroyed, this, [this] {
        _search_dialogs.removeAll(QPointer<SearchResultsDialog>());
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

bool SearchCommands::open_search_result(PaneWidget* pane, const QString& target_path, const QString& search_root)
{
    try {
        Backend& backend = pane->backend();
        const QString target = backend.normalize(target_path);
        if (!backend.exists(target)) {
            ask_.warning(QStringLiteral("파일 없음"), QStringLiteral("현재 존재하지 않는 경로입니다.\n%1").arg(target));
            return false;
        }
        const QString parent = backend.dirname(target);
        bool found = true;
        if (is_local(backend)) {
            // A local pane moves to the target's parent folder, or to the target itself when
            // dirname returns the same path, as at a root.
            pane->set_location(parent == target ? target : parent);
            if (parent != target) {
                QPointer<PaneWidget> shown(pane);
                // Selecting and highlighting wait for the next event-loop turn, after set_location
                // has run.
                QTimer::singleShot(0, pane, [shown, target] {
                    if (!shown)
                        return;
                    shown->view()->select_path(target, true);
                    shown->view()->pane_model()->set_search_matches({target});
                });
            }
        } else {
            // The base is the search root when one is given, else the current path. A target
            // outside the base falls back to its own parent.
            QString base = search_root.isEmpty() ? pane->current_path() : backend.normalize(search_root);
            if (!backend.is_ancestor(base, target))
                base = parent;
            if (!same_item_path(backend, pane->current_path(), base))
                pane->set_location(base);
            // The folders from the base down to the target open as they are listed.
            QStringList chain;
            // The walk starts at the parent and goes up while is_ancestor(base, up, false) holds,
            // prepending each folder so the chain runs top-down. For example, ups /a/b/c then /a/b
            // give [/a/b, /a/b/c].
            for (QString up = parent; backend.is_ancestor(base, up, false); up = backend.dirname(up))
                chain.prepend(up);
            pane->view()->expand_when_listed(chain);
            // A target not selectable yet still counts as found while listings are in flight,
            // since it may appear once its folders are listed.
            found = pane->view()->select_path(target, true) || pane->view()->pane_model()->listings_in_flight() > 0;
        }
        workspace_.set_active_pane(pane);
        workspace_.set_status_text(QStringLiteral("검색 결과 위치: %1").arg(target));
        return found;
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("검색 결과 이동 실패"), error.message());
        return false;
    }
}

void SearchCommands::_blink_search_status()
{
    PaneWidget* pane = blinking_;
    // The timer stops itself when no pane is blinking or the blinking pane's search has ended.
    if (pane == nullptr || !searches_.value(pane).building) {
        blink_timer_.stop();
        return;
    }
    PaneSearch& state = searches_[pane];
    state.blink_on = !state.blink_on;
    const UiColors c = ui_colors(*context_.platform);
    // The marker dot and the success colour come on every other tick; in between the text has no
    // dot and uses the subtext colour.
    workspace_.set_status_text(state.blink_text + (state.blink_on ? QStringLiteral(" ●") : QString()));
    workspace_.set_status_style(QStringLiteral("padding:4px;border:1px solid %1;background:%2;font-weight:700;color:%3;")
                                    .arg(c.border, c.status, state.blink_on ? c.success : c.subtext));
}

void SearchCommands::_stop_search_blink(PaneWidget* pane)
{
    // The timer stops only when this pane is the one blinking, but the status style is reset in
    // every case.
    if (blinking_ == pane) {
        blink_timer_.stop();
        blinking_ = nullptr;
    }
    searches_[pane].blink_on = false;
    const UiColors c = ui_colors(*context_.platform);
    workspace_.set_status_style(
        QStringLiteral("padding:4px;border:1px solid %1;background:%2;color:%3;").arg(c.border, c.status, c.text));
}

}  // namespace velmor
