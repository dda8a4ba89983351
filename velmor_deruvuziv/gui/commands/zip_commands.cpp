/*
 * Implements the ZIP commands between the two panes. Each command starts from the active pane,
 * checks the long-command guard and that the other pane is local, takes the selection through
 * action_rules, and asks for a name or a confirmation through the Prompter before any work.
 * Compression runs CompressionEngine under a progress dialog. Extraction of local archives runs
 * safe_extract_zip per archive under a wait cursor, while a selection inside an open archive is
 * returned as a copy request instead. A drop into an open archive adds one file, asking again on
 * name conflicts until the user overwrites, picks a free name or gives up.
 */
#include "gui/commands/zip_commands.h"

#include "core/app/event_pump.h"
#include "core/app/format.h"
#include "core/app/prompter.h"
#include "core/backends/zip_backend.h"
#include "core/operations/zip_operations.h"
#include "core/selection/selection_rules.h"
#include "gui/app/app_context.h"
#include "gui/commands/command_support.h"
#include "gui/dialogs/transfer_dialogs.h"
#include "gui/panes/pane_widget.h"

#include <QApplication>
#include <QFileInfo>

namespace velmor {
namespace {

// Holds the wait cursor for as long as the scope lives.
class WaitCursor final {
public:
    // The destructor restores the cursor even when an exception leaves the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Rejects names that point at the folder itself or its parent, or that hold a separator and would
// put the file in another folder of the archive: "a.txt" passes, "sub/a.txt" and ".." do not.
bool valid_member_name(const QString& name)
{
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

} // namespace

ZipCommands::ZipCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter)
{
}

void ZipCommands::compress_selected()
{
    PaneWidget* src = workspace_.active_pane();
    if (src == nullptr || workspace_.long_command_running())
        return;
    // Taken before the first prompt, so the guard covers the questions as well as the work.
    const LongCommandScope running(workspace_);
    PaneWidget* dst = workspace_.other_pane(src);
    if (!is_local(src->backend())) {
        ask_.information(QStringLiteral("압축"),
                         QStringLiteral("ZIP 압축은 현재 로컬 파일/폴더에서 사용할 수 있습니다."));
        return;
    }
    if (!is_local(dst->backend())) {
        ask_.information(QStringLiteral("압축"), QStringLiteral("현재 버전의 ZIP 생성 대상은 로컬 패널이어야 합니다."));
        return;
    }
    const std::shared_ptr<SelectionRules> rules = action_rules(src);
    const QStringList roots = rules->selected_roots();
    if (roots.isEmpty()) {
        ask_.information(QStringLiteral("압축"), QStringLiteral("압축할 파일 또는 폴더를 선택하세요."));
        return;
    }
    const QString folder = dst->selected_destination_dir();
    // The first selected root names the archive; trailing separators are stripped, so a name such
    // as "photos/" proposes "photos.zip", and an empty result falls back to "archive".
    QString proposal = src->backend().basename(roots.first());
    while (proposal.endsWith(QLatin1Char('/')) || proposal.endsWith(QLatin1Char('\\')))
        proposal.chop(1);
    if (proposal.isEmpty())
        proposal = QStringLiteral("archive");
    const auto answer =
        ask_.get_text(QStringLiteral("ZIP 압축"), QStringLiteral("저장 위치: %1\n\n압축 파일명:").arg(folder),
                      proposal + QStringLiteral(".zip"));
    if (!answer || answer->trimmed().isEmpty())
        return;
    QString name = answer->trimmed();
    // The test ignores case: "Data.ZIP" is kept as typed, "data" becomes "data.zip".
    if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        name += QStringLiteral(".zip");
    const QString output = dst->backend().join(folder, name);
    if (dst->backend().exists(output) &&
        !ask_.question(QStringLiteral("덮어쓰기"), QStringLiteral("이미 존재합니다. 덮어쓸까요?\n\n") + output))
        return;
    TransferProgressDialog progress(workspace_.dialog_parent(), QStringLiteral("압축 진행"),
                                    QStringLiteral("전체 압축"),
                                    QStringLiteral("압축할 파일의 전체 크기를 계산하는 중..."));
    // The progress dialog holds the window during the run, so the pump is made with false, where
    // _safe_extract_zip, with no dialog, passes true.
    const std::unique_ptr<EventPump> pump = make_pump(context_, false);
    CompressionEngine engine(shared_backend(src), *rules, roots, output, &progress, pump.get());
    try {
        // result.first is the file count shown; skipped special files are added as a note.
        const auto result = engine.run();
        workspace_.set_status_text(
            QStringLiteral("압축 완료: %1 파일 → %2").arg(group_thousands(result.first), output) +
            skipped_special_note(engine.skipped().size()));
        dst->refresh_tree();
    } catch (const OperationCancelled&) {
        workspace_.set_status_text(QStringLiteral("압축이 취소되었습니다."));
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("압축 실패"), error.message());
    }
}

QStringList ZipCommands::_safe_extract_zip(const QString& archive, const QString& dest_dir)
{
    // No dialog to hold the window here, so user input waits until the end.
    const std::unique_ptr<EventPump> pump = make_pump(context_, true);
    return safe_extract_zip(archive, dest_dir, pump.get());
}

std::optional<TransferRequest> ZipCommands::extract_selected()
{
    PaneWidget* src = workspace_.active_pane();
    if (src == nullptr || workspace_.long_command_running())
        return std::nullopt;
    PaneWidget* dst = workspace_.other_pane(src);
    if (!is_local(dst->backend())) {
        ask_.information(QStringLiteral("압축 해제"),
                         QStringLiteral("현재 버전의 ZIP 압축 해제 대상은 로컬 패널이어야 합니다."));
        return std::nullopt;
    }
    const std::shared_ptr<SelectionRules> rules = action_rules(src);
    const QStringList roots = rules->selected_roots();
    if (roots.isEmpty()) {
        ask_.information(QStringLiteral("압축 해제"),
                         QStringLiteral("압축 해제할 ZIP 파일 또는 ZIP 내부 항목을 선택하세요."));
        return std::nullopt;
    }
    const QString folder = dst->selected_destination_dir();
    // A selection inside an open archive goes back as a confirmed copy request; this returns
    // before the guard is taken, since the transfer command runs it.
    if (src->zip_backend() != nullptr)
        return TransferRequest{src, dst, folder, TransferOperation::Copy, rules, true};
    if (!is_local(src->backend())) {
        ask_.information(QStringLiteral("압축 해제"),
                         QStringLiteral("ZIP 압축 해제는 현재 로컬 ZIP 또는 열린 ZIP 내부에서 사용할 수 있습니다."));
        return std::nullopt;
    }
    QStringList archives;
    // Only selected files ending in ".zip", in any case, are taken; folders and other files in the
    // selection are ignored.
    for (const QString& root : roots)
        if (!src->backend().is_dir(root) && root.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            archives.append(root);
    if (archives.isEmpty()) {
        ask_.information(QStringLiteral("압축 해제"), QStringLiteral("선택 항목에 ZIP 파일이 없습니다."));
        return std::nullopt;
    }
    if (!ask_.question(
            QStringLiteral("압축 해제"),
            QStringLiteral("선택한 ZIP %1개를 다음 위치에 압축 해제할까요?\n\n%2").arg(archives.size()).arg(folder)))
        return std::nullopt;
    // Taken only after the question is answered, so the guard covers the extraction alone.
    const LongCommandScope running(workspace_);
    try {
        QStringList skipped;
        {
            const WaitCursor waiting;
            // Archives are extracted one after another into the same folder; a UserError from one
            // stops the rest, and those already extracted stay.
            for (const QString& archive : archives)
                skipped += _safe_extract_zip(archive, folder);
        }
        workspace_.set_status_text(QStringLiteral("압축 해제 완료: %1개 ZIP → %2").arg(archives.size()).arg(folder) +
                                   skipped_special_note(skipped.size()));
        dst->refresh_tree();
    } catch (const UserError& error) {
        ask_.critical(QStringLiteral("압축 해제 실패"), error.message());
    }
    // Local extraction is finished here, so the transfer command has nothing to run.
    return std::nullopt;
}

void ZipCommands::_drop_single_file_into_zip(PaneWidget* src, PaneWidget* dst, const QString& dest_path)
{
    ZipBackend* zip = dst->zip_backend();
    if (zip == nullptr)
        return;
    // The drag's own selection, not the pane's current one, decides what is dropped.
    const QStringList roots = src->current_drag_rules().selected_roots();
    if (roots.size() != 1) {
        ask_.information(QStringLiteral("ZIP에 파일 추가"),
                         QStringLiteral("ZIP 내부로 드래그해서 넣을 때는 파일 1개만 선택하세요."));
        return;
    }
    const QString source = roots.first();
    if (src->backend().is_dir(source)) {
        ask_.information(QStringLiteral("ZIP에 파일 추가"),
                         QStringLiteral("현재는 ZIP 내부로 파일 1개만 드래그해서 넣을 수 있습니다."));
        return;
    }
    // A drop on a file inside the archive puts the new file in that file's folder.
    QString folder = zip->normalize(dest_path);
    if (!zip->is_dir(folder))
        folder = zip->dirname(folder);
    QString name = src->backend().basename(source);
    QString target = zip->join(folder, name);
    bool overwrite = false;
    // Loops until the target is free or Overwrite is chosen: an empty name asks again, an invalid
    // one warns and asks again, and any other choice, or cancelling the name prompt, ends the
    // command with nothing written.
    while (zip->exists(target)) {
        const ZipConflictChoice choice = ask_.resolve_zip_conflict(name);
        if (choice == ZipConflictChoice::Overwrite) {
            overwrite = true;
            break;
        }
        if (choice != ZipConflictChoice::Rename)
            return;
        const auto renamed = ask_.get_text(QStringLiteral("ZIP 파일 이름 변경"), QStringLiteral("새 파일명:"), name);
        if (!renamed)
            return;
        const QString candidate = renamed->trimmed();
        if (candidate.isEmpty())
            continue;
        if (!valid_member_name(candidate)) {
            ask_.warning(QStringLiteral("ZIP 파일 이름 변경"), QStringLiteral("사용할 수 없는 파일명입니다."));
            continue;
        }
        name = candidate;
        target = zip->join(folder, name);
        // A renamed target may be taken too, so the next pass checks it, and overwrite is set only
        // by the Overwrite choice.
        overwrite = false;
    }
    try {
        {
            // The cursor is released before the refresh and also when add_file throws, so the
            // error dialog shows with the normal cursor.
            const WaitCursor waiting;
            zip->add_file(src->backend(), source, target, overwrite);
        }
        dst->refresh_tree();
        workspace_.set_active_pane(dst);
        workspace_.set_status_text(
            QStringLiteral("ZIP 파일 추가 완료: %1 → %2:%3")
                .arg(src->backend().basename(source), QFileInfo(zip->archive_path()).fileName(), target));
    } catch (const UserError& error) {
        // The failure is shown both as a dialog and on the status line.
        ask_.critical(QStringLiteral("ZIP 파일 추가 실패"), error.message());
        workspace_.set_status_text(QStringLiteral("ZIP 파일 추가 실패: ") + error.message());
    }
}

} // namespace velmor
