/*
 * Builds and writes the script that installs a downloaded update once the running program has
 * ended. make_install_plan fixes the paths. powershell_update_script or posix_update_script turn a
 * plan into a header of quoted variable assignments followed by a fixed body. write_install_script
 * checks the payload and saves the result atomically. Each body waits for the old process, copies
 * the payload over the program folder with one retry, and restarts the executable with the saved
 * arguments. It then logs success or failure, removes the temporary root and deletes itself.
 * _cleanup_stale_update_scripts removes scripts left behind for more than a day.
 */
#include "core/update/installer_script.h"

#include "core/app/user_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmor {
namespace {

QString base_name(const QString& path)
{
    // The cut falls after whichever of '/' and '\' comes last, so mixed separators work. For
    // example, "C:\app/run.exe" gives "run.exe". With neither separator the index is -1 and the
    // whole path is returned.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString join(const QString& folder, const QString& name, UpdateScriptKind kind)
{
    // The separator follows the script kind, not the host. For example, "C:\Temp" and "x.log" give
    // "C:\Temp\x.log", and a folder already ending in the separator gets no second one.
    const QChar separator = kind == UpdateScriptKind::PowerShell ? QLatin1Char('\\') : QLatin1Char('/');
    return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

// Dates as yyyy-MM-dd HH:mm:ss; errors stop the script and land in the catch.
const char* const kPowerShellBody = R"PS(
$ErrorActionPreference = 'Stop'

function Get-Stamp { (Get-Date).ToString('yyyy-MM-dd HH:mm:ss') }
function Write-UpdateLog([string]$Line) { Add-Content -LiteralPath $UpdateLog -Value $Line -Encoding UTF8 }
function Invoke-Copy([int]$Retries) {
    & robocopy.exe $Payload $Destination /E "/R:$Retries" /W:1 /COPY:DAT /DCOPY:DAT /NP "/LOG+:$CopyLog" | Out-Null
    return $LASTEXITCODE
}

try {
    Wait-Process -Id $WaitPid -ErrorAction SilentlyContinue
    Start-Sleep -Milliseconds 1500
    Add-Content -LiteralPath $CopyLog -Value ("`r`n========== " + (Get-Stamp) + " update start ==========") -Encoding UTF8
    $Code = Invoke-Copy 5
    if ($Code -gt 7) {
        Write-UpdateLog ("[RETRY] " + (Get-Stamp) + " destination=" + $Destination + " robocopy=" + $Code)
        Start-Sleep -Seconds 2
        $Code = Invoke-Copy 10
    }
    if ($Code -gt 7) { throw ("robocopy failed. exit code=" + $Code + ", detail=" + $CopyLog) }
    if (-not (Test-Path -LiteralPath $ExePath -PathType Leaf)) { throw ("updated executable not found: " + $ExePath) }
    $Start = @{ FilePath = $ExePath; WorkingDirectory = $Destination; PassThru = $true }
    if ($RestartArgs.Count -gt 0) { $Start.ArgumentList = $RestartArgs }
    $Process = Start-Process @Start
    Start-Sleep -Milliseconds 500
    if ($Process.HasExited -and $Process.ExitCode -ne 0) {
        throw ("updated program exited immediately. exit code=" + $Process.ExitCode)
    }
    Write-UpdateLog ("[SUCCESS] " + (Get-Stamp) + " destination=" + $Destination + " robocopy=" + $Code + " restart_pid=" + $Process.Id)
} catch {
    try { Write-UpdateLog ("[FAILED] " + (Get-Stamp) + " destination=" + $Destination + " error=" + $_.Exception.Message) } catch {}
} finally {
    if (Test-Path -LiteralPath $TempRoot) { Remove-Item -LiteralPath $TempRoot -Recurse -Force -ErrorAction SilentlyContinue }
    try {
        Start-Process -FilePath 'cmd.exe' -WindowStyle Hidden -ArgumentList @('/c', ('ping 127.0.0.1 -n 2 > nul & del /f /q "' + $ScriptPath + '"'))
    } catch {}
}
)PS";

// The same steps for sh. Before copying, every file the copy would replace is
// kept in the temporary root, so a copy that fails even on the retry is undone
// and the old program stays runnable.
const char* const kShellBody = R"SH(
backup="$temp_root/backup"

stamp() { date '+%Y-%m-%d %H:%M:%S'; }
log_line() { printf '%s\n' "$1" >>"$update_log"; }
# kill -0 also answers for a zombie that nobody has reaped yet.
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    if [ -r "/proc/$1/stat" ]; then
        state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
        [ "$state" != Z ] || return 1
    fi
    return 0
}
back_up() {
    (cd "$payload" && find . ! -type d) | while IFS= read -r rel; do
        if [ -f "$destination/$rel" ] || [ -L "$destination/$rel" ]; then
            mkdir -p "$backup/$(dirname "$rel")" && cp -P -p "$destination/$rel" "$backup/$rel" || exit 1
        fi
    done
}
copy_payload() { cp -R -p -f "$payload/." "$destination/" >>"$copy_log" 2>&1; }
finish() {
    if [ -d "$temp_root" ]; then rm -rf "$temp_root" 2>/dev/null; fi
    rm -f "$script_path" 2>/dev/null
    exit "$1"
}
fail() {
    { printf '[FAILED] %s destination=%s error=%s\n' "$(stamp)" "$destination" "$1" >>"$update_log"; } 2>/dev/null
    if [ -d "$backup" ]; then cp -R -p -f "$backup/." "$destination/" >>"$copy_log" 2>&1; fi
    finish 1
}

while alive "$wait_pid"; do sleep 0.2; done
sleep 1.5
printf '\n========== %s update start ==========\n' "$(stamp)" >>"$copy_log"
back_up || fail "backup failed. detail=$copy_log"
copy_payload
code=$?
if [ "$code" -ne 0 ]; then
    log_line "[RETRY] $(stamp) destination=$destination copy=$code"
    sleep 2
    copy_payload
    code=$?
fi
[ "$code" -eq 0 ] || fail "copy failed. exit code=$code, detail=$copy_log"
[ -f "$exe_path" ] || fail "updated executable not found: $exe_path"
cd "$destination" || fail "cannot enter the program folder: $destination"
"$exe_path" "$@" </dev/null >/dev/null 2>&1 &
new_pid=$!
sleep 0.5
if ! alive "$new_pid"; then
    wait "$new_pid"
    exit_code=$?
    [ "$exit_code" -eq 0 ] || fail "updated program exited immediately. exit code=$exit_code"
fi
log_line "[SUCCESS] $(stamp) destination=$destination copy=$code restart_pid=$new_pid"
finish 0
)SH";

} // namespace

