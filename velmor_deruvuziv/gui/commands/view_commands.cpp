/*
 * Implements the F3 viewer and the new-folder command on the active pane. view_current sends a
 * folder to the pane itself and a file to view_file, which reads at most one byte past VIEW_LIMIT
 * through the pane's backend and shows the decoded text. Local files that are too large go to
 * open_associated, which hands them to the platform. view_file and open_associated call each other
 * only for the case the other cannot serve, local or not, so they never loop. Every UserError ends
 * in an error dialog instead of leaving the command.
 */
#include "gui/commands/view_commands.h"

#include "core/app/prompter.h"
#include "core/backends/backend.h"
#include "core/operations/text_decoding.h"
#include "gui/app/app_context.h"
#include "gui/commands/workspace.h"
#include "gui/panes/pane_widget.h"
#include "platform/platform_services.h"

#include <QUrl>

#include <algorithm>

namespace velmor {

ViewCommands::ViewCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter)
{
}

void ViewCommands::view_current()
{
    PaneWidget* pane = workspace_.active_pane();
    if (pane == nullptr)
        return;
    const QString path = pane->current_item_path();
    if (path.isEmpty())
        return;
    // A folder is entered in the pane rather than viewed.
    if (pane->backend().is_dir(path)) {
        pane->set_location(path);
        return;
    }
    view_file(pane, path);
}

void ViewCommands::view_file(PaneWidget* pane, const QString& path)
{
    Backend& backend = pane->backend();
    const bool local = is_local(backend);
    try {
        // A local file is sized first, so a large one is never read at all; other backends are
        // checked only by reading.
        if (local && backend.size(path) > VIEW_LIMIT) {
            open_associated(pane, path);
            return;
        }
        QByteArray bytes;
        {
            std::unique_ptr<ReadStream> in = backend.open_read(path);
            QByteArray chunk(65536, Qt::Uninitialized);
            // Reading stops once VIEW_LIMIT + 1 bytes are held: that one extra byte tells an
            // over-limit file from one of exactly 2097152 bytes without loading the rest.
            while (bytes.size() <= VIEW_LIMIT) {
                // Example: with 2097150 bytes held, want is min(65536, 2097152 + 1 - 2097150) = 3,
                // so bytes never grows past 2097153.
                const qint64 want = std::min<qint64>(chunk.size(), VIEW_LIMIT + 1 - bytes.size());
                const qint64 got = in->read(chunk.data(), want);
                if (got <= 0)
                    break;
                bytes.append(chunk.constData(), got);
            }
            in->close();
        }
        if (bytes.size() > VIEW_LIMIT) {
            ask_.information(QStringLiteral("파일이 큼"),
                             QStringLiteral("2MB보다 큰 파일은 기본 연결 프로그램으로 엽니다."));
            // A non-local file has no associated program to open it, so the notice is all it gets.
            if (local)
                open_associated(pane, path);
            return;
        }
        ask_.show_text(QStringLiteral("F3 보기 - ") + path, decode_text(bytes));
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("보기 실패"), error.message());
    }
}

void ViewCommands::open_associated(PaneWidget* pane, const QString& path)
{
    // Only local paths can go to the platform; anything else falls back to the viewer, which calls
    // back here only for local files.
    if (!is_local(pane->backend())) {
        view_file(pane, path);
        return;
    }
    if (!context_.platform->open_url(QUrl::fromLocalFile(path)))
        ask_.warning(QStringLiteral("실행 실패"), QStringLiteral("연결된 프로그램으로 열 수 없습니다.\n") + path);
}

void ViewCommands::make_directory()
{
    PaneWidget* pane = workspace_.active_pane();
    if (pane == nullptr)
        return;
    const QString base = pane->selected_destination_dir();
    const auto name = ask_.get_text(QStringLiteral("새 폴더"), QStringLiteral("생성 위치: %1\n\n폴더 이름:").arg(base));
    // Cancelling, or entering only spaces, does nothing.
    if (!name || name->trimmed().isEmpty())
        return;
    try {
        const QString path = pane->backend().join(base, name->trimmed());
        // An existing file or folder of that name stops the command with the error dialog below.
        if (pane->backend().exists(path))
            throw UserError(QStringLiteral("이미 존재합니다: ") + path);
        pane->backend().ensure_dir(path);
        // The tree is refreshed on the new path.
        pane->refresh_tree(path);
        workspace_.set_status_text(QStringLiteral("폴더 생성: ") + path);
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("폴더 생성 실패"), error.message());
    }
}

} // namespace velmor
