/*
 * Keeps the tool box list inside the shared settings JSON: it reads the list with
 * registered_tools, changes a copy, writes it back with store_tools, then calls save_now_ and
 * on_changed so the settings file and the top bar buttons follow the change. Launching checks that
 * the executable still exists, narrows the arguments for the PDF tool, and leaves the actual start
 * to the platform services. drop_paths turns a drop onto a tool button into local file paths,
 * either from a local pane's dragged selection or from file URLs.
 */
#include "gui/commands/tool_commands.h"

#include "core/app/app_constants.h"
#include "core/app/prompter.h"
#include "core/app/user_error.h"
#include "core/backends/backend.h"
#include "gui/commands/workspace.h"
#include "gui/panes/pane_drag.h"
#include "gui/panes/pane_widget.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace velmor {
namespace {

// Reports whether this system uses backslash paths; the flag is handed to same_tool_path and
// tool_unavailable_reason so they know which path conventions apply.
bool windows_paths()
{
    return QDir::separator() == QLatin1Char('\\');
}

}  // namespace

ToolCommands::ToolCommands(Workspace& workspace, const AppContext& context, Prompter& prompter, Json& settings,
                           std::function<void()> save_now)
    : workspace_(workspace), context_(context), prompter_(prompter), settings_(settings), save_now_(std::move(save_now))
{
}

void ToolCommands::_ensure_default_external_tools()
{
    const ToolSearchEnv env = ToolSearchEnv::real(context_.paths.program_dir, context_.paths.home_dir);
    // ensure_default_tools returns false when the list already held the defaults, and in that case
    // the settings file is not rewritten.
    if (!ensure_default_tools(settings_, default_tools(env), env.windows))
        return;
    try {
        // A failed write is swallowed here, so a read-only settings file does not stop start-up.
        save_json(context_.paths.settings_file, settings_);
    } catch (const UserError&) {
        // The repaired list stays in memory and goes out with the next save.
    }
}

QList<ToolRecord> ToolCommands::tools() const
{
    return registered_tools(settings_);
}

void ToolCommands::add_external_tool()
{
    const auto file = prompter_.get_open_file_name(QStringLiteral("Tool Box에 실행파일 추가"), context_.paths.home_dir,
                                                   QStringLiteral("실행 파일 (*.exe *.com *.bat *.cmd);;모든 파일 (*)"));
    if (!file)
        return;
    QList<ToolRecord> list = tools();
    // Duplicates are refused before anything is stored, so the settings and the buttons stay
    // unchanged when the same executable is picked twice.
    for (const ToolRecord& tool : list)
        if (same_tool_path(tool.path, *file, windows_paths())) {
            prompter_.information(QStringLiteral("Tool Box"), QStringLiteral("이미 등록된 실행파일입니다."));
            return;
        }
    // The button name is the file name without its last suffix; for example, "C:/Tools/my.app.exe"
    // becomes "my.app".
    list.append({QFileInfo(*file).completeBaseName(), *file});
    store_tools(settings_, list);
    // save_now_ may be empty; the new list then lives only in the in-memory settings until the
    // next save.
    if (save_now_)
        save_now_();
    if (on_changed)
        on_changed();
}

void ToolCommands::remove_external_tool()
{
    QList<ToolRecord> list = tools();
    if (list.isEmpty()) {
        prompter_.information(QStringLiteral("Tool Box"), QStringLiteral("등록된 실행파일이 없습니다."));
        return;
    }
    QStringList lines;
    for (const ToolRecord& tool : list)
        lines.append(tool_choice_line(tool));
    const auto chosen =
        prompter_.choose_item(QStringLiteral("Tool Box 실행파일 삭제"), QStringLiteral("삭제할 프로그램:"), lines, 0);
    if (!chosen)
        return;
    // The choice comes back as text, so it is mapped to a position by looking up the first equal
    // line; text that is not in the list leaves the tools untouched.
    const qsizetype index = lines.indexOf(*chosen);
    if (index < 0)
        return;
    list.removeAt(index);
    store_tools(settings_, list);
    if (save_now_)
        save_now_();
    if (on_changed)
        on_changed();
}

QString ToolCommands::unavailable_reason(const ToolRecord& tool) const
{
    return tool_unavailable_reason(tool, windows_paths());
}

void ToolCommands::launch_tool(const ToolRecord& tool, const QStringList& paths)
{
    const QString exe = tool.path;
    // The path is checked again at launch, because the file may have gone since it was registered.
    if (exe.isEmpty() || !QFileInfo::exists(exe)) {
        prompter_.warning(QStringLiteral("Tool Box"), QStringLiteral("실행파일을 찾을 수 없습니다.\n") + exe);
        return;
    }
    QStringList arguments = paths;
    // The PDF tool gets only the paths pdf_tool_arguments keeps. If files were dropped but none
    // survive, nothing starts; with no files at all it starts with no arguments.
    if (is_pdf_tool(tool)) {
        arguments = pdf_tool_arguments(paths);
        if (!paths.isEmpty() && arguments.isEmpty()) {
            prompter_.information(QStringLiteral("Plicato"),
                                  QStringLiteral("Plicato에는 PDF, JPG, JPEG, PNG 파일만 넣을 수 있습니다."));
            return;
        }
    }
    QString error;
    // A missing platform service counts as a failed start; when the platform gives no reason, a
    // generic message is shown instead.
    if (context_.platform == nullptr || !context_.platform->start_program(exe, arguments, &error))
        prompter_.critical(QStringLiteral("Tool Box 실행 실패"),
                           error.isEmpty() ? QStringLiteral("프로그램을 시작하지 못했습니다.") : error);
}

QStringList ToolCommands::drop_paths(const QMimeData* data) const
{
    QStringList paths;
    if (data == nullptr)
        return paths;
    // A pane drag carries only the side it came from. The matching pane is found by side, and only
    // a local pane gives paths; an SFTP or archive pane gives an empty list and the URLs are not
    // looked at.
    if (data->hasFormat(MIME_PANE)) {
        const QString side = pane_payload_side(data);
        PaneWidget* pane = nullptr;
        for (PaneWidget* each : {workspace_.left(), workspace_.right()})
            if (each != nullptr && each->side() == side)
                pane = each;
        if (pane != nullptr && is_local(pane->backend()))
            paths = pane->current_drag_rules().selected_roots();
        return paths;
    }
    // URLs that are not local files, such as web links, are dropped without notice.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

}  // namespace velmor
