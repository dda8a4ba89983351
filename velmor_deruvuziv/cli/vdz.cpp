// vdz: the file manager's copy engine on the command line.

#include "cli/sftp_places.h"
#include "core/app/app_paths.h"
#include "core/app/format.h"
#include "core/app/json_io.h"
#include "core/app/user_error.h"
#include "core/app/app_paths.h"
#include "core/backends/local_backend.h"
#include "core/backends/sftp_backend.h"
#include "core/operations/job_file.h"
#include "core/remote/saved_sftp.h"
#include "core/backends/zip_backend.h"
#include "core/operations/search.h"
#include "core/operations/zip_operations.h"
#include "core/operations/transfer_engine.h"
#include "core/remote/sftp_server.h"
#include "core/app/app_paths.h"
#include "core/selection/selection_rules.h"
#include "core/app/app_constants.h"
#include "core/update/update_client.h"
#include "platform/terminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using namespace velmor;

namespace {

// Set from the SIGINT handler (and SIGTERM while serving). TerminalProgress::cancel_requested and
// the serve loop poll it. It is atomic so the handler's store is seen by the code that polls it.
std::atomic<bool> interrupted{false};

// Only stores the flag and does nothing else, so a running engine stops at its next cancellation
// check instead of the process ending in the middle of a file.
void on_interrupt(int)
{
    interrupted = true;
}

// Writes UTF-8 to standard error and flushes at once, so progress lines and prompts that do not
// end in a newline show up immediately.
void print_err(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// main prints this to stdout for -h or --help and exits 0. With no arguments at all it prints it
// to stderr and exits 1.
const char* const kHelp =
    "사용법: vdz cp [--move] [--verify] [--on-conflict=ask|overwrite|skip|cancel] [--rules RULES.json] SOURCE... DEST\n"
    "\n"
    "SOURCE들을 DEST 폴더 안으로 복사합니다(--move: 이동). 파일 관리자와 같은 복사 엔진을 씁니다.\n"
    "SOURCE와 DEST는 로컬 경로나 sftp://사용자@호스트[:포트]/경로 입니다(원본들은 모두 한 곳에 있어야 합니다).\n"
    "\n"
    "  --move                 복사 대신 이동합니다. 같은 디스크에서는 이름 바꾸기로 처리합니다.\n"
    "  --verify               파일마다 복사한 뒤 원본과 복사본을 다시 읽어 비교합니다. 다르면 그 파일을 알리고\n"
    "                         멈추며, 대상 이름의 기존 파일은 그대로 둡니다.\n"
    "  --on-conflict=MODE     대상에 같은 이름의 파일이 있을 때: ask(물어보기), overwrite(덮어쓰기),\n"
    "                         skip(건너뛰기), cancel(취소). 표준 입력이 터미널이면 ask, 아니면 cancel이 기본입니다.\n"
    "  --rules RULES.json     체크 규칙 파일({\"경로\": true/false, ...}). 이때는 SOURCE 없이 DEST만 주며,\n"
    "                         규칙의 선택된 최상위 항목들이 원본이 됩니다.\n"
    "  --accept-new-host-key  처음 보는 SFTP 서버의 호스트 키를 묻지 않고 기억합니다(스크립트용).\n"
    "                         기억된 키와 다른 키는 이 옵션이 있어도 거부합니다.\n"
    "  --known-hosts=FILE     기억된 호스트 키 파일(기본: 프로그램 옆 data/sftp_known_hosts.json, 창과 같은 파일).\n"
    "  -h, --help             이 도움말을 보여 줍니다.\n"
    "\n"
    "  SFTP 비밀번호는 VDZ_SFTP_PASSWORD 환경 변수에서 읽고, 없으면 터미널에서 (화면에 보이지 않게) 묻습니다.\n"
    "\n"
    "       vdz zip [--rules RULES.json] SOURCE... OUT.zip   SOURCE들을 새 ZIP으로 압축합니다.\n"
    "       vdz unzip ARCHIVE.zip DEST                    안전한 경로만 DEST 안으로 풉니다.\n"
    "       vdz zip-add ARCHIVE.zip FILE MEMBER [--overwrite]  파일 하나를 ZIP 안에 그 자리에서 추가합니다.\n"
    "       vdz zip-rm ARCHIVE.zip MEMBER_OR_FOLDER       항목이나 폴더를 ZIP 목록에서 뺍니다.\n"
    "       vdz ls ARCHIVE.zip[:/안쪽/경로]                종류, 크기, 시각, 이름을 한 줄씩 보여 줍니다.\n"
    "       vdz ls [--accept-new-host-key] [--known-hosts=FILE] sftp://사용자@호스트[:포트]/경로\n"
    "                                                     SFTP 서버의 폴더를 같은 모양으로 보여 줍니다.\n"
    "       vdz job run JOB.json [--yes] [--on-conflict=MODE] [--data DIR]\n"
    "                                                     저장 작업을 창 없이 실행합니다(--yes: 묻지 않음).\n"
    "       vdz job show JOB.json [--data DIR]            무엇을 어디로 복사/이동할지 보여 주기만 합니다.\n"
    "                                                     DIR: 접속 정보가 있는 data 폴더(기본: 프로그램 옆 data).\n"
    "                                                     SFTP 비밀번호가 저장소에 없으면 VDZ_SFTP_PASSWORD를 씁니다.\n"
    "       vdz serve ROOT [--port N] [--user U] [--host-key FILE]\n"
    "                                                   ROOT 폴더를 SFTP로 공유합니다(기본 포트 2222, 사용자 velmor).\n"
    "                                                   비밀번호는 VDZ_SFTP_PASSWORD 또는 터미널 입력. Ctrl+C로 끝냅니다.\n"
    "       vdz update --check [--server URL]             설치된 버전과 업데이트 서버가 제공하는 버전을 보여 줍니다.\n"
    "                                                     종료 코드: 0 최신, 10 업데이트 있음, 1 확인 실패.\n"
    "       vdz search [--rules RULES.json] ROOT QUERY    ROOT 안(규칙이 있으면 체크된 범위)에서 이름에 QUERY가\n"
    "                                                     든 파일과 폴더를 한 줄에 하나씩 보여 줍니다. 공백은\n"
    "                                                     무시하고 대소문자를 가리지 않습니다.\n"
    "\n"
    "끝나면 \"{파일 수} files · {크기}\"를 출력합니다. 종료 코드: 0 성공, 1 실패, 130 취소(Ctrl+C).\n";

// A progress bar on standard error, redrawn at most ten times a second.
class TerminalProgress final : public TransferProgress {
public:
    // draw is false when stderr is not a terminal; then nothing is ever drawn, shown_ stays false
    // and finish prints nothing. The timer starts here, so even the first update is held back for
    // 100 ms unless it is the final one.
    explicit TerminalProgress(bool draw) : draw_(draw) { timer_.start(); }

    // Redraws at most once per 100 ms, except when done has reached total, so the final 100% state
    // is always shown. Example: done 512 of total 1024 gives percent 50, so filled is 50*30/100 =
    // 15, and the bar is 15 '#' then 15 '.'. A total of zero shows 0% rather than dividing by
    // zero.
    void set_total(qint64 done, qint64 total, qint64 files_done, qint64 files_total) override
    {
        if (!draw_ || (timer_.elapsed() < 100 && done < total))
            return;
        // Starts the next 100 ms window from this redraw.
        timer_.restart();
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        const int filled = percent * 30 / 100;
        // The leading carriage return draws over the same terminal line instead of adding a new
        // one each time.
        print_err(QStringLiteral("\r[%1%2] %3%  %4 / %5  %6/%7 파일 ")
                      .arg(QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char('.')))
                      .arg(percent, 3)
                      .arg(human_size(done), human_size(total))
                      .arg(files_done)
                      .arg(files_total));
        // Remembered so finish knows a line was left open without a newline.
        shown_ = true;
    }
    // Cancellation comes only from the signal flag; main turns an OperationCancelled that reaches
    // it into exit code 130.
    bool cancel_requested() const override { return interrupted.load(); }
    void finish() override
    {
        // Closes the open progress line so the summary printed afterwards starts on its own line.
        if (shown_)
            print_err(QStringLiteral("\n"));
    }

private:
    bool draw_;
    bool shown_ = false;
    QElapsedTimer timer_;
};

// The --on-conflict spelling of an answer given once for every conflict.
ConflictChoice conflict_choice(const QString& flag)
{
    // Every spelling other than overwrite or skip maps to Cancel; callers handle "ask" before
    // calling this.
    if (flag == QLatin1String("overwrite"))
        return ConflictChoice::Overwrite;
    if (flag == QLatin1String("skip"))
        return ConflictChoice::Skip;
    return ConflictChoice::Cancel;
}

// Resolver for --on-conflict=ask. Lowercase o and s answer for this file only (the false flag),
// while uppercase O and S answer for every later conflict too (true). Any other reply prints the
// question again.
ConflictAnswer ask_on_terminal(const QString& source, const QString& destination)
{
    for (;;) {
        print_err(QStringLiteral("\n대상에 같은 이름의 파일이 있습니다.\n원본: %1\n대상: %2\n"
                                 "[o] 덮어쓰기  [s] 건너뛰기  [O] 모두 덮어쓰기  [S] 모두 건너뛰기  [c] 취소 > ")
                      .arg(source, destination));
        std::string line;
        // At end of input no answer can ever arrive, so the run is cancelled rather than asking
        // forever.
        if (!std::getline(std::cin, line))
            return {ConflictChoice::Cancel, false};
        if (line == "o")
            return {ConflictChoice::Overwrite, false};
        if (line == "s")
            return {ConflictChoice::Skip, false};
        if (line == "O")
            return {ConflictChoice::Overwrite, true};
        if (line == "S")
            return {ConflictChoice::Skip, true};
        if (line == "c")
            return {ConflictChoice::Cancel, false};
    }
}

// Builds the selection for zip, either from a rules JSON file or from the given sources, and never
// from both together. Every source must exist on the local disk; the first one that is missing
// stops the run before anything is written.
SelectionRules rules_from(const std::shared_ptr<LocalBackend>& backend, const QString& rules_file,
                          const QStringList& sources)
{
    SelectionRules rules(backend);
    if (!rules_file.isEmpty()) {
        if (!sources.isEmpty())
            throw UserError(QStringLiteral("--rules 와 원본 경로를 함께 줄 수 없습니다."));
        // The default is an empty Json, and anything other than a JSON object is refused with the
        // file's name.
        const Json map = load_json(rules_file, Json());
        if (!map.is_object())
            throw UserError(QStringLiteral("규칙 파일을 읽을 수 없습니다: ") + rules_file);
        return SelectionRules::from_json(backend, map);
    }
    if (sources.isEmpty())
        throw UserError(QStringLiteral("원본을 주세요. vdz --help 를 보세요."));
    for (const QString& source : sources) {
        if (!backend->exists(source))
            throw UserError(QStringLiteral("원본이 없습니다: ") + source);
        // Each source is checked on its own; the engine later works from rules.selected_roots().
        rules.set(source, true);
    }
    return rules;
}

// Things never opened because they are not regular files (a FIFO would block,
// a device never end), named after the summary.
void print_skipped(const QStringList& paths)
{
    // Goes to stdout after the summary line, so a script reading the output sees the skipped names
    // together with the totals.
    for (const QString& path : paths)
        std::printf("%s\n", (QStringLiteral("일반 파일이 아니어서 건너뛰었습니다 (FIFO, 소켓, 장치 파일): ") + path).toUtf8().constData());
}

// --rules and its value are taken out first, so the last remaining argument is always the output
// archive. Example: "a --rules r.json out.zip" leaves [a, out.zip], and rules_from then refuses it
// because a source was given together with --rules.
int run_zip(QStringList args)
{
    QString rules_file;
    // indexOf finds only the first --rules; a second one stays in args and is treated as a source
    // path.
    const qsizetype at = args.indexOf(QStringLiteral("--rules"));
    if (at >= 0) {
        if (at + 1 >= args.size())
            throw UserError(QStringLiteral("--rules 다음에 규칙 파일을 주세요."));
        rules_file = args.at(at + 1);
        // remove(at, 2) drops the flag and its value together.
        args.remove(at, 2);
    }
    if (args.isEmpty())
        throw UserError(QStringLiteral("만들 ZIP 파일을 주세요. vdz --help 를 보세요."));
    auto backend = std::make_shared<LocalBackend>();
    // Taken before rules_from is called, so the output path is never counted as a source.
    const QString output = backend->normalize(args.takeLast());
    const SelectionRules rules = rules_from(backend, rules_file, args);
    TerminalProgress progress(platform::stderr_is_terminal());
    CompressionEngine engine(backend, rules, rules.selected_roots(), output, &progress, nullptr);
    // run returns a file count and a byte count, printed in the same "N files · size" form as cp.
    const auto [files, bytes] = engine.run();
    std::printf("%s files · %s\n", qPrintable(group_thousands(files)), human_size(bytes).toUtf8().constData());
    print_skipped(engine.skipped());
    return 0;
}

// Exactly two arguments are allowed, the archive and the destination folder.
int run_unzip(const QStringList& args)
{
    if (args.size() != 2)
        throw UserError(QStringLiteral("사용법: vdz unzip ARCHIVE.zip DEST"));
    // Creates DEST with any missing parents before extracting into it.
    QDir().mkpath(args.at(1));
    // The paths returned by safe_extract_zip are listed with the same message that zip uses for
    // non-regular files.
    print_skipped(safe_extract_zip(args.at(0), args.at(1)));
    return 0;
}

int run_zip_add(QStringList args)
{
    // removeAll lets --overwrite appear anywhere, any number of times, and takes it out before the
    // three positional arguments are counted.
    const bool overwrite = args.removeAll(QStringLiteral("--overwrite")) > 0;
    if (args.size() != 3)
        throw UserError(QStringLiteral("사용법: vdz zip-add ARCHIVE.zip FILE MEMBER [--overwrite]"));
    LocalBackend local;
    ZipBackend zip(args.at(0));
    // Copies FILE from the local disk into the archive under the name MEMBER; overwrite decides
    // whether an existing member may be replaced.
    zip.add_file(local, args.at(1), args.at(2), overwrite);
    return 0;
}

int run_zip_rm(const QStringList& args)
{
    if (args.size() != 2)
        throw UserError(QStringLiteral("사용법: vdz zip-rm ARCHIVE.zip MEMBER_OR_FOLDER"));
    ZipBackend zip(args.at(0));
    // A folder member is removed together with everything under it; anything else is removed as a
    // single entry.
    if (zip.is_dir(args.at(1)))
        zip.remove_tree(args.at(1));
    else
        zip.remove_file(args.at(1));
    return 0;
}

// Takes the SFTP login options out of `args`.
cli::SftpLogin take_sftp_login(QStringList& args)
{
    cli::SftpLogin login;
    // The flag may appear anywhere and any number of times; all copies are removed.
    login.accept_new_host_key = args.removeAll(QStringLiteral("--accept-new-host-key")) > 0;
    // Walks backwards so removeAt(i) never shifts entries that have not been visited yet. With
    // several --known-hosts= options, the one nearest the front wins because it is assigned last.
    // Example: [--known-hosts=a, x, --known-hosts=b] sets b at i=2, then a at i=0.
    for (qsizetype i = args.size() - 1; i >= 0; --i) {
        if (!args.at(i).startsWith(QLatin1String("--known-hosts=")))
            continue;
        // 14 is the length of "--known-hosts=", so mid(14) is the text after the equals sign. A
        // bare "--known-hosts=" leaves the field empty and falls back to the default file.
        login.known_hosts_file = args.at(i).mid(14);
        args.removeAt(i);
    }
    if (login.known_hosts_file.isEmpty()) {
        // The window's own file, so a key accepted in one is known to the other.
        const AppPaths paths = AppPaths::for_program_dir(QCoreApplication::applicationDirPath(), QDir::homePath());
        // Makes sure app_dir exists before the default known-hosts path is handed on.
        QDir().mkpath(paths.app_dir);
        login.known_hosts_file = paths.data_file(QStringLiteral("sftp_known_hosts.json"));
    }
    return login;
}

// Prints one line per entry: "d" or "-", then the size right-aligned in 12 columns or "-" when it
// is negative, then the time in 16 columns or "-" when format_mtime returns empty, then the name.
void print_entries(const QList<Entry>& entries)
{
    for (const Entry& entry : entries) {
        const QString when = format_mtime(entry.mtime);
        std::printf("%s %12s %16s %s\n", entry.is_dir ? "d" : "-",
                    entry.size >= 0 ? qPrintable(QString::number(entry.size)) : "-",
                    when.isEmpty() ? "-" : qPrintable(when), entry.name.toUtf8().constData());
    }
}

int run_ls(QStringList args)
{
    // Login options are removed first so only the target is left for the count check; for a ZIP
    // target they are simply unused.
    const cli::SftpLogin login = take_sftp_login(args);
    if (args.size() != 1)
        throw UserError(QStringLiteral("사용법: vdz ls ARCHIVE.zip[:/안쪽/경로] 또는 vdz ls sftp://사용자@호스트/경로"));
    if (const auto place = cli::parse_sftp_place(args.first())) {
        cli::SftpConnections connections(login);
        print_entries(connections.connect(*place)->list_entries(place->path));
        return 0;
    }
    QString archive = args.first();
    QString inner = QStringLiteral("/");
    // Splits at the last ":/". Example: "a.zip:/docs/img" gives colon 5, so the archive is "a.zip"
    // and the inner path is "/docs/img". With no ":/" at all, the whole argument is the archive
    // and its root is listed.
    const qsizetype colon = archive.lastIndexOf(QStringLiteral(":/"));
    if (colon > 0) {
        // mid(colon + 1) keeps the slash, so the inner path stays absolute.
        inner = archive.mid(colon + 1);
        archive = archive.left(colon);
    }
    ZipBackend zip(archive);
    print_entries(zip.list_entries(inner));
    return 0;
}

// For administrators who script it: 0 when the installed version is current,
// 10 when the server offers a newer one.
int run_update(QStringList args)
{
    // The built-in server address; --server replaces it, which is the only choice when the build
    // has none.
    QString base = UPDATE_SERVER_BASE;
    const qsizetype at = args.indexOf(QStringLiteral("--server"));
    if (at >= 0) {
        if (at + 1 >= args.size())
            throw UserError(QStringLiteral("--server 다음에 업데이트 서버 주소를 주세요."));
        base = args.at(at + 1);
        args.remove(at, 2);
    }
    // Once --server and its value are removed, exactly one argument must remain, and it must be
    // --check.
    if (args != QStringList{QStringLiteral("--check")})
        throw UserError(QStringLiteral("사용법: vdz update --check [--server URL]"));
    if (base.isEmpty())
        throw UserError(QStringLiteral("업데이트 서버가 설정되지 않은 빌드입니다. --server 로 주소를 주세요."));
    const QByteArray body = http_get(check_url(base, UPDATE_PRODUCT, APP_VERSION), 10000, update_user_agent());
    const CheckResponse response = parse_check_response(body, APP_VERSION);
    // A failed or unreadable answer becomes a UserError, so main exits 1, as the help text
    // promises for a failed check.
    if (!response.ok)
        throw UserError(response.message.isEmpty() ? QStringLiteral("업데이트 서버 응답이 올바르지 않습니다.") : response.message);
    const bool offered = update_offered(response, APP_VERSION);
    std::printf("%s\n", (QStringLiteral("설치된 버전: ") + APP_VERSION).toUtf8().constData());
    std::printf("%s\n", (QStringLiteral("제공 버전: ") + response.latest_version).toUtf8().constData());
    std::printf("%s\n", offered ? "업데이트가 있습니다." : "최신 버전입니다.");
    // Exit codes for scripts: 10 when an update is offered, 0 when the installed version is
    // current.
    return offered ? 10 : 0;
}

// Where a command-line path lives: the local disk or one SFTP server.
struct Place {
    // The backend that reads or writes path: the shared local one, or the connection to the named
    // server.
    std::shared_ptr<Backend> backend;
    QString path;
    // The SFTP backend's display_name. run_cp compares it to make sure all sources share one
    // place, and puts it in front of remote paths in error messages.
    QString server;  // empty for local paths
};

Place place_of(const QString& argument, cli::SftpConnections& connections,
               const std::shared_ptr<LocalBackend>& local)
{
    if (const auto sftp = cli::parse_sftp_place(argument)) {
        auto backend = connections.connect(*sftp);
        // Remote paths are normalized by the remote backend; local paths are passed on exactly as
        // typed.
        return {backend, backend->normalize(sftp->path), backend->display_name()};
    }
    return {local, argument, QString()};
}

int run_cp(QStringList args)
{
    // Login options are removed before the loop, so its unknown-option branch never sees them.
    const cli::SftpLogin login = take_sftp_login(args);
    bool move = false;
    bool verify = false;
    // The default is ask only when someone can answer on stdin; otherwise it is cancel, so an
    // unattended run never waits for input.
    QString on_conflict = platform::stdin_is_terminal() ? QStringLiteral("ask") : QStringLiteral("cancel");
    QString rules_file;
    QStringList paths;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--move")) {
            move = true;
        } else if (arg == QLatin1String("--verify")) {
            verify = true;
        } else if (arg.startsWith(QLatin1String("--on-conflict="))) {
            // 14 is the length of "--on-conflict=", so mid(14) is the mode name, which must be one
            // of the four listed values.
            on_conflict = arg.mid(14);
            if (!QStringList{"ask", "overwrite", "skip", "cancel"}.contains(on_conflict))
                throw UserError(QStringLiteral("--on-conflict 값이 올바르지 않습니다: ") + on_conflict);
        } else if (arg == QLatin1String("--rules")) {
            if (i + 1 >= args.size())
                throw UserError(QStringLiteral("--rules 다음에 규칙 파일을 주세요."));
            // The ++i consumes the value so it is not also taken as a path.
            rules_file = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--"))) {
            throw UserError(QStringLiteral("알 수 없는 옵션입니다: ") + arg);
        } else {
            paths.append(arg);
        }
    }
    if (paths.isEmpty())
        throw UserError(QStringLiteral("대상 폴더를 주세요. vdz --help 를 보세요."));
    auto local = std::make_shared<LocalBackend>();
    cli::SftpConnections connections(login);
    const Place destination = place_of(paths.takeLast(), connections, local);
    // Stays local when no source paths are given, which is the --rules case.
    std::shared_ptr<Backend> source = local;
    QString source_server;
    QStringList source_paths;
    for (const QString& argument : paths) {
        const Place place = place_of(argument, connections, local);
        // From the second source on, each one must share the first one's server; an empty server
        // means the local disk, so mixing local and SFTP sources, or two servers, is refused.
        if (!source_paths.isEmpty() && place.server != source_server)
            throw UserError(QStringLiteral("원본들은 모두 한 곳(로컬 디스크 또는 한 SFTP 서버)에 있어야 합니다: ")
                            + argument);
        source = place.backend;
        source_server = place.server;
        source_paths.append(place.path);
    }
    // Built against the sources' backend; replaced below by rules on the local disk when --rules
    // is given.
    SelectionRules rules(source);
    if (!rules_file.isEmpty()) {
        if (!source_paths.isEmpty())
            throw UserError(QStringLiteral("--rules 와 원본 경로를 함께 줄 수 없습니다."));
        const Json map = load_json(rules_file, Json());
        if (!map.is_object())
            throw UserError(QStringLiteral("규칙 파일을 읽을 수 없습니다: ") + rules_file);
        // The rules file is always read against the local disk, so with --rules the sources are
        // local.
        rules = SelectionRules::from_json(local, map);
    } else {
        if (source_paths.isEmpty())
            throw UserError(QStringLiteral("복사할 원본을 주세요. vdz --help 를 보세요."));
        for (const QString& path : source_paths) {
            // A missing path that contains U+FFFD is reported as an unreadable name instead of as
            // missing.
            if (!source->exists(path) && path.contains(QChar::ReplacementCharacter))
                throw UserError(QStringLiteral("이름을 읽을 수 없습니다: ") + path);
            if (!source->exists(path))
                throw UserError(QStringLiteral("원본이 없습니다: ") + (source_server.isEmpty() ? path : source_server + path));
            rules.set(path, true);
        }
    }

    ConflictResolver resolver;
    // Prompts on the terminal for each conflict until the user answers for all of them.
    if (on_conflict == QLatin1String("ask"))
        resolver = ask_on_terminal;
    else
        resolver = [choice = conflict_choice(on_conflict)](const QString&, const QString&) {
            return ConflictAnswer{choice, true};
        };
    TerminalProgress progress(platform::stderr_is_terminal());
    TransferEngine engine(source, destination.backend, rules,
                          move ? TransferOperation::Move : TransferOperation::Copy, destination.path, resolver,
                          &progress, nullptr);
    // Each file is read back and compared after copying, as --verify describes in the help text.
    engine.set_verify(verify);
    const auto [files, bytes] = engine.run();
    std::printf("%s files · %s\n", qPrintable(group_thousands(files)), human_size(bytes).toUtf8().constData());
    // After the summary, each skipped item is printed as "reason: path".
    for (const SkippedItem& item : engine.skipped())
        std::printf("%s: %s\n", item.reason.toUtf8().constData(), item.path.toUtf8().constData());
    return 0;
}

