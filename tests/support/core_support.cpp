/*
 * Support code shared by the tests. ScriptedPrompter answers each prompt from a queue, records it
 * as kind, title and text, and fails the running test when a prompt comes that has no answer
 * queued. Free helpers list a folder tree, take a snapshot of its contents, make random bytes and
 * create files, each failing the test when a write fails. FolderBackend presents a local folder as
 * a tree of POSIX-style paths rooted at "/". It reads entries through local_, with an optional
 * listing delay.
 */
#include "support/core_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

namespace velmor::test {

ScriptedPrompter::Answer ScriptedPrompter::next(const QString& kind, const QString& title, const QString& text)
{
    // Recorded before the queue is checked, so an unexpected prompt still shows up in asked_.
    asked_.append({kind, title, text});
    if (answers_.empty()) {
        const QString what = QStringLiteral("unexpected %1 question: %2 | %3").arg(kind, title, text);
        // qFail records the failure without stopping the caller. The false returned is seen as a
        // "no" or as a cancel.
        QTest::qFail(qPrintable(what), __FILE__, __LINE__);
        return false;
    }
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void ScriptedPrompter::message(Level level, const QString& title, const QString& text)
{
    // Indexed by Level's numeric value, so this order must match the order of the enum. Messages
    // take no answer.
    static const char* const names[] = {"information", "warning", "critical"};
    asked_.append({QLatin1String(names[static_cast<int>(level)]), title, text});
}

bool ScriptedPrompter::question(const QString& title, const QString& text)
{
    const Answer a = next(QStringLiteral("question"), title, text);
    // Only a bool true gives yes; a string answer counts as no.
    return std::holds_alternative<bool>(a) && std::get<bool>(a);
}

std::optional<QString> ScriptedPrompter::get_text(const QString& title, const QString& label, const QString&)
{
    const Answer a = next(QStringLiteral("text"), title, label);
    // A bool answer means the prompt was cancelled. The default text is ignored.
    if (std::holds_alternative<QString>(a))
        return std::get<QString>(a);
    return std::nullopt;
}

std::optional<QString> ScriptedPrompter::choose_item(const QString& title, const QString& label,
                                                    const QStringList& items, int)
{
    // Kept even when no answer is queued, so tests can check what was offered.
    offered_items = items;
    const Answer a = next(QStringLiteral("item"), title, label);
    if (std::holds_alternative<QString>(a))
        return std::get<QString>(a);
    return std::nullopt;
}

std::optional<int> ScriptedPrompter::get_int(const QString& title, const QString& label, int, int, int)
{
    const Answer a = next(QStringLiteral("int"), title, label);
    // The answer is given as a string. A non-numeric string converts to 0, and the range arguments
    // are ignored.
    if (std::holds_alternative<QString>(a))
        return std::get<QString>(a).toInt();
    return std::nullopt;
}

std::optional<TransferOperation> ScriptedPrompter::choose_operation(const QString& title)
{
    const Answer a = next(QStringLiteral("operation"), title, QString());
    const QString choice = std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString();
    // "copy" or "move"; anything else is a cancel.
    if (choice == QLatin1String("copy"))
        return TransferOperation::Copy;
    if (choice == QLatin1String("move"))
        return TransferOperation::Move;
    return std::nullopt;
}

ConflictAnswer ScriptedPrompter::resolve_conflict(const QString& source, const QString& destination)
{
    const Answer a = next(QStringLiteral("conflict"), source, destination);
    QString choice = std::holds_alternative<QString>(a) ? std::get<QString>(a) : QStringLiteral("cancel");
    // A trailing "!all" applies the choice to every later conflict. For example, "skip!all" is
    // chopped by 4 to "skip" with the flag set. An unknown choice becomes Cancel but keeps the
    // flag.
    const bool all = choice.endsWith(QLatin1String("!all"));
    if (all)
        choice.chop(4);
    if (choice == QLatin1String("overwrite"))
        return {ConflictChoice::Overwrite, all};
    if (choice == QLatin1String("skip"))
        return {ConflictChoice::Skip, all};
    return {ConflictChoice::Cancel, all};
}

ZipConflictChoice ScriptedPrompter::resolve_zip_conflict(const QString& file_name)
{
    // Recorded under a fixed title; any answer other than "overwrite" or "rename" cancels.
    const Answer a = next(QStringLiteral("zip_conflict"), QStringLiteral("ZIP 파일 충돌"), file_name);
    const QString choice = std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString();
    if (choice == QLatin1String("overwrite"))
        return ZipConflictChoice::Overwrite;
    if (choice == QLatin1String("rename"))
        return ZipConflictChoice::Rename;
    return ZipConflictChoice::Cancel;
}

RenameConflictChoice ScriptedPrompter::resolve_rename_conflict(const QString& file_name)
{
    // Recorded under a fixed title; any answer other than "overwrite", "skip" or "rename" cancels.
    const Answer a = next(QStringLiteral("rename_conflict"), QStringLiteral("같은 이름이 있습니다"), file_name);
    const QString choice = std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString();
    if (choice == QLatin1String("overwrite"))
        return RenameConflictChoice::Overwrite;
    if (choice == QLatin1String("skip"))
        return RenameConflictChoice::Skip;
    if (choice == QLatin1String("rename"))
        return RenameConflictChoice::Rename;
    return RenameConflictChoice::Cancel;
}

DeleteChoice ScriptedPrompter::choose_delete_mode(int count)
{
    // The recorded text carries the item count, so tests can check it.
    const Answer a = next(QStringLiteral("delete_mode"), QStringLiteral("삭제 확인"),
                          QStringLiteral("선택한 %1개 항목을 휴지통으로 이동하시겠습니까?").arg(count));
    const QString choice = std::holds_alternative<QString>(a) ? std::get<QString>(a) : QString();
    if (choice == QLatin1String("recycle"))
        return DeleteChoice::Recycle;
    if (choice == QLatin1String("permanent"))
        return DeleteChoice::Permanent;
    return DeleteChoice::Cancel;
}

void ScriptedPrompter::show_text(const QString& title, const QString& text)
{
    // Only the title goes into the prompt log, and the text is kept in shown_texts. No answer is
    // taken.
    asked_.append({QStringLiteral("show_text"), title, QString()});
    shown_texts.append(text);
}

std::optional<SftpLoginForm> ScriptedPrompter::ask_sftp_login(const QString& title, const SftpLoginForm& defaults)
{
    // The defaults are recorded joined by '|', password included. Answers come from the separate
    // logins_ queue.
    asked_.append({QStringLiteral("sftp_login"), title,
                   QStringList{defaults.host, defaults.port, defaults.username, defaults.password}.join(QLatin1Char('|'))});
    if (logins_.empty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected SFTP form: %1").arg(title)), __FILE__, __LINE__);
        return std::nullopt;
    }
    auto form = logins_.front();
    logins_.pop_front();
    return form;
}

std::optional<QString> ScriptedPrompter::get_save_file_name(const QString& title, const QString& start,
                                                            const QString& filter)
{
    // Start folder and filter are recorded together, split by a newline. A non-string answer is a
    // cancel.
    const Answer a = next(QStringLiteral("save_file"), title, start + QLatin1Char('\n') + filter);
    return std::holds_alternative<QString>(a) ? std::optional<QString>(std::get<QString>(a)) : std::nullopt;
}

std::optional<QString> ScriptedPrompter::get_open_file_name(const QString& title, const QString& start,
                                                            const QString& filter)
{
    const Answer a = next(QStringLiteral("open_file"), title, start + QLatin1Char('\n') + filter);
    return std::holds_alternative<QString>(a) ? std::optional<QString>(std::get<QString>(a)) : std::nullopt;
}

QStringList relative_tree(const QString& root)
{
    QStringList found;
    // Recursive, including hidden and system entries. Folders appear too, and the sorted relative
    // paths make comparisons independent of listing order.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

QMap<QString, QByteArray> tree_of(const QString& root)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Folders map to "/", and files that cannot be opened map to "<missing>". QMap keeps the
        // keys sorted.
        found.insert(QDir(root).relativeFilePath(path), it.fileInfo().isDir()                ? QByteArray("/")
                                                        : file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                         : QByteArray("<missing>"));
    }
    return found;
}

QByteArray random_bytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(QRandomGenerator::global()->generate() & 0xFF);
    return data;
}

