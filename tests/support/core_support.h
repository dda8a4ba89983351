#pragma once

// Test support that needs no widgets: the core tests link only this and velmor_core.

#include "core/app/prompter.h"
#include "core/backends/local_backend.h"
#include "support/run_tool.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <deque>
#include <variant>

namespace velmor::test {

// A Prompter that answers from a script and records every question asked.
// A question the script has no answer for fails the running test: a command
// that asks more than the test expects is a fault, not a default "no".
class ScriptedPrompter final : public Prompter {
public:
    struct Asked {
        QString kind; // "information", "warning", "critical", "question", "text", …
        QString title;
        QString text;
    };
    using Answer = std::variant<bool, QString>;

    void answer(Answer next) { answers_.push_back(std::move(next)); }
    const QList<Asked>& asked() const { return asked_; }
    void clear() { asked_.clear(); }
    void message(Level level, const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    std::optional<QString> get_text(const QString& title, const QString& label, const QString& initial) override;
    // Answers: a QString "copy"/"move" (anything else declines).
    std::optional<TransferOperation> choose_operation(const QString& title) override;
    // Answers: a QString "overwrite"/"skip"/"cancel", with "!all" appended to tick apply-to-all.
    ConflictAnswer resolve_conflict(const QString& source, const QString& destination) override;
    // Answers: a QString "overwrite"/"rename"/"cancel".
    ZipConflictChoice resolve_zip_conflict(const QString& file_name) override;
    // Answers: a QString "overwrite"/"skip"/"rename"/"cancel".
    RenameConflictChoice resolve_rename_conflict(const QString& file_name) override;
    // Answers: a QString "recycle"/"permanent" (anything else cancels).
    DeleteChoice choose_delete_mode(int count) override;
    void show_text(const QString& title, const QString& text) override;
    // Answers: a QString file path; anything else cancels. The text asked is
    // the starting place, a line break and the filter.
    std::optional<QString> get_save_file_name(const QString& title, const QString& start,
                                              const QString& filter) override;
    std::optional<QString> get_open_file_name(const QString& title, const QString& start,
                                              const QString& filter) override;
    QStringList shown_texts;
    // The SFTP form: each call takes the next scripted form (nothing = cancel);
    // asked() records the title and the defaults as "host|port|user|password".
    std::optional<SftpLoginForm> ask_sftp_login(const QString& title, const SftpLoginForm& defaults) override;
    void answer_login(std::optional<SftpLoginForm> form) { logins_.push_back(std::move(form)); }
    // Answers: the chosen item's text; false cancels. The items offered are kept in `offered_items`.
    std::optional<QString> choose_item(const QString& title, const QString& label, const QStringList& items,
                                       int current) override;
    // Answers: the number as text; false cancels.
    std::optional<int> get_int(const QString& title, const QString& label, int value, int min, int max) override;
    QStringList offered_items;

private:
    Answer next(const QString& kind, const QString& title, const QString& text);

    std::deque<Answer> answers_;
    std::deque<std::optional<SftpLoginForm>> logins_;
    QList<Asked> asked_;
};

// Creates `count` empty files named with the given prefix and a zero-padded number.
void make_files(const QString& folder, int count, const QString& prefix = QStringLiteral("f"));
// Writes a whole file, making its folders; a write that fails fails the test.
void write_file(const QString& path, const QByteArray& data);
// Every path below `root` (hidden ones too), relative to it and sorted.
QStringList relative_tree(const QString& root);
// Relative path → content ("/" for a folder) of a local tree.
QMap<QString, QByteArray> tree_of(const QString& root);
QByteArray random_bytes(qsizetype size);

} // namespace velmor::test

namespace velmor::test {

// A backend that holds nothing: every query answers "not there" and every
// change does nothing. Tests derive from it and give only what they look at.
class EmptyBackend : public Backend {
public:
    nlohmann::ordered_json descriptor() const override { return {{"kind", "other"}}; }
    QString display_name() const override { return {}; }
    QString normalize(const QString& path) const override { return path; }
    QString join(const QString& parent, const QString& name) const override { return parent + '/' + name; }
    QString basename(const QString& path) const override { return path; }
    QString dirname(const QString& path) const override { return path; }
    QList<Entry> list_entries(const QString&) const override { return {}; }
    bool is_dir(const QString&) const override { return false; }
    bool exists(const QString&) const override { return false; }
    qint64 size(const QString&) const override { return -1; }
    void ensure_dir(const QString&) override {}
    std::unique_ptr<ReadStream> open_read(const QString&) override { return nullptr; }
    std::unique_ptr<WriteStream> open_write(const QString&) override { return nullptr; }
    void remove_file(const QString&) override {}
    void remove_dir(const QString&) override {}
    void rename(const QString&, const QString&) override {}
};

// A folder of the local disk seen the way an SFTP server shows it: "/"-separated
// paths from "/", case-sensitive, not local. Lets the archive/server view be
// tested on real files.
class FolderBackend final : public Backend {
public:
    explicit FolderBackend(QString root) : root_(std::move(root)) {}

    nlohmann::ordered_json descriptor() const override
    {
        return {{"kind", "sftp"}, {"host", "test"}, {"port", 22}, {"username", "u"}};
    }
    QString display_name() const override { return QStringLiteral("SFTP u@test:22"); }
    QString normalize(const QString& path) const override;
    QString join(const QString& parent, const QString& name) const override;
    QString basename(const QString& path) const override;
    QString dirname(const QString& path) const override;
    QList<Entry> list_entries(const QString& folder) const override;
    bool is_dir(const QString& path) const override { return local_.is_dir(local(path)); }
    bool exists(const QString& path) const override { return local_.exists(local(path)); }
    qint64 size(const QString& path) const override { return local_.size(local(path)); }
    void ensure_dir(const QString& path) override { local_.ensure_dir(local(path)); }
    std::unique_ptr<ReadStream> open_read(const QString& path) override { return local_.open_read(local(path)); }
    std::unique_ptr<WriteStream> open_write(const QString& path) override { return local_.open_write(local(path)); }
    void remove_file(const QString& path) override { local_.remove_file(local(path)); }
    void remove_dir(const QString& path) override { local_.remove_dir(local(path)); }
    void rename(const QString& from, const QString& to) override { local_.rename(local(from), local(to)); }

    // The local path behind a backend path.
    QString local(const QString& path) const;

    // Makes every listing take this long, the way a slow server answers.
    // Listings may run on any thread.
    void set_list_delay_ms(int ms) { list_delay_ms_ = ms; }

private:
    std::atomic<int> list_delay_ms_{0};
    QString root_;
    LocalBackend local_;
};

} // namespace velmor::test