// ---- saved jobs -------------------------------------------------------------

struct JobOptions {
    // Path of the saved job file; exactly one is required.
    QString file;
    // --yes skips the confirmation question.
    bool yes = false;
    QString on_conflict;
    // Folder holding sftp_profiles.json and sftp_known_hosts.json for the job's SFTP backends.
    QString data_dir;
};

// With running false (job show), --yes and --on-conflict are not recognised and fall into the
// unknown-argument error. A second positional argument is refused as well.
JobOptions job_options(const QStringList& args, bool running)
{
    JobOptions options;
    options.on_conflict = platform::stdin_is_terminal() ? QStringLiteral("ask") : QStringLiteral("cancel");
    // Defaults to the data folder next to the executable.
    options.data_dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (running && arg == QLatin1String("--yes")) {
            options.yes = true;
        } else if (running && arg.startsWith(QLatin1String("--on-conflict="))) {
            options.on_conflict = arg.mid(14);
            if (!QStringList{"ask", "overwrite", "skip", "cancel"}.contains(options.on_conflict))
                throw UserError(QStringLiteral("--on-conflict 값이 올바르지 않습니다: ") + options.on_conflict);
        } else if (arg == QLatin1String("--data")) {
            if (i + 1 >= args.size())
                throw UserError(QStringLiteral("--data 다음에 data 폴더를 주세요."));
            options.data_dir = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--")) || !options.file.isEmpty()) {
            throw UserError(QStringLiteral("알 수 없는 인자입니다: ") + arg);
        } else {
            options.file = arg;
        }
    }
    if (options.file.isEmpty())
        throw UserError(QStringLiteral("작업 파일을 주세요. vdz --help 를 보세요."));
    return options;
}

