// vdz: the file manager's copy engine on the command line.

#include "core/app/format.h"
#include "core/app/json_io.h"
#include "core/app/user_error.h"
#include "core/backends/local_backend.h"
#include "core/backends/zip_backend.h"
#include "core/operations/search.h"
#include "core/operations/zip_operations.h"
#include "core/operations/transfer_engine.h"
#include "core/selection/selection_rules.h"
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

using namespace velmor;

namespace {

std::atomic<bool> interrupted{false};

void on_interrupt(int)
{
    interrupted = true;
}

void print_err(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

const char* const kHelp =
    "사용법: vdz cp [--move] [--verify] [--on-conflict=ask|overwrite|skip|cancel] [--rules RULES.json] SOURCE... DEST\n"
    "\n"
    "SOURCE들을 DEST 폴더 안으로 복사합니다(--move: 이동). 파일 관리자와 같은 복사 엔진을 씁니다.\n"
    "\n"
    "  --move                 복사 대신 이동합니다. 같은 디스크에서는 이름 바꾸기로 처리합니다.\n"
    "  --verify               파일마다 복사한 뒤 원본과 복사본을 다시 읽어 비교합니다. 다르면 그 파일을 알리고\n"
    "                         멈추며, 대상 이름의 기존 파일은 그대로 둡니다.\n"
    "  --on-conflict=MODE     대상에 같은 이름의 파일이 있을 때: ask(물어보기), overwrite(덮어쓰기),\n"
    "                         skip(건너뛰기), cancel(취소). 표준 입력이 터미널이면 ask, 아니면 cancel이 기본입니다.\n"
    "  --rules RULES.json     체크 규칙 파일({\"경로\": true/false, ...}). 이때는 SOURCE 없이 DEST만 주며,\n"
    "                         규칙의 선택된 최상위 항목들이 원본이 됩니다.\n"
    "  -h, --help             이 도움말을 보여 줍니다.\n"
    "\n"
    "       vdz zip [--rules RULES.json] SOURCE... OUT.zip   SOURCE들을 새 ZIP으로 압축합니다.\n"
    "       vdz unzip ARCHIVE.zip DEST                    안전한 경로만 DEST 안으로 풉니다.\n"
    "       vdz zip-add ARCHIVE.zip FILE MEMBER [--overwrite]  파일 하나를 ZIP 안에 그 자리에서 추가합니다.\n"
    "       vdz zip-rm ARCHIVE.zip MEMBER_OR_FOLDER       항목이나 폴더를 ZIP 목록에서 뺍니다.\n"
    "       vdz ls ARCHIVE.zip[:/안쪽/경로]                종류, 크기, 시각, 이름을 한 줄씩 보여 줍니다.\n"
    "       vdz search [--rules RULES.json] ROOT QUERY    ROOT 안(규칙이 있으면 체크된 범위)에서 이름에 QUERY가\n"
    "                                                     든 파일과 폴더를 한 줄에 하나씩 보여 줍니다. 공백은\n"
    "                                                     무시하고 대소문자를 가리지 않습니다.\n"
    "\n"
    "끝나면 \"{파일 수} files · {크기}\"를 출력합니다. 종료 코드: 0 성공, 1 실패, 130 취소(Ctrl+C).\n";

// A progress bar on standard error, redrawn at most ten times a second.
class TerminalProgress final : public TransferProgress {
public:
    explicit TerminalProgress(bool draw) : draw_(draw) { timer_.start(); }

    void set_total(qint64 done, qint64 total, qint64 files_done, qint64 files_total) override
    {
        if (!draw_ || (timer_.elapsed() < 100 && done < total))
            return;
        timer_.restart();
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        const int filled = percent * 30 / 100;
        print_err(QStringLiteral("\r[%1%2] %3%  %4 / %5  %6/%7 파일 ")
                      .arg(QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char('.')))
                      .arg(percent, 3)
                      .arg(human_size(done), human_size(total))
                      .arg(files_done)
                      .arg(files_total));
        shown_ = true;
    }
    bool cancel_requested() const override { return interrupted.load(); }
    void finish() override
    {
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
    if (flag == QLatin1String("overwrite"))
        return ConflictChoice::Overwrite;
    if (flag == QLatin1String("skip"))
        return ConflictChoice::Skip;
    return ConflictChoice::Cancel;
}

ConflictAnswer ask_on_terminal(const QString& source, const QString& destination)
{
    for (;;) {
        print_err(QStringLiteral("\n대상에 같은 이름의 파일이 있습니다.\n원본: %1\n대상: %2\n"
                                 "[o] 덮어쓰기  [s] 건너뛰기  [O] 모두 덮어쓰기  [S] 모두 건너뛰기  [c] 취소 > ")
                      .arg(source, destination));
        std::string line;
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

SelectionRules rules_from(const std::shared_ptr<LocalBackend>& backend, const QString& rules_file,
                          const QStringList& sources)
{
    SelectionRules rules(backend);
    if (!rules_file.isEmpty()) {
        if (!sources.isEmpty())
            throw UserError(QStringLiteral("--rules 와 원본 경로를 함께 줄 수 없습니다."));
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
        rules.set(source, true);
    }
    return rules;
}

// Things never opened because they are not regular files (a FIFO would block,
// a device never end), named after the summary.
void print_skipped(const QStringList& paths)
{
    for (const QString& path : paths)
        std::printf("%s\n", (QStringLiteral("일반 파일이 아니어서 건너뛰었습니다 (FIFO, 소켓, 장치 파일): ") + path).toUtf8().constData());
}

int run_zip(QStringList args)
{
    QString rules_file;
    const qsizetype at = args.indexOf(QStringLiteral("--rules"));
    if (at >= 0) {
        if (at + 1 >= args.size())
            throw UserError(QStringLiteral("--rules 다음에 규칙 파일을 주세요."));
        rules_file = args.at(at + 1);
        args.remove(at, 2);
    }
    if (args.isEmpty())
        throw UserError(QStringLiteral("만들 ZIP 파일을 주세요. vdz --help 를 보세요."));
    auto backend = std::make_shared<LocalBackend>();
    const QString output = backend->normalize(args.takeLast());
    const SelectionRules rules = rules_from(backend, rules_file, args);
    TerminalProgress progress(platform::stderr_is_terminal());
    CompressionEngine engine(backend, rules, rules.selected_roots(), output, &progress, nullptr);
    const auto [files, bytes] = engine.run();
    std::printf("%s files · %s\n", qPrintable(group_thousands(files)), human_size(bytes).toUtf8().constData());
    print_skipped(engine.skipped());
    return 0;
}

int run_unzip(const QStringList& args)
{
    if (args.size() != 2)
        throw UserError(QStringLiteral("사용법: vdz unzip ARCHIVE.zip DEST"));
    QDir().mkpath(args.at(1));
    print_skipped(safe_extract_zip(args.at(0), args.at(1)));
    return 0;
}

int run_zip_add(QStringList args)
{
    const bool overwrite = args.removeAll(QStringLiteral("--overwrite")) > 0;
    if (args.size() != 3)
        throw UserError(QStringLiteral("사용법: vdz zip-add ARCHIVE.zip FILE MEMBER [--overwrite]"));
    LocalBackend local;
    ZipBackend zip(args.at(0));
    zip.add_file(local, args.at(1), args.at(2), overwrite);
    return 0;
}

int run_zip_rm(const QStringList& args)
{
    if (args.size() != 2)
        throw UserError(QStringLiteral("사용법: vdz zip-rm ARCHIVE.zip MEMBER_OR_FOLDER"));
    ZipBackend zip(args.at(0));
    if (zip.is_dir(args.at(1)))
        zip.remove_tree(args.at(1));
    else
        zip.remove_file(args.at(1));
    return 0;
}

int run_ls(const QStringList& args)
{
    if (args.size() != 1)
        throw UserError(QStringLiteral("사용법: vdz ls ARCHIVE.zip[:/안쪽/경로]"));
    QString archive = args.first();
    QString inner = QStringLiteral("/");
    const qsizetype colon = archive.lastIndexOf(QStringLiteral(":/"));
    if (colon > 0) {
        inner = archive.mid(colon + 1);
        archive = archive.left(colon);
    }
    ZipBackend zip(archive);
    for (const Entry& entry : zip.list_entries(inner)) {
        const QString when = format_mtime(entry.mtime);
        std::printf("%s %12s %16s %s\n", entry.is_dir ? "d" : "-",
                    entry.size >= 0 ? qPrintable(QString::number(entry.size)) : "-",
                    when.isEmpty() ? "-" : qPrintable(when), entry.name.toUtf8().constData());
    }
    return 0;
}

int run_cp(const QStringList& args)
{
    bool move = false;
    bool verify = false;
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
            on_conflict = arg.mid(14);
            if (!QStringList{"ask", "overwrite", "skip", "cancel"}.contains(on_conflict))
                throw UserError(QStringLiteral("--on-conflict 값이 올바르지 않습니다: ") + on_conflict);
        } else if (arg == QLatin1String("--rules")) {
            if (i + 1 >= args.size())
                throw UserError(QStringLiteral("--rules 다음에 규칙 파일을 주세요."));
            rules_file = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--"))) {
            throw UserError(QStringLiteral("알 수 없는 옵션입니다: ") + arg);
        } else {
            paths.append(arg);
        }
    }
    if (paths.isEmpty())
        throw UserError(QStringLiteral("대상 폴더를 주세요. vdz --help 를 보세요."));
    const QString destination = paths.takeLast();
    auto backend = std::make_shared<LocalBackend>();
    SelectionRules rules(backend);
    if (!rules_file.isEmpty()) {
        if (!paths.isEmpty())
            throw UserError(QStringLiteral("--rules 와 원본 경로를 함께 줄 수 없습니다."));
        const Json map = load_json(rules_file, Json());
        if (!map.is_object())
            throw UserError(QStringLiteral("규칙 파일을 읽을 수 없습니다: ") + rules_file);
        rules = SelectionRules::from_json(backend, map);
    } else {
        if (paths.isEmpty())
            throw UserError(QStringLiteral("복사할 원본을 주세요. vdz --help 를 보세요."));
        for (const QString& source : paths) {
            if (!backend->exists(source) && source.contains(QChar::ReplacementCharacter))
                throw UserError(QStringLiteral("이름을 읽을 수 없습니다: ") + source);
            if (!backend->exists(source))
                throw UserError(QStringLiteral("원본이 없습니다: ") + source);
            rules.set(source, true);
        }
    }

    ConflictResolver resolver;
    if (on_conflict == QLatin1String("ask"))
        resolver = ask_on_terminal;
    else
        resolver = [choice = conflict_choice(on_conflict)](const QString&, const QString&) {
            return ConflictAnswer{choice, true};
        };
    TerminalProgress progress(platform::stderr_is_terminal());
    TransferEngine engine(backend, backend, rules, move ? TransferOperation::Move : TransferOperation::Copy,
                          destination, resolver, &progress, nullptr);
    engine.set_verify(verify);
    const auto [files, bytes] = engine.run();
    std::printf("%s files · %s\n", qPrintable(group_thousands(files)), human_size(bytes).toUtf8().constData());
    for (const SkippedItem& item : engine.skipped())
        std::printf("%s: %s\n", item.reason.toUtf8().constData(), item.path.toUtf8().constData());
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
    const QString root = backend->normalize(args.at(0));
    if (!backend->exists(root))
        throw UserError(QStringLiteral("경로가 없습니다: ") + args.at(0));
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
    std::string out;
    for (const QString& path : matches) {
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
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, on_interrupt);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(kHelp, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 1 : 0;
    }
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