QString _ps_single_quote(const QString& value)
{
    QString quoted = QStringLiteral("'");
    for (const QChar c : value) {
        quoted += c;
        // Doubling is how a single-quoted PowerShell literal escapes its closing quote, so it's
        // becomes 'it''s'. No other character is special inside such a literal.
        if (c == QLatin1Char('\'') || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B))
            quoted += c;
    }
    return quoted + QLatin1Char('\'');
}

QString _sh_single_quote(const QString& value)
{
    QString quoted = value;
    // Each quote closes the word, adds an escaped quote and reopens the word, so it's becomes
    // 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QByteArray powershell_update_script(const UpdateInstallPlan& plan)
{
    // Every plan value enters the header as a quoted literal, so paths with spaces or quotes reach
    // the body as data. The restart arguments form an array, which is @() when there are none.
    QStringList quoted_args;
    for (const QString& arg : plan.restart_args)
        quoted_args.append(_ps_single_quote(arg));
    QString text;
    text += QStringLiteral("# velmor Deruvuziv update installer\n");
    // The process id is an integer, so it is written unquoted.
    text += QStringLiteral("$WaitPid = %1\n").arg(plan.process_id);
    text += QStringLiteral("$Payload = ") + _ps_single_quote(plan.payload_dir) + QLatin1Char('\n');
    text += QStringLiteral("$Destination = ") + _ps_single_quote(plan.program_dir) + QLatin1Char('\n');
    text += QStringLiteral("$TempRoot = ") + _ps_single_quote(plan.temp_root) + QLatin1Char('\n');
    text += QStringLiteral("$UpdateLog = ") + _ps_single_quote(plan.update_log) + QLatin1Char('\n');
    text += QStringLiteral("$CopyLog = ") + _ps_single_quote(plan.copy_log) + QLatin1Char('\n');
    text += QStringLiteral("$ExePath = ") + _ps_single_quote(plan.executable) + QLatin1Char('\n');
    text += QStringLiteral("$RestartArgs = @(") + quoted_args.join(QStringLiteral(", ")) + QStringLiteral(")\n");
    text += QStringLiteral("$ScriptPath = ") + _ps_single_quote(plan.script_path) + QLatin1Char('\n');
    // The body reads only the variables assigned above. robocopy exit codes above 7 count as
    // failure, and a failed copy is retried once with 10 retries per file instead of 5. The script
    // file is deleted by a hidden cmd after a short ping delay, which lets this script end first.
    text += QString::fromUtf8(kPowerShellBody);
    // The UTF-8 byte-order mark makes Windows PowerShell read non-ASCII paths as UTF-8 rather than
    // in the system code page.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray posix_update_script(const UpdateInstallPlan& plan)
{
    QString text;
    text += QStringLiteral("#!/bin/sh\n# velmor Deruvuziv update installer\n");
    text += QStringLiteral("wait_pid=%1\n").arg(plan.process_id);
    text += QStringLiteral("payload=") + _sh_single_quote(plan.payload_dir) + QLatin1Char('\n');
    text += QStringLiteral("destination=") + _sh_single_quote(plan.program_dir) + QLatin1Char('\n');
    text += QStringLiteral("temp_root=") + _sh_single_quote(plan.temp_root) + QLatin1Char('\n');
    text += QStringLiteral("update_log=") + _sh_single_quote(plan.update_log) + QLatin1Char('\n');
    text += QStringLiteral("copy_log=") + _sh_single_quote(plan.copy_log) + QLatin1Char('\n');
    text += QStringLiteral("exe_path=") + _sh_single_quote(plan.executable) + QLatin1Char('\n');
    text += QStringLiteral("script_path=") + _sh_single_quote(plan.script_path) + QLatin1Char('\n');
    QStringList quoted_args;
    for (const QString& arg : plan.restart_args)
        quoted_args.append(_sh_single_quote(arg));
    // set -- replaces the script's positional parameters with the restart arguments, which the
    // body passes on as "$@" when it starts the executable. With no arguments it simply clears
    // them.
    text += QStringLiteral("set --");
    for (const QString& arg : quoted_args)
        text += QLatin1Char(' ') + arg;
    text += QLatin1Char('\n');
    // The body saves every file the payload would overwrite under temp_root/backup and restores
    // them in fail(). alive() also reads the process state from /proc, when present, so a zombie
    // counts as ended.
    text += QString::fromUtf8(kShellBody);
    return text.toUtf8();
}

UpdateInstallPlan make_install_plan(UpdateScriptKind kind, const QString& temp_dir, qint64 process_id,
                                    const QString& payload_dir, const QString& temp_root, const QString& program_dir,
                                    const QString& executable)
{
    const bool powershell = kind == UpdateScriptKind::PowerShell;
    UpdateInstallPlan plan;
    plan.process_id = process_id;
    plan.payload_dir = payload_dir;
    plan.program_dir = program_dir;
    plan.temp_root = temp_root;
    // The two log names are fixed per kind, so successive updates append to the same logs in
    // temp_dir.
    plan.update_log = join(temp_dir, QStringLiteral("velmor_deruvuziv_update.log"), kind);
    plan.copy_log =
        join(temp_dir,
             powershell ? QStringLiteral("velmor_deruvuziv_robocopy.log") : QStringLiteral("velmor_deruvuziv_copy.log"),
             kind);
    plan.executable = executable;
    // The name carries the process id. For example, id 4321 with PosixShell gives a name ending in
    // _update_4321.sh, which the cleanup patterns match.
    plan.script_path = join(
        temp_dir, QStringLiteral("velmor_deruvuziv_update_%1.%2").arg(process_id).arg(powershell ? "ps1" : "sh"), kind);
    return plan;
}

void write_install_script(UpdateScriptKind kind, const UpdateInstallPlan& plan)
{
    // The plan may hold backslash paths, so they are converted to keep the '/' joins below
    // consistent.
    const QString payload = QDir::fromNativeSeparators(plan.payload_dir);
    // The data folder is removed from the payload first, so the copy step never carries one over
    // the installed program folder.
    QDir(payload + QStringLiteral("/data")).removeRecursively();
    // Only the executable's file name is checked, and only at the payload's top level.
    if (!QFileInfo(payload + QLatin1Char('/') + base_name(plan.executable)).isFile())
        throw UserError(QStringLiteral("업데이트 패키지에 실행 파일이 없습니다: ") + base_name(plan.executable));
    const QByteArray text =
        kind == UpdateScriptKind::PowerShell ? powershell_update_script(plan) : posix_update_script(plan);
    // QSaveFile writes a temporary file and renames it on commit(), so a failed write leaves
    // nothing at script_path.
    QSaveFile file(QDir::fromNativeSeparators(plan.script_path));
    // A short write counts as a failure, just as a failed open or commit does.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw UserError(
            QStringLiteral("업데이트 스크립트를 쓸 수 없습니다: %1 (%2)").arg(plan.script_path, file.errorString()));
}

void _cleanup_stale_update_scripts(const QString& temp_dir, const QDateTime& now)
{
    const QDir dir(temp_dir);
    const QStringList patterns{QStringLiteral("velmor_deruvuziv_update_*.cmd"),
                               QStringLiteral("velmor_deruvuziv_update_*.ps1"),
                               QStringLiteral("velmor_deruvuziv_update_*.sh")};
    // The Hidden and System flags let files with those attributes be found as well.
    const QFileInfoList scripts = dir.entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& script : scripts) {
        const QDateTime modified = script.lastModified();
        // secsTo is positive for files changed before now, so a file changed 25 hours ago (90000
        // s) is removed. A file with an invalid time is kept, and a failed remove is ignored.
        if (modified.isValid() && modified.secsTo(now) > 86400)
            QFile::remove(script.absoluteFilePath());
    }
}

} // namespace velmor