void make_files(const QString& folder, int count, const QString& prefix)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i)
        write_file(QDir(folder).filePath(QStringLiteral("%1%2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'))), {});
}

void write_file(const QString& path, const QByteArray& data)
{
    const QString folder = QFileInfo(path).absolutePath();
    QFile file(path);
    // The parent folder is created first. A failed mkpath, open, short write or flush each fails
    // the test with the file's error text, but the caller keeps running.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
        !file.flush()) {
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1: %2").arg(path, file.errorString())), __FILE__,
                     __LINE__);
    }
}

} // namespace velmor::test

namespace velmor::test {

QString FolderBackend::normalize(const QString& path) const
{
    // join, basename, dirname and local all pass through this, so they all work on the same form
    // of a path.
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
    // mid(1) drops the first character of the normalized path before it is resolved under root_.
    return QDir(root_).filePath(normalize(path).mid(1));
}

QList<Entry> FolderBackend::list_entries(const QString& folder) const
{
    // The delay is read on every call, so it can be changed while listings run. The sleep blocks
    // the calling thread.
    if (const int delay = list_delay_ms_.load(); delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));
    QList<Entry> entries = local_.list_entries(local(folder));
    for (Entry& entry : entries)
        entry.path = join(folder, entry.name);
    return entries;
}

} // namespace velmor::test