// Only "y", "Y" or "yes" count as yes; an empty line, any other text or end of input means no.
bool ask_yes_on_terminal(const QString& question)
{
    print_err(question + QStringLiteral(" [y/N] > "));
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    return line == "y" || line == "Y" || line == "yes";
}

// Saved servers of the file manager's data folder; the password comes from the
// profile or, for scheduled runs on machines without a credential store, from
// VDZ_SFTP_PASSWORD. An unknown host key is asked about only on a terminal:
// a job run from a scheduler never trusts a key nobody has seen.
SavedSftpConnector sftp_connector(const QString& data_dir)
{
    // Returns nullptr when sftp_profiles.json in the data folder holds no profile with that id.
    return [data_dir](const QString& id) -> std::shared_ptr<Backend> {
        const auto profile = find_sftp_profile(QDir(data_dir).filePath(QStringLiteral("sftp_profiles.json")), id);
        if (!profile)
            return nullptr;
        // The saved password comes first; VDZ_SFTP_PASSWORD is used only when none is stored.
        QString password = saved_sftp_password_outside_window(
            QDir(data_dir).filePath(QStringLiteral("sftp_profiles.json")), id);
        if (password.isEmpty())
            password = qEnvironmentVariable("VDZ_SFTP_PASSWORD");
        // Host keys come from the job's data folder, not from the file that take_sftp_login would
        // choose.
        const SftpKnownHosts known(QDir(data_dir).filePath(QStringLiteral("sftp_known_hosts.json")));
        const HostKeyConfirm confirm = [](const QString& host, int port, const QString& type, const QString& print) {
            // Without a terminal an unknown key is refused without asking, so a scheduled run
            // neither hangs nor accepts it.
            if (!platform::stdin_is_terminal())
                return false;
            return ask_yes_on_terminal(QStringLiteral("처음 보는 서버 키입니다: %1:%2\n%3 %4\n이 키를 믿고 기억할까요?")
                                           .arg(host)
                                           .arg(port)
                                           .arg(type, print));
        };
        return connect_sftp_profile(*profile, password, known, confirm);
    };
}

