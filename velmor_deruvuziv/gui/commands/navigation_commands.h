#pragma once

#include "core/app/json_io.h"
#include "core/navigation/navigation_lists.h"
#include "gui/app/app_context.h"

#include <functional>

namespace velmor {

class PaneWidget;
class Prompter;
class Workspace;

// The favourite and recent folders of the sidebar: keeps both lists in the
// window's settings (saving them at once on every change) and opens their
// folders in the active pane. The sidebar widget shows what this holds.
class NavigationCommands final {
public:
    NavigationCommands(Workspace& workspace, const AppContext& context, Prompter& prompter, Json& settings,
                       std::function<void()> save_now);
    NavigationCommands(const NavigationCommands&) = delete;
    NavigationCommands& operator=(const NavigationCommands&) = delete;

    // Called after every change, to redraw the sidebar.
    std::function<void()> on_changed;

    // Built anew on each call: the known folders are asked every time.
    NavigationLists lists() const;
    void _ensure_navigation_settings();
    QList<FavoriteRecord> favorite_entries();
    QStringList recent_directories();
    void add_favorite(const QString& path, const QString& label = QString());
    void remove_favorite(const QString& path);
    void record_recent_directory(const QString& side, const QString& path);
    void trim_recent_directories();
    void set_sidebar_option(const char* key, const Json& value);

    bool show_favorites() const;
    bool show_recent() const;
    int favorite_max() const;
    int recent_max() const;

    // The pane sidebar entries act on: the active one, else the left one.
    PaneWidget* _target_pane() const;
    void _open_path(const QString& path);
    void _set_favorite_count();
    void _set_recent_count();
    void _pin_current_folder();

private:
    void changed();
    bool flag(const char* key) const;

    Workspace& workspace_;
    AppContext context_;
    Prompter& prompter_;
    Json& settings_;
    std::function<void()> save_now_;
};

}  // namespace velmor
