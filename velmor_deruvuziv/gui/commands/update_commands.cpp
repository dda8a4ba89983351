/*
 * Handles updates and feedback against the update server. At start-up it checks within short time
 * limits, asks through a dialog, downloads the package into a kept temporary folder, requires a
 * matching SHA-256, extracts it, and hands a generated installer script to the platform; it
 * returns false only once that script has started. Manual download saves the newest package under
 * a path the user picks, going through a temporary file beside it. Feedback posts a form and reads
 * the JSON reply. The UpdateUi hooks let callers replace each dialog, and with_defaults fills only
 * the hooks left empty.
 */
#include "gui/commands/update_commands.h"

#include "core/app/app_constants.h"
#include "core/app/json_io.h"
#include "core/app/prompter.h"
#include "core/app/user_error.h"
#include "core/operations/zip_operations.h"
#include "core/update/installer_script.h"
#include "gui/app/app_context.h"
#include "gui/commands/workspace.h"
#include "gui/dialogs/update_dialogs.h"
#include "platform/durable_file.h"
#include "platform/platform_services.h"
#include "platform/temp_file.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>

namespace velmor {
namespace {

const QString kUpdateTitle = QStringLiteral("velmor Deruvuziv 업데이트");
const QString kDownloadFailed = QStringLiteral("프로그램 다운로드 실패");
// Time limits in milliseconds for the start-up check, the package downloads, the version request
// and the feedback post.
constexpr int kStartupLimitMs = 1300;
constexpr int kStartupOperationMs = 1000;
constexpr int kPackageOperationMs = 10000;
constexpr int kInfoTimeoutMs = 10000;
constexpr int kManualPackageOperationMs = 30000;
constexpr int kFeedbackTimeoutMs = 4000;

UiColors colors_of(const AppContext& context)
{
    // Without platform services, the dialogs fall back to the colours that ui_colors(false)
    // returns.
    return context.platform != nullptr ? ui_colors(*context.platform) : ui_colors(false);
}

// Only empty hooks get the standard dialogs, so a caller that supplies one function keeps the rest
// standard.
UpdateUi with_defaults(UpdateUi ui, const AppContext& context)
{
    const UiColors colors = colors_of(context);
    if (!ui.confirm_update)
        ui.confirm_update = [colors](const CheckResponse& offer) {
            UpdateDialog dialog(APP_VERSION, offer.latest_version, offer.history, colors);
            return dialog.exec() == QDialog::Accepted;
        };
    if (!ui.make_progress)
        ui.make_progress = [colors](const QString& title, const QString& label, QWidget* parent) {
            return std::make_unique<DownloadProgressDialog>(title, label, colors, parent);
        };
    if (!ui.choose_save_path)
        ui.choose_save_path = [](QWidget* parent, const QString& proposed) -> std::optional<QString> {
            const QString chosen =
                QFileDialog::getSaveFileName(parent, QStringLiteral("최신 Velmor Deruvuziv 저장"), proposed,
                                             QStringLiteral("ZIP 압축파일 (*.zip);;모든 파일 (*.*)"));
            // An empty file name from the dialog means cancel and is reported as no path.
            if (chosen.isEmpty())
                return std::nullopt;
            return chosen;
        };
    if (!ui.ask_feedback)
        ui.ask_feedback = ask_feedback_text;
    return ui;
}

// The digest must be there and match: an unverified package is never run.
void require_digest(const QString& file, const QString& expected)
{
    // A missing digest fails the same way as a wrong one.
    if (expected.isEmpty() || sha256_of_file(file) != expected)
        throw UserError(QStringLiteral("다운로드 파일의 SHA-256 검증에 실패했습니다."));
}

void install_offered_update(const AppContext& context, const CheckResponse& offer, const UpdateUi& ui)
{
    if (offer.download_url.isEmpty())
        throw UserError(QStringLiteral("최신 프로그램 다운로드 주소가 없습니다."));
    // The XXXXXX part becomes a unique name. Auto-removal is turned off because the installer
    // script gets this folder after the function returns, and it would otherwise be deleted with
    // the QTemporaryDir object.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velmor_deruvuziv_update_XXXXXX"));
    if (!folder.isValid())
        throw UserError(folder.errorString());
    folder.setAutoRemove(false);
    const QString zip_path = folder.filePath(QStringLiteral("update.zip"));
    const QString payload = folder.filePath(QStringLiteral("payload"));
    {
        std::unique_ptr<DownloadProgress> progress =
            ui.make_progress(kUpdateTitle, QStringLiteral("업데이트 다운로드 중..."), nullptr);
        http_download(QUrl(offer.download_url), zip_path, kPackageOperationMs, update_user_agent(), progress.get());
        progress->completed();
    }
    // Verification comes before extraction, so nothing from an unmatched package reaches the
    // payload folder.
    require_digest(zip_path, offer.sha256);
    if (!QDir().mkpath(payload))
        throw UserError(QStringLiteral("폴더를 만들 수 없습니다: ") + payload);
    safe_extract_zip(zip_path, payload);
    // The installer receives package_root of the payload and the whole temporary folder as its
    // temp root.
    _schedule_update_install(context, package_root(payload), folder.path());
}

QString form_failure(const QByteArray& body, const QString& fallback)
{
    // For example, a body of {"ok":true} gives an empty string; {"ok":false,"message":"x"} gives
    // "x"; and {"ok":false}, invalid JSON or a JSON array gives the fallback.
    const std::optional<Json> json = parse_json(body);
    if (!json || !json->is_object())
        return fallback;
    const auto ok = json->find("ok");
    if (ok != json->end() && ok->is_boolean() && ok->get<bool>())
        return {};
    const QString message = json_string(*json, "message");
    return message.isEmpty() ? fallback : message;
}

} // namespace

bool startup_update_check(const AppContext& context, const UpdateUi& ui)
{
    // Without an update server the check is skipped, and true lets the program start normally.
    if (context.update_server_base.isEmpty())
        return true;
    const std::optional<CheckResponse> response = check_for_update_within(
        context.update_server_base, UPDATE_PRODUCT, APP_VERSION, kStartupLimitMs, kStartupOperationMs);
    // No reply within the limits, or no newer version, also means starting normally.
    if (!response || !update_offered(*response, APP_VERSION))
        return true;
    const UpdateUi full = with_defaults(ui, context);
    if (!full.confirm_update(*response))
        return true;
    try {
        install_offered_update(context, *response, full);
        // False is returned only when the installer script has started.
        return false;
    } catch (const OperationCancelled&) {
        return true;
    } catch (const std::exception&) {
        // The program starts as it is; the download's folder stays for a look.
        return true;
    }
}

void _schedule_update_install(const AppContext& context, const QString& payload_dir, const QString& temp_root)
{
    if (context.platform == nullptr)
        throw UserError(QStringLiteral("업데이트를 설치할 수 없습니다."));
    // The platform decides between a PowerShell and a POSIX shell script.
    const bool powershell = context.platform->installer_is_powershell();
    const UpdateScriptKind kind = powershell ? UpdateScriptKind::PowerShell : UpdateScriptKind::PosixShell;
    const QString program_dir = QFileInfo(context.paths.program_dir).absoluteFilePath();
    // The executable path is the program folder plus the running binary's file name. For example,
    // program_dir "/opt/app" and binary "/opt/app/bin/x" give "/opt/app/x".
    const QString executable =
        program_dir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The plan gets the current process id, and every path is converted to native separators.
    const UpdateInstallPlan plan = make_install_plan(
        kind, QDir::toNativeSeparators(QDir::tempPath()), QCoreApplication::applicationPid(),
        QDir::toNativeSeparators(QFileInfo(payload_dir).absoluteFilePath()), QDir::toNativeSeparators(temp_root),
        QDir::toNativeSeparators(program_dir), QDir::toNativeSeparators(executable));
    write_install_script(kind, plan);
    QString reason;
    if (!context.platform->start_update_installer(plan.script_path, &reason)) {
        // If the installer does not start, the written script is deleted before the error is
        // raised.
        QFile::remove(QDir::fromNativeSeparators(plan.script_path));
        throw UserError(QStringLiteral("업데이트 설치를 시작할 수 없습니다: ") + reason);
    }
}

UpdateCommands::UpdateCommands(Workspace& workspace, const AppContext& context, Prompter& prompter)
    : workspace_(workspace), context_(context), ask_(prompter)
{
}

void UpdateCommands::download_latest_program_package()
{
    // A build without an update server shows the error without making any request.
    if (context_.update_server_base.isEmpty()) {
        ask_.critical(kDownloadFailed, QStringLiteral("업데이트 서버가 설정되지 않은 빌드입니다.\n"
                                                      "최신 프로그램은 배포처에서 직접 내려받아 주세요."));
        return;
    }
    const UpdateUi full = with_defaults(ui, context_);
    QByteArray body;
    // The wait cursor is restored on both the success and the UserError paths before any dialog is
    // shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The request sends version 0.0.0 instead of APP_VERSION, while the reply below is still
        // parsed against APP_VERSION.
        body = http_get(check_url(context_.update_server_base, UPDATE_PRODUCT, QStringLiteral("0.0.0")), kInfoTimeoutMs,
                        update_user_agent());
        QApplication::restoreOverrideCursor();
    } catch (const UserError& error) {
        QApplication::restoreOverrideCursor();
        ask_.critical(kDownloadFailed, QStringLiteral("최신 버전 정보를 가져오지 못했습니다.\n\n") + error.message());
        return;
    }
    const CheckResponse info = parse_check_response(body, APP_VERSION);
    if (!info.ok) {
        ask_.critical(kDownloadFailed, info.message.isEmpty()
                                           ? QStringLiteral("업데이트 서버 응답이 올바르지 않습니다.")
                                           : info.message);
        return;
    }
    if (info.download_url.isEmpty()) {
        ask_.critical(kDownloadFailed, QStringLiteral("최신 프로그램 다운로드 주소가 없습니다."));
        return;
    }
    const QString proposed =
        QDir(QDir::homePath())
            .filePath(QStringLiteral("Downloads/velmor_deruvuziv_v") + info.latest_version + QStringLiteral(".zip"));
    std::optional<QString> chosen = full.choose_save_path(workspace_.dialog_parent(), proposed);
    if (!chosen || chosen->isEmpty())
        return;
    QString target = *chosen;
    // For example, "pkg" becomes "pkg.zip", while "PKG.ZIP" is kept as it is.
    if (!target.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        target += QStringLiteral(".zip");
    download_package(info, target);
}

void UpdateCommands::download_package(const CheckResponse& info, const QString& target)
{
    const UpdateUi full = with_defaults(ui, context_);
    QString part;
    try {
        // The target's folder is created first, since both the temporary file and the final file
        // live there.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw UserError(QStringLiteral("폴더를 만들 수 없습니다: ") + QFileInfo(target).absolutePath());
        // A fresh, exclusively made name beside the target: a file the user
        // keeps under "<name>.part" is never overwritten, a link there never followed.
        QString reason;
        part = platform::create_temp_file(QFileInfo(target).absolutePath(), &reason);
        if (part.isEmpty())
            throw UserError(QStringLiteral("파일을 저장할 수 없습니다: %1 (%2)").arg(target, reason));
        {
            std::unique_ptr<DownloadProgress> progress =
                full.make_progress(QStringLiteral("velmor Deruvuziv 프로그램 다운로드"),
                                   QStringLiteral("최신 프로그램 다운로드 중..."), workspace_.dialog_parent());
            http_download(QUrl(info.download_url), part, kManualPackageOperationMs, update_user_agent(),
                          progress.get());
            progress->completed();
        }
        // Kept unchecked without a digest: it is only saved, never run.
        if (!info.sha256.isEmpty())
            require_digest(part, info.sha256);
        // The target is written only through this replace, so a failed or cancelled download
        // leaves any earlier file at the target as it was.
        if (!platform::replace_file(part, target, &reason))
            throw UserError(QStringLiteral("파일을 저장할 수 없습니다: %1 (%2)").arg(target, reason));
    } catch (const OperationCancelled&) {
        // Cancel and failure both delete the partial file; only a failure shows an error dialog.
        if (!part.isEmpty())
            QFile::remove(part);
        workspace_.set_status_text(QStringLiteral("프로그램 다운로드 취소"));
        return;
    } catch (const UserError& error) {
        if (!part.isEmpty())
            QFile::remove(part);
        ask_.critical(kDownloadFailed, error.message());
        return;
    }
    workspace_.set_status_text(QStringLiteral("최신 프로그램 다운로드 완료: ") + target);
    ask_.information(QStringLiteral("프로그램 다운로드 완료"),
                     QStringLiteral("최신 버전 %1 압축파일을 저장했습니다.\n\n%2").arg(info.latest_version, target));
}

void UpdateCommands::submit_feedback(const QString& kind)
{
    // Any kind other than "feature" is treated as a bug report.
    const QString title =
        kind == QLatin1String("feature") ? QStringLiteral("기능 요청하기") : QStringLiteral("버그 신고하기");
    if (context_.update_server_base.isEmpty()) {
        ask_.critical(title + QStringLiteral(" 실패"),
                      QStringLiteral("업데이트 서버가 설정되지 않은 빌드라서 보낼 곳이 없습니다."));
        return;
    }
    const UpdateUi full = with_defaults(ui, context_);
    const std::optional<QString> text = full.ask_feedback(workspace_.dialog_parent(), title);
    // Blank or whitespace-only text sends nothing, and the text is trimmed before it is posted.
    if (!text || text->trimmed().isEmpty())
        return;
    try {
        const QByteArray body =
            http_post_form(feedback_url(context_.update_server_base),
                           feedback_body(UPDATE_PRODUCT, kind, APP_VERSION, text->trimmed()), kFeedbackTimeoutMs);
        // The server can refuse the form in its reply even when the request itself succeeds; an
        // empty string from form_failure means it was accepted.
        const QString failure = form_failure(body, QStringLiteral("전송 실패"));
        if (!failure.isEmpty())
            throw UserError(failure);
    } catch (const UserError& error) {
        ask_.critical(title + QStringLiteral(" 실패"), error.message());
        return;
    }
    ask_.information(title, QStringLiteral("업데이트 서버로 전송했습니다."));
}

} // namespace velmor