// Short text for job show: "local", ZIP with its archive path, and every other kind as SFTP with
// its profile id.
QString descriptor_text(const Json& descriptor)
{
    const QString kind = json_string(descriptor, "kind");
    if (kind == QLatin1String("local"))
        return QStringLiteral("로컬");
    if (kind == QLatin1String("zip"))
        return QStringLiteral("ZIP ") + json_string(descriptor, "archive_path");
    return QStringLiteral("SFTP ") + sftp_profile_id_of(descriptor);
}

int run_job_show(const QStringList& args)
{
    const JobOptions options = job_options(args, false);
    const RepeatJob job = read_job_file(options.file);
    QStringList lines{QStringLiteral("작업 파일: ") + job.file_name,
                      QStringLiteral("작업: ") + operation_word(job.operation),
                      QStringLiteral("원본: ") + descriptor_text(job.source_backend) + QStringLiteral(" · ") +
                          job.source_current_path,
                      QStringLiteral("대상: ") + descriptor_text(job.destination_backend) + QStringLiteral(" · ") +
                          job.destination_path,
                      QStringLiteral("규칙:")};
    // A rule shows "+" only when its value is boolean true; false and any non-boolean value show
    // "-".
    for (const auto& item : job.source_rules.items())
        lines.append(QStringLiteral("  %1 %2").arg(item.value().is_boolean() && item.value().get<bool>()
                                                        ? QStringLiteral("+")
                                                        : QStringLiteral("-"),
                                                    QString::fromStdString(item.key())));
    // The roots are worked out over the saved paths alone: showing a job
    // never connects to anything.
    const auto paths = std::make_shared<LocalBackend>(
        json_string(job.source_backend, "kind") == QLatin1String("local") ? PathStyle::native() : PathStyle::posix());
    const QStringList roots = SelectionRules::from_json(paths, job.source_rules).selected_roots();
    lines.append(QStringLiteral("선택 루트: %1개").arg(roots.size()));
    for (const QString& root : roots)
        lines.append(QStringLiteral("  ") + root);
    std::printf("%s\n", lines.join(QLatin1Char('\n')).toUtf8().constData());
    return 0;
}

