/*
 * Keeps the sidebar's favourite and recent folder lists inside the shared settings Json and opens
 * their folders in a pane. Each list operation builds a fresh NavigationLists through lists() and
 * lets it read or edit settings_. changed() then saves the settings at once through save_now_ and
 * fires on_changed so the sidebar redraws. Display flags and counts are plain keys of the same
 * settings object, written through set_sidebar_option. Folders open in the active pane, or in the
 * left pane when none is active.
 */
#include "gui/commands/navigation_commands.h"

#include "core/app/prompter.h"
#include "core/backends/backend.h"
#include "gui/commands/workspace.h"
#include "gui/panes/pane_widget.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFileInfo>

namespace velmor {

NavigationCommands::NavigationCommands(Workspace& workspace, const AppContext& context, Prompter& prompter,
                                       Json& settings, std::function<void()> save_now)
    : workspace_(workspace), context_(context), prompter_(prompter), settings_(settings), save_now_(std::move(save_now))
{
}

NavigationLists NavigationCommands::lists() const
{
    const PathStyle style = PathStyle::native();
    // The home folder is normalized with itself as every reference path. Known folders are looked
    // up through the platform, and give an empty string when there is no platform service.
    const QString home = style.normalize(context_.paths.home_dir, context_.paths.home_dir, context_.paths.home_dir);
    platform::PlatformServices* platform = context_.platform;
    const auto known = [platform](const QString& folder_id) {
        return platform != nullptr ? platform->known_folder_path(folder_id) : QString();
    };
    return NavigationLists(style, home, QDir::currentPath(), NavigationLists::make_defaults(style, home, known));
}

void NavigationCommands::_ensure_navigation_settings()
{
    lists().ensure(settings_);
}

QList<FavoriteRecord> NavigationCommands::favorite_entries()
{
    return lists().favorite_entries(settings_);
}

QStringList NavigationCommands::recent_directories()
{
    return lists().recent_directories(settings_);
}

void NavigationCommands::changed()
{
    if (save_now_)
        save_now_();
    if (on_changed)
        on_changed();
}

void NavigationCommands::add_favorite(const QString& path, const QString& label)
{
    if (path.isEmpty())
        return;
    // When the lists report no change the settings are not saved again, but on_changed still fires
    // so the sidebar redraws.
    if (lists().add_favorite(settings_, path, label)) {
        changed();
    } else if (on_changed) {
        on_changed();
    }
}

void NavigationCommands::remove_favorite(const QString& path)
{
    lists().remove_favorite(settings_, path);
    changed();
}

void NavigationCommands::record_recent_directory(const QString& side, const QString& path)
{
    // One recent list serves both panes, so the side plays no part.
    Q_UNUSED(side);
    // Only folders that exist locally right now are recorded; empty paths, files and missing
    // folders leave the list as it was.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    lists().record_recent(settings_, path);
    changed();
}

void NavigationCommands::trim_recent_directories()
{
    lists().trim_recent(settings_);
    changed();
}

void NavigationCommands::set_sidebar_option(const char* key, const Json& value)
{
    // A settings value that is not an object is replaced by an empty object before the key is
    // written, dropping whatever it held.
    if (!settings_.is_object())
        settings_ = Json::object();
    settings_[key] = value;
    changed();
}

bool NavigationCommands::flag(const char* key) const
{
    // A missing key or a non-boolean value counts as true, so both sidebar sections show unless a
    // stored false hides them.
    if (!settings_.is_object() || !settings_.contains(key))
        return true;
    const Json& value = settings_.at(key);
    return value.is_boolean() ? value.get<bool>() : true;
}

bool NavigationCommands::show_favorites() const
{
    return flag("sidebar_show_favorites");
}

bool NavigationCommands::show_recent() const
{
    return flag("sidebar_show_recent");
}

int NavigationCommands::favorite_max() const
{
    return NavigationLists::favorite_max(settings_);
}

int NavigationCommands::recent_max() const
{
    return NavigationLists::recent_max(settings_);
}

PaneWidget* NavigationCommands::_target_pane() const
{
    return workspace_.active_pane() != nullptr ? workspace_.active_pane() : workspace_.left();
}

void NavigationCommands::_open_path(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!QFileInfo(path).isDir()) {
        prompter_.information(QStringLiteral("폴더 없음"),
                              QStringLiteral("현재 존재하지 않는 폴더입니다.\n\n") + path);
        return;
    }
    PaneWidget* pane = _target_pane();
    if (pane == nullptr)
        return;
    pane->switch_to_local(path);
    workspace_.set_active_pane(pane);
}

void NavigationCommands::_set_favorite_count()
{
    // The dialog offers 1 to 100 and starts at the current maximum; on cancel the optional is
    // empty and nothing is stored.
    const auto count = prompter_.get_int(QStringLiteral("즐겨찾기 표시 개수"), QStringLiteral("최대 표시 개수:"),
                                         favorite_max(), 1, 100);
    if (count)
        set_sidebar_option("sidebar_favorite_max", *count);
}

void NavigationCommands::_set_recent_count()
{
    const auto count = prompter_.get_int(QStringLiteral("최근 폴더 표시 개수"), QStringLiteral("최대 표시 개수:"),
                                         recent_max(), 1, 100);
    if (!count)
        return;
    // Lowering the count trims the stored recent list at once; the trim saves the settings a
    // second time through changed().
    set_sidebar_option("sidebar_recent_max", *count);
    trim_recent_directories();
}

void NavigationCommands::_pin_current_folder()
{
    PaneWidget* pane = _target_pane();
    // Only local folders are pinned; a remote pane's path is ignored.
    if (pane != nullptr && is_local(pane->backend()))
        add_favorite(pane->current_path());
}

}  // namespace velmor
