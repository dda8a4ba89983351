#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace velmor::zip {

// One member as the central directory records it.
struct Member {
    QByteArray raw_name;
    // Decoded: UTF-8 with general-purpose bit 11; without it the Unicode Path
    // record, UTF-8, the system's multi-byte code page, CP437, in that order.
    // Edits write raw_name back as read, so names keep their bytes.
    QString name;
    quint16 version_made_by = 0x031E;
    quint16 version_needed = 20;
    quint16 flags = 0;
    quint16 method = 8;
    quint16 dos_time = 0;
    quint16 dos_date = 0;
    quint32 crc = 0;
    quint64 compressed_size = 0;
    quint64 uncompressed_size = 0;
    quint16 internal_attributes = 0;
    quint32 external_attributes = 0;
    quint64 local_header_offset = 0;
    QByteArray extra;  // central extra field without the ZIP64 record (rewritten as needed)
    QByteArray comment;

    bool encrypted() const { return (flags & 0x0001) != 0; }
    bool is_directory() const { return raw_name.endsWith('/') || raw_name.endsWith('\\'); }
    // Seconds since the epoch of the stored local date and time; 0 when there is none.
    double mtime() const;
};

QString decode_cp437(const QByteArray& bytes);

// The legacy code page member names without the UTF-8 flag are read in when
// they carry no Unicode Path record and are not valid UTF-8: the system's
// multi-byte code page (CP949 on Linux), or one the user chose because their
// archives come from elsewhere. Set once at start from the settings.
enum class ZipNameEncoding { System, Cp949, Cp437 };
void set_zip_name_encoding(ZipNameEncoding encoding);
ZipNameEncoding zip_name_encoding();
// The setting's text ("cp949", "cp437", "" or "auto" for the system's); anything
// else counts as the system's.
ZipNameEncoding zip_name_encoding_from_setting(const QString& value);
// Unix mode bits of a regular file for the external attributes (0100644 style).
quint32 file_mode_bits(const QString& path);
// DOS date and time of a local time; times before 1980 are stored as 1980-01-01 00:00.
void to_dos_time(const QDateTime& local, quint16* dos_time, quint16* dos_date);

// Streams one member's data, inflating and checking the CRC-32 at the end.
class MemberReader {
public:
    virtual ~MemberReader() = default;
    virtual qint64 read(char* buffer, qint64 max) = 0;
};

// A ZIP archive on disk: its members, reading them, and editing in place —
// new members are written where the central directory starts, removals only
// leave members out of the new directory, and one new central directory (with
// ZIP64 records where needed) is written after the last member. Nothing else in
// the file moves.
//
// An edit is crash-safe: before anything is written over the old directory, a
// journal beside the archive keeps the old directory, the end records and the
// old length; opening an archive that still has a journal (an edit that died)
// puts those bytes back first. A lock file beside the archive keeps a second
// editor, or a recovery, away from an edit that is still running.
class Archive final {
public:
    // Opens and reads the directory, after undoing an edit that never finished.
    // Raises std::runtime_error with a Korean message; an archive whose directory
    // does not read whole is refused as damaged.
    explicit Archive(const QString& path);
    // Opens an archive that nobody else sees yet (a temporary being built): its
    // edits need neither lock nor journal, and abandon() just stops writing.
    struct Scratch {};
    Archive(const QString& path, Scratch);
    // Writes an empty archive (just the end record) at `path`, replacing any file there.
    static void create_empty(const QString& path);
    ~Archive();

    const QString& path() const { return path_; }
    const std::vector<Member>& members() const { return members_; }

    std::unique_ptr<MemberReader> open_member(const Member& member);

    // Editing. begin_edit() opens the file for writing; commit() writes the new
    // directory; abandon() restores the directory the file had before.
    void begin_edit();
    // Drops members whose cleaned names match; returns how many were dropped.
    int remove_members(const std::function<bool(const Member&)>& drop);
    // Appends a deflated member read from `read` (returns 0 at the end, raises on
    // failure). `mode` goes to the upper 16 bits of the external attributes.
    void add_member(const QString& name, const QDateTime& mtime, quint32 mode,
                    const std::function<qint64(char*, qint64)>& read);
    // Adds an empty directory member ("name/").
    void add_directory(const QString& name, const QDateTime& mtime);
    void commit();
    void abandon();
    bool editing() const { return file_ != nullptr; }
    // Bytes found before the archive proper whose offsets were written without
    // them (a prefixed archive). Such an archive can be read, never edited.
    quint64 prefix_bytes() const { return prefix_bytes_; }

    // Names of the side files of an edit of `archive` (short, so that they fit
    // beside an archive with a 255-byte name).
    static QString journal_path(const QString& archive);
    static QString lock_path(const QString& archive);

private:
    void read_directory();
    void write_directory(quint64 at);
    void write_journal();
    void finish_edit(bool restore);

    QString path_;
    std::vector<Member> members_;
    std::vector<Member> members_before_edit_;
    quint64 directory_offset_ = 0;  // where the central directory starts (new members go here)
    quint64 write_position_ = 0;
    QByteArray archive_comment_;
    std::unique_ptr<QFile> file_;
    bool changed_ = false;
    quint64 prefix_bytes_ = 0;
    bool journaled_ = true;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace velmor::zip