int run_job_run(const QStringList& args)
{
    const JobOptions options = job_options(args, true);
    const RepeatJob job = read_job_file(options.file);
    const SavedSftpConnector connect = sftp_connector(options.data_dir);
    // Opens the source first and then the destination through the same connector, so both see the
    // same profiles and known hosts.
    const std::shared_ptr<Backend> src = open_job_backend(job.source_backend, true, connect);
    const std::shared_ptr<Backend> dst = open_job_backend(job.destination_backend, false, connect);
    // The destination is checked before any source roots are looked up or the user is asked
    // anything.
    check_job_destination(*dst);
    const SelectionRules rules = SelectionRules::from_json(src, job.source_rules);
    const QStringList roots = rules.selected_roots();
    const QStringList missing = missing_roots(*src, roots);
    // Stops only when every root is missing; a job with no roots at all goes on. Example: 3 roots
    // with 3 missing stops here, while 3 roots with 1 missing prints a warning and continues.
    if (!roots.isEmpty() && missing.size() == roots.size())
        // Nothing is left to copy: stop before the destination is touched.
        throw UserError(missing_roots_text(missing) + QStringLiteral("\n\n원본이 모두 없어 작업을 실행하지 않았습니다."));
    if (!missing.isEmpty())
        print_err(missing_roots_text(missing) + QLatin1Char('\n'));
    // Without --yes the answer is always read from stdin, and a closed stdin counts as no.
    if (!options.yes) {
        print_err(job_confirmation_text(job, static_cast<int>(roots.size())) + QLatin1Char('\n'));
        // An empty question makes the prompt just " [y/N] > " under the confirmation text.
        if (!ask_yes_on_terminal(QString()))
            throw UserError(QStringLiteral("작업을 실행하지 않았습니다."));
    }
    ConflictResolver resolver;
    if (options.on_conflict == QLatin1String("ask"))
        resolver = ask_on_terminal;
    else
        resolver = [choice = conflict_choice(options.on_conflict)](const QString&, const QString&) {
            return ConflictAnswer{choice, true};
        };
    TerminalProgress progress(platform::stderr_is_terminal());
    // job.operation decides between copy and move; verification is not turned on for jobs.
    TransferEngine engine(src, dst, rules, job.operation, job.destination_path, resolver, &progress, nullptr);
    const auto [files, bytes] = engine.run();
    std::printf("%s files · %s\n", qPrintable(group_thousands(files)), human_size(bytes).toUtf8().constData());
    for (const SkippedItem& item : engine.skipped())
        std::printf("%s: %s\n", item.reason.toUtf8().constData(), item.path.toUtf8().constData());
    return 0;
}

