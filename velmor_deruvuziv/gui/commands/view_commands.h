#pragma once

#include <QString>

namespace velmor {

class PaneWidget;
class Prompter;
class Workspace;
struct AppContext;

// Looking at files and making folders: F3 view, opening with the associated
// program, F7 new folder. Owned by the window.
class ViewCommands final {
public:
    // Files larger than this open with the associated program instead of the viewer.
    static constexpr qint64 VIEW_LIMIT = 2097152;

    ViewCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    ViewCommands(const ViewCommands&) = delete;
    ViewCommands& operator=(const ViewCommands&) = delete;

    void view_current();
    void view_file(PaneWidget* pane, const QString& path);
    void open_associated(PaneWidget* pane, const QString& path);
    void make_directory();

private:
    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
};

} // namespace velmor
