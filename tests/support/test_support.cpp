#include "support/test_support.h"

#include "core/app/event_pump.h"

#include <QDir>
#include <QThread>
#include <QFile>
#include <QTest>

namespace velmor::test {

ScriptedPrompter::Answer ScriptedPrompter::next(const QString& kind, const QString& title, const QString& text)
{
    asked_.append({kind, title, text});
    if (answers_.empty())
        return std::monostate{};
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void ScriptedPrompter::message(Level level, const QString& title, const QString& text)
{
    static const char* const names[] = {"information", "warning", "critical"};
    asked_.append({QLatin1String(names[static_cast<int>(level)]), title, text});
}

bool ScriptedPrompter::question(const QString& title, const QString& text)
{
    const Answer a = next(QStringLiteral("question"), title, text);
    return std::holds_alternative<bool>(a) && std::get<bool>(a);
}

std::optional<QString> ScriptedPrompter::get_text(const QString& title, const QString& label, const QString&)
{
    const Answer a = next(QStringLiteral("text"), title, label);
    if (std::holds_alternative<QString>(a))
        return std::get<QString>(a);
    return std::nullopt;
}

std::optional<QString> ScriptedPrompter::get_item(const QString& title, const QString& label, const QStringList&, int)
{
    const Answer a = next(QStringLiteral("item"), title, label);
    if (std::holds_alternative<QString>(a))
        return std::get<QString>(a);
    return std::nullopt;
}

std::optional<int> ScriptedPrompter::get_int(const QString& title, const QString& label, int, int, int)
{
    const Answer a = next(QStringLiteral("int"), title, label);
    if (std::holds_alternative<int>(a))
        return std::get<int>(a);
    return std::nullopt;
}

QString ScriptedPrompter::open_file_name(const QString& title, const QString&, const QString&)
{
    const Answer a = next(QStringLiteral("open_file"), title, QString());
    return std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString();
}

QStringList ScriptedPrompter::open_file_names(const QString& title, const QString&, const QString&)
{
    const Answer a = next(QStringLiteral("open_files"), title, QString());
    return std::holds_alternative<QStringList>(a) ? std::get<QStringList>(a) : QStringList();
}

QString ScriptedPrompter::save_file_name(const QString& title, const QString&, const QString&)
{
    const Answer a = next(QStringLiteral("save_file"), title, QString());
    return std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString();
}

QString ScriptedPrompter::existing_directory(const QString& title, const QString&)
{
    const Answer a = next(QStringLiteral("directory"), title, QString());
    return std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString();
}

std::optional<QString> ScriptedPrompter::choose_operation(const QString& title)
{
    const Answer a = next(QStringLiteral("operation"), title, QString());
    if (std::holds_alternative<QString>(a)) {
        const QString choice = std::get<QString>(a);
        if (choice == QLatin1String("copy") || choice == QLatin1String("move"))
            return choice;
    }
    return std::nullopt;
}

ConflictAnswer ScriptedPrompter::resolve_conflict(const QString& source, const QString& destination)
{
    const Answer a = next(QStringLiteral("conflict"), source, destination);
    QString choice = std::holds_alternative<QString>(a) ? std::get<QString>(a) : QStringLiteral("cancel");
    const bool all = choice.endsWith(QLatin1String("!all"));
    if (all)
        choice.chop(4);
    return {choice, all};
}

QString ScriptedPrompter::resolve_zip_conflict(const QString& file_name)
{
    const Answer a = next(QStringLiteral("zip_conflict"), QStringLiteral("ZIP 파일 충돌"), file_name);
    return std::holds_alternative<QString>(a) ? std::get<QString>(a) : QStringLiteral("cancel");
}

void ScriptedPrompter::show_text(const QString& title, const QString& text)
{
    asked_.append({QStringLiteral("show_text"), title, QString()});
    shown_texts.append(text);
}

namespace {

class ActingPump final : public EventPump {
public:
    ActingPump(bool input_excluded, const std::function<void(int)>& action)
        : real_(input_excluded), action_(action)
    {
    }
    void pump() override
    {
        if (action_)
            action_(++step_);
        real_.pump();
    }

private:
    QtEventPump real_;
    const std::function<void(int)>& action_;
    int step_ = 0;
};

}  // namespace

TestProgram::TestProgram()
{
    context.make_pump = [this](bool input_excluded) {
        return std::make_unique<ActingPump>(input_excluded, on_pump);
    };
    context.paths = AppPaths::for_program_dir(dir.path(), home.path());
    QDir().mkpath(context.paths.jobs_dir);
    context.prompter = &prompter;
    context.platform = &platform;
    platform.exe_dir = dir.path();
}

bool open_window(std::unique_ptr<TestProgram>& program, std::unique_ptr<MainWindow>& window)
{
    program = std::make_unique<TestProgram>();
    window = std::make_unique<MainWindow>(program->context);
    window->resize(1350, 720);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

void close_window(std::unique_ptr<TestProgram>& program, std::unique_ptr<MainWindow>& window)
{
    window.reset();
    program.reset();
}

void make_files(const QString& folder, int count, const QString& prefix)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        write_file(QDir(folder).filePath(QStringLiteral("%1%2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'))), {});
}

void write_file(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

}  // namespace velmor::test

namespace velmor::test {

QString FolderBackend::normalize(const QString& path) const
{
    return PathStyle::posix().normalize(path, QStringLiteral("/"), QStringLiteral("/"));
}

QString FolderBackend::join(const QString& parent, const QString& name) const
{
    return normalize(parent + QLatin1Char('/') + name);
}

QString FolderBackend::basename(const QString& path) const
{
    return PathStyle::posix().basename(normalize(path));
}

QString FolderBackend::dirname(const QString& path) const
{
    return PathStyle::posix().dirname(normalize(path));
}

QString FolderBackend::local(const QString& path) const
{
    return QDir(root_).filePath(normalize(path).mid(1));
}

QList<Entry> FolderBackend::list_entries(const QString& folder) const
{
    if (const int delay = list_delay_ms_.load(); delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));
    QList<Entry> entries = local_.list_entries(local(folder));
    for (Entry& entry : entries)
        entry.path = join(folder, entry.name);
    return entries;
}

}  // namespace velmor::test