int run_job(QStringList args)
{
    // The first argument is the subcommand; with none, the empty string falls through to the usage
    // error.
    const QString what = args.isEmpty() ? QString() : args.takeFirst();
    if (what == QLatin1String("run"))
        return run_job_run(args);
    if (what == QLatin1String("show"))
        return run_job_show(args);
    throw UserError(QStringLiteral("사용법: vdz job run|show JOB.json (vdz --help)"));
}

// Shares ROOT over SFTP like the window's server, until Ctrl+C (or SIGTERM).
int run_serve(QStringList args)
{
    int port = 2222;
    QString user = QStringLiteral("velmor");
    QString host_key;
    QString root;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        // Checked before the branches so that a value flag given last reports a clear error
        // instead of calling takeFirst on an empty list.
        const bool takes_value = arg == QLatin1String("--port") || arg == QLatin1String("--user")
                                 || arg == QLatin1String("--host-key");
        if (takes_value && args.isEmpty())
            throw UserError(arg + QStringLiteral(" 다음에 값이 필요합니다."));
        if (arg == QLatin1String("--port")) {
            bool ok = false;
            // Anything that is not a number, or lies outside 1 to 65535 (such as 0 or 70000), is
            // refused.
            port = args.takeFirst().toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                throw UserError(QStringLiteral("포트는 1에서 65535 사이의 숫자여야 합니다."));
        } else if (arg == QLatin1String("--user")) {
            user = args.takeFirst();
        } else if (arg == QLatin1String("--host-key")) {
            host_key = args.takeFirst();
        } else if (arg.startsWith(QLatin1String("--")) || !root.isEmpty()) {
            throw UserError(QStringLiteral("사용법: vdz serve ROOT [--port N] [--user U] [--host-key FILE]"));
        } else {
            root = arg;
        }
    }
    if (root.isEmpty())
        throw UserError(QStringLiteral("사용법: vdz serve ROOT [--port N] [--user U] [--host-key FILE]"));
    // Without --host-key, the key file sftp_server_host_key.pem in the program's data location is
    // used.
    if (host_key.isEmpty())
        host_key = AppPaths::for_program_dir(QCoreApplication::applicationDirPath(), QDir::homePath())
                       .data_file(QStringLiteral("sftp_server_host_key.pem"));
    QString password = qEnvironmentVariable("VDZ_SFTP_PASSWORD");
    if (password.isEmpty()) {
        std::string line;
        // Asks for the password without echo; if it cannot be read, there is no password and the
        // command fails.
        if (!platform::read_hidden_line(QStringLiteral("%1의 비밀번호: ").arg(user).toStdString(), &line))
            throw UserError(QStringLiteral("비밀번호를 VDZ_SFTP_PASSWORD로 주거나 터미널에서 입력하세요."));
        password = QString::fromStdString(line);
    }
    // SIGTERM sets the same flag that main's SIGINT handler sets, so both end the loop below and
    // reach server.stop().
    std::signal(SIGTERM, on_interrupt);
    SftpServerController server(host_key);
    // A direct connection, because no Qt event loop runs here (the main thread only sleeps), so a
    // queued call would never be delivered.
    QObject::connect(&server, &SftpServerController::statusChanged, &server,
                     [](const QString& text) { print_err(text + QLatin1Char('\n')); }, Qt::DirectConnection);
    server.start(root, port, user, password);
    // Polls every 100 ms; the loop ends on a signal or when the server stops by itself.
    while (!interrupted.load() && server.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    return 0;
}

