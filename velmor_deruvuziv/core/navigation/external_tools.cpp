/*
 * Builds and keeps the list of external programs the file manager can launch, stored as name/path
 * records under the settings key "external_tools". default_tools resolves five fixed programs
 * through a ToolSearchEnv, whose lookup and existence callbacks come from real() or from a test.
 * ensure_default_tools then merges those defaults into the stored list, comparing paths with
 * same_tool_path. The remaining helpers serve launching and display: the PDF tool's argument
 * filter, the check that refuses Windows programs on other systems, and the line the remove
 * chooser shows.
 */
#include "core/navigation/external_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmor {
namespace {

// True for a path that starts with a drive letter, a colon and either slash, such as "D:/x" or
// "d:\"; "C:" is too short and "C:x" lacks the slash.
bool is_drive_path(const QString& path)
{
    return path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') &&
           (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
}

// Absolute as the system spells it. A Windows path looked up on another system
// stays as written, so the list shows where the program would be.
QString absolute(const QString& path, bool windows)
{
    // An empty path stands for the current folder, made absolute.
    if (path.isEmpty())
        return QFileInfo(QStringLiteral(".")).absoluteFilePath();
    // On other systems a drive path would be read as relative and prefixed with the current
    // folder, so it only gets backslashes: "C:/Tools/a.exe" becomes "C:\Tools\a.exe".
    if (!windows && is_drive_path(path))
        return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    // cleanPath folds "." and ".." and doubled separators; on Windows the result is given
    // backslashes again.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return windows ? QDir::toNativeSeparators(clean) : clean;
}

// A backslash is added only when base ends in neither separator, so "C:\Windows" and "C:\Windows\"
// both give "C:\Windows\System32\notepad.exe".
QString win_join(const QString& base, const QString& rest)
{
    QString joined = base;
    if (!joined.endsWith(QLatin1Char('\\')) && !joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('\\');
    return joined + rest;
}

QString first_existing(const QStringList& candidates, const ToolSearchEnv& env)
{
    // The first pass prefers a candidate the env reports as existing; with no exists callback, no
    // candidate passes.
    for (const QString& candidate : candidates)
        if (!candidate.isEmpty() && env.exists && env.exists(candidate))
            return absolute(candidate, env.windows);
    // The fallback is the first non-empty candidate, so a tool still gets the path where the
    // program would be. The result is empty only when every candidate is empty, as on_path returns
    // for a program it cannot find.
    for (const QString& candidate : candidates)
        if (!candidate.isEmpty())
            return absolute(candidate, env.windows);
    return {};
}

// Non-string values, including the null given for a missing key, read as empty text.
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace

// The callbacks go to QStandardPaths and QFileInfo, and windows is true only where the native
// separator is a backslash.
ToolSearchEnv ToolSearchEnv::real(const QString& program_dir, const QString& home_dir)
{
    ToolSearchEnv env;
    env.program_dir = program_dir;
    env.home_dir = home_dir;
    env.system_root = qEnvironmentVariable("SystemRoot");
    env.local_app_data = qEnvironmentVariable("LOCALAPPDATA");
    env.windows = QDir::separator() == QLatin1Char('\\');
    env.find_on_path = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    env.exists = [](const QString& path) { return QFileInfo::exists(path); };
    return env;
}

QList<ToolRecord> default_tools(const ToolSearchEnv& env)
{
    // These fallbacks apply when the environment variables are unset, as they are on systems other
    // than Windows.
    const QString root = env.system_root.isEmpty() ? QStringLiteral("C:\\Windows") : env.system_root;
    const QString local = env.local_app_data.isEmpty() ? QDir(env.home_dir).filePath(QStringLiteral("AppData/Local"))
                                                       : env.local_app_data;
    const QDir program(env.program_dir);
    // Without a find_on_path callback every PATH lookup answers empty, and first_existing skips
    // that answer.
    const auto on_path = [&](const QString& name) { return env.find_on_path ? env.find_on_path(name) : QString(); };
    // The PDF tool is installed in its own folder; in a build tree it lies beside
    // the file manager instead.
    const QString plicato_exe = env.windows ? QStringLiteral("plicato.exe") : QStringLiteral("plicato");
    // Within each candidate list, order is preference: for Paint, the per-user WindowsApps copy
    // wins over PATH and the System32 and SysWOW64 copies when it exists.
    return {
        {QStringLiteral("Notepad"),
         first_existing({on_path(QStringLiteral("notepad.exe")), win_join(root, QStringLiteral("System32\\notepad.exe"))},
                        env)},
        {QStringLiteral("WordPad"), first_existing({program.filePath(QStringLiteral("wordpad/wordpad.exe"))}, env)},
        {QStringLiteral("Paint"),
         first_existing({win_join(local, QStringLiteral("Microsoft\\WindowsApps\\mspaint.exe")),
                         on_path(QStringLiteral("mspaint.exe")), win_join(root, QStringLiteral("System32\\mspaint.exe")),
                         win_join(root, QStringLiteral("SysWOW64\\mspaint.exe"))},
                        env)},
        {QStringLiteral("PuTTY"), first_existing({program.filePath(QStringLiteral("PUTTY/putty.exe"))}, env)},
        {QStringLiteral("Plicato"),
         first_existing({program.filePath(QStringLiteral("plicato/") + plicato_exe), program.filePath(plicato_exe)},
                        env)},
    };
}

QList<ToolRecord> registered_tools(const Json& settings)
{
    QList<ToolRecord> tools;
    // A missing key, a non-array value or non-object settings give an empty list, not an error.
    if (!settings.is_object() || !settings.contains("external_tools") || !settings.at("external_tools").is_array())
        return tools;
    for (const Json& element : settings.at("external_tools")) {
        if (!element.is_object())
            continue;
        // Elements that are not objects, or have no string path, are dropped; a missing name is
        // kept as empty text.
        const QString path = text_of(element.value("path", Json()));
        if (!path.isEmpty())
            tools.append({text_of(element.value("name", Json())), path});
    }
    return tools;
}

void store_tools(Json& settings, const QList<ToolRecord>& tools)
{
    // The whole "external_tools" value is replaced, so other keys stored in the old elements are
    // not carried over.
    Json list = Json::array();
    for (const ToolRecord& tool : tools)
        list.push_back({{"name", tool.name.toStdString()}, {"path", tool.path.toStdString()}});
    settings["external_tools"] = list;
}

bool same_tool_path(const QString& a, const QString& b, bool windows)
{
    // Both paths go through absolute first, so a relative spelling and an absolute spelling
    // compare by their resolved text.
    const QString left = absolute(a, windows);
    const QString right = absolute(b, windows);
    // Case is ignored on Windows, and also for a drive path seen elsewhere because that file lives
    // on Windows; all other paths compare exactly.
    return windows || is_drive_path(left) ? left.compare(right, Qt::CaseInsensitive) == 0 : left == right;
}

bool ensure_default_tools(Json& settings, const QList<ToolRecord>& defaults, bool windows)
{
    // A non-object setting is replaced by an empty object before merging.
    if (!settings.is_object())
        settings = Json::object();
    // had_key is taken before merging, so settings with no list are written even when nothing is
    // added.
    const bool had_key = settings.contains("external_tools");
    // The merge works on the parsed records, so invalid elements drop out of the stored list
    // whenever it is rewritten.
    QList<ToolRecord> tools = registered_tools(settings);
    bool changed = false;
    for (const ToolRecord& fallback : defaults) {
        // A default without a path is neither added nor used to repoint a record.
        if (fallback.path.isEmpty())
            continue;
        // A later record of the same name is the one that counts.
        qsizetype index = -1;
        // Names match through tool_key, so " notepad" matches "Notepad"; a record whose key is
        // empty never matches.
        for (qsizetype i = 0; i < tools.size(); ++i)
            if (!tool_key(tools[i].name).isEmpty() && tool_key(tools[i].name) == tool_key(fallback.name))
                index = i;
        if (index < 0) {
            tools.append(fallback);
            changed = true;
        } else if (!same_tool_path(tools[index].path, fallback.path, windows)) {
            tools[index] = fallback;
            changed = true;
        }
    }
    if (changed || !had_key)
        store_tools(settings, tools);
    return changed || !had_key;
}

QString tool_key(const QString& name)
{
    // For example, "  PuTTY " gives "putty".
    return name.trimmed().toCaseFolded();
}

bool is_pdf_tool(const ToolRecord& tool)
{
    return tool_key(tool.name) == QLatin1String("plicato");
}

QStringList pdf_tool_arguments(const QStringList& paths)
{
    // The suffix is compared lowercased, so "scan.PNG" passes; folders and missing files are left
    // out.
    static const QStringList suffixes = {QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("png")};
    QStringList result;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile() && suffixes.contains(info.suffix().toLower()))
            result.append(info.absoluteFilePath());
    }
    return result;
}

QString tool_unavailable_reason(const ToolRecord& tool, bool windows)
{
    // On Windows every tool may be tried.
    if (windows)
        return {};
    static const QStringList windows_suffixes = {QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
                                                 QStringLiteral("cmd")};
    // Backslashes become slashes so QFileInfo finds the suffix of a Windows path on this system
    // too.
    const QString suffix = QFileInfo(QString(tool.path).replace(QLatin1Char('\\'), QLatin1Char('/'))).suffix();
    // Returns a message saying the program is for Windows and cannot run on this system.
    if (is_drive_path(tool.path) || windows_suffixes.contains(suffix.toLower()))
        return QStringLiteral("Windows용 프로그램이라 이 시스템에서는 실행할 수 없습니다.");
    return {};
}

QString tool_choice_line(const ToolRecord& tool)
{
    QString name = tool.name;
    // Without a name, the file name without its last suffix is shown: "C:\Apps\scan.tool.exe"
    // appears as "scan.tool  (C:\Apps\scan.tool.exe)".
    if (name.isEmpty())
        name = QFileInfo(QString(tool.path).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
    return name + QStringLiteral("  (") + tool.path + QLatin1Char(')');
}

}  // namespace velmor