// The pane's checked-range search on the command line: the same walk, the same matching.
int run_search(QStringList args)
{
    QString rules_file;
    const qsizetype at = args.indexOf(QStringLiteral("--rules"));
    if (at >= 0) {
        if (at + 1 >= args.size())
            throw UserError(QStringLiteral("--rules 다음에 규칙 파일을 주세요."));
        rules_file = args.at(at + 1);
        args.remove(at, 2);
    }
    if (args.size() != 2)
        throw UserError(QStringLiteral("사용법: vdz search [--rules RULES.json] ROOT QUERY"));
    const auto backend = std::make_shared<LocalBackend>();
    // ROOT is normalized before the existence check and before it is compared with rule paths.
    const QString root = backend->normalize(args.at(0));
    if (!backend->exists(root))
        throw UserError(QStringLiteral("경로가 없습니다: ") + args.at(0));
    // Per the help text, spaces are ignored and case does not matter, so a query made only of
    // spaces gives an empty key and is refused.
    const QString query_key = search_key(args.at(1));
    if (query_key.isEmpty())
        throw UserError(QStringLiteral("검색어를 주세요."));
    SelectionRules rules(backend);
    QStringList roots{root};
    if (!rules_file.isEmpty()) {
        const Json map = load_json(rules_file, Json());
        if (!map.is_object())
            throw UserError(QStringLiteral("규칙 파일을 읽을 수 없습니다: ") + rules_file);
        rules = SelectionRules::from_json(backend, map);
        // The checked range inside ROOT: all of it when ROOT itself is selected.
        if (!rules.effective(root)) {
            roots.clear();
            for (const QString& selected : rules.selected_roots())
                if (backend->is_ancestor(root, selected))
                    roots.append(selected);
        }
    }
    const QStringList matches = search_local_fast(roots, rules.rules(), query_key);
    // Output is gathered into chunks: once more than 65536 bytes are waiting they are written out
    // and the buffer is cleared; whatever remains is written after the loop.
    std::string out;
    for (const QString& path : matches) {
        // Paths are shown with the platform's own separators.
        out += QDir::toNativeSeparators(path).toStdString();
        out += '\n';
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Created first so that applicationDirPath and arguments are available to every command.
    QCoreApplication app(argc, argv);
    // Installed for every command; cancellation works by the engine seeing the flag, not by
    // killing the process.
    std::signal(SIGINT, on_interrupt);
    // mid(1) drops the program name.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(kHelp, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 1 : 0;
    }
    // The command word is removed, and only its own arguments are passed to the handler.
    const QString command = args.takeFirst();
    try {
        if (command == QLatin1String("cp"))
            return run_cp(args);
        if (command == QLatin1String("zip"))
            return run_zip(args);
        if (command == QLatin1String("unzip"))
            return run_unzip(args);
        if (command == QLatin1String("zip-add"))
            return run_zip_add(args);
        if (command == QLatin1String("zip-rm"))
            return run_zip_rm(args);
        if (command == QLatin1String("ls"))
            return run_ls(args);
        if (command == QLatin1String("job"))
            return run_job(args);
        if (command == QLatin1String("serve"))
            return run_serve(args);
        if (command == QLatin1String("update"))
            return run_update(args);
        if (command == QLatin1String("search"))
            return run_search(args);
        throw UserError(QStringLiteral("알 수 없는 명령입니다: ") + command + QStringLiteral(" (vdz --help)"));
    } catch (const OperationCancelled&) {
        print_err(QStringLiteral("작업이 취소되었습니다.\n"));
        return 130;
    } catch (const UserError& error) {
        print_err(error.message() + QLatin1Char('\n'));
        return 1;
    }
}
