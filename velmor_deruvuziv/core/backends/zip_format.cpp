/*
 * Reads ZIP archives and edits them in place. read_directory finds the end record, and a ZIP64 end
 * record when there is one, parses each central-directory entry into members_, decodes the names
 * and refuses offsets that do not fit. open_member checks a member's local header and returns a
 * StoredOrDeflatedReader that checks the size and CRC at the end. An edit runs begin_edit,
 * add_member or remove_members, then commit or abandon: new data overwrite the old central
 * directory, a new one follows them, and for journaled archives a lock and a journal beside the
 * archive let an interrupted edit be undone at the next open.
 */
#include "core/backends/zip_format.h"

#include <atomic>

#include "platform/code_page.h"
#include "platform/durable_file.h"
#include "platform/temp_file.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <zlib.h>

#include <stdexcept>

namespace velmor::zip {
namespace {

// Record signatures as the first four bytes of each ZIP structure, read little-endian.
constexpr quint32 LOCAL_SIGNATURE = 0x04034b50;
constexpr quint32 CENTRAL_SIGNATURE = 0x02014b50;
constexpr quint32 END_SIGNATURE = 0x06054b50;
constexpr quint32 ZIP64_END_SIGNATURE = 0x06064b50;
constexpr quint32 ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr quint16 ZIP64_EXTRA_ID = 0x0001;
constexpr quint16 UNICODE_PATH_EXTRA_ID = 0x7075;
constexpr quint16 UTF8_FLAG = 0x0800;
// Sets the size of each read from an added file, each deflate output buffer and each compressed
// read when inflating.
constexpr qint64 CHUNK = 1048576;

// Indexed by byte − 128 for bytes 128 to 255; bytes below 128 are taken as they are by
// decode_cp437.
const char16_t kCp437High[128] = {0x00C7,0x00FC,0x00E9,0x00E2,0x00E4,0x00E0,0x00E5,0x00E7,0x00EA,0x00EB,0x00E8,0x00EF,0x00EE,0x00EC,0x00C4,0x00C5,0x00C9,0x00E6,0x00C6,0x00F4,0x00F6,0x00F2,0x00FB,0x00F9,0x00FF,0x00D6,0x00DC,0x00A2,0x00A3,0x00A5,0x20A7,0x0192,0x00E1,0x00ED,0x00F3,0x00FA,0x00F1,0x00D1,0x00AA,0x00BA,0x00BF,0x2310,0x00AC,0x00BD,0x00BC,0x00A1,0x00AB,0x00BB,0x2591,0x2592,0x2593,0x2502,0x2524,0x2561,0x2562,0x2556,0x2555,0x2563,0x2551,0x2557,0x255D,0x255C,0x255B,0x2510,0x2514,0x2534,0x252C,0x251C,0x2500,0x253C,0x255E,0x255F,0x255A,0x2554,0x2569,0x2566,0x2560,0x2550,0x256C,0x2567,0x2568,0x2564,0x2565,0x2559,0x2558,0x2552,0x2553,0x256B,0x256A,0x2518,0x250C,0x2588,0x2584,0x258C,0x2590,0x2580,0x03B1,0x00DF,0x0393,0x03C0,0x03A3,0x03C3,0x00B5,0x03C4,0x03A6,0x0398,0x03A9,0x03B4,0x221E,0x03C6,0x03B5,0x2229,0x2261,0x00B1,0x2265,0x2264,0x2320,0x2321,0x00F7,0x2248,0x00B0,0x2219,0x00B7,0x221A,0x207F,0x00B2,0x25A0,0x00A0};

// Format errors are thrown as std::runtime_error with a UTF-8 message; callers catch
// std::exception and read what().
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// These readers do not check bounds, so each caller must know that 2, 4 or 8 bytes are there.
quint16 u16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}
quint64 u64(const char* p)
{
    return qFromLittleEndian<quint64>(p);
}

// These append in little-endian order, the byte order of every ZIP field.
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put64(QByteArray& out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// A short read counts as damage, so a structure that claims bytes past the end of the file fails
// here instead of being parsed from partial data.
QByteArray read_at(QFile& file, quint64 offset, qint64 size)
{
    if (!file.seek(static_cast<qint64>(offset)))
        fail(QStringLiteral("ZIP 파일을 읽을 수 없습니다: ") + file.fileName());
    QByteArray data = file.read(size);
    if (data.size() != size)
        fail(QStringLiteral("ZIP 파일이 손상되었습니다: ") + file.fileName());
    return data;
}

// Stateless decoding with an error check makes this a test as well: *text is set only for valid
// UTF-8, and a failed attempt leaves the caller's string as it was.
bool decode_valid_utf8(const QByteArray& bytes, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *text = decoded;
    return true;
}

// The UTF-8 name of an Info-ZIP Unicode Path record, taken only while its CRC
// still matches the stored name: a tool that renamed the member without
// knowing the record leaves a stale one behind.
bool unicode_path_name(const QByteArray& extra, const QByteArray& raw_name, QString* text)
{
    // Records are a 2-byte id, a 2-byte size and their data; a record that runs past the field
    // ends the search with no name.
    for (qsizetype i = 0; i + 4 <= extra.size();) {
        const quint16 id = u16(extra.constData() + i);
        const quint16 size = u16(extra.constData() + i + 2);
        if (i + 4 + size > extra.size())
            return false;
        // Version 1 is followed by a 4-byte CRC of the raw name and then the UTF-8 name, hence the
        // name from offset 9 with size − 5 bytes; the first such record decides, even when it is
        // stale or empty.
        if (id == UNICODE_PATH_EXTRA_ID && size >= 5 && extra.at(i + 4) == 1) {
            const quint32 stored_crc = u32(extra.constData() + i + 5);
            const auto actual_crc = static_cast<quint32>(
                ::crc32(0, reinterpret_cast<const Bytef*>(raw_name.constData()), static_cast<uInt>(raw_name.size())));
            return stored_crc == actual_crc && decode_valid_utf8(extra.mid(i + 9, size - 5), text) &&
                   !text->isEmpty();
        }
        i += 4 + size;
    }
    return false;
}

// Held as an atomic int, so set_zip_name_encoding and name decoding on other threads do not race;
// it starts as System.
std::atomic<int> chosen_name_encoding{static_cast<int>(ZipNameEncoding::System)};

// Names without the UTF-8 flag come from tools that wrote whatever the system
// used: Info-ZIP on Linux writes UTF-8 unflagged, Korean Windows writes CP949.
// Reading those as CP437 (the format's nominal default) turns every Korean
// name into line-drawing garbage, so CP437 is only the last resort.
QString decode_member_name(const QByteArray& raw_name, quint16 flags, const QByteArray& extra)
{
    // Flagged names are taken as UTF-8 without validation; an unflagged ASCII name returns at the
    // UTF-8 test at the latest.
    if ((flags & UTF8_FLAG) != 0)
        return QString::fromUtf8(raw_name);
    QString text;
    if (unicode_path_name(extra, raw_name, &text))
        return text;
    if (decode_valid_utf8(raw_name, &text))
        return text;
    switch (zip_name_encoding()) {
    case ZipNameEncoding::System:
        // When the chosen legacy decoder rejects the bytes, the name falls through to CP437, which
        // maps any byte.
        if (platform::decode_legacy_multibyte(raw_name, &text))
            return text;
        break;
    case ZipNameEncoding::Cp949:
        if (platform::decode_cp949(raw_name, &text))
            return text;
        break;
    case ZipNameEncoding::Cp437:
        break;
    }
    return decode_cp437(raw_name);
}

// Removes the ZIP64 record from an extra field (it is rewritten from the sizes).
QByteArray without_zip64(const QByteArray& extra)
{
    QByteArray kept;
    // Other records are copied whole and in order; a record that overruns the field ends the copy,
    // dropping it and everything after it.
    for (qsizetype i = 0; i + 4 <= extra.size();) {
        const quint16 id = u16(extra.constData() + i);
        const quint16 size = u16(extra.constData() + i + 2);
        if (i + 4 + size > extra.size())
            break;
        if (id != ZIP64_EXTRA_ID)
            kept.append(extra.mid(i, 4 + size));
        i += 4 + size;
    }
    return kept;
}

// Streams one member's data from its own QFile, copying stored bytes or inflating raw deflate
// (negative window bits mean no zlib header). remaining_ counts compressed bytes still to read
// from the file and produced_ the bytes handed out; the CRC and size are checked when read returns
// 0.
class StoredOrDeflatedReader final : public MemberReader {
public:
    StoredOrDeflatedReader(const QString& path, const Member& member, quint64 data_offset)
        : file_(path), member_(member), remaining_(member.compressed_size)
    {
        if (!file_.open(QIODevice::ReadOnly) || !file_.seek(static_cast<qint64>(data_offset)))
            fail(QStringLiteral("ZIP 파일을 읽을 수 없습니다: ") + path);
        // For stored data both sizes must agree, since reading stops at the compressed size while
        // the final check compares the uncompressed one.
        if (member.method == 0 && member.compressed_size != member.uncompressed_size)
            fail(QStringLiteral("ZIP 항목이 손상되었습니다: ") + member.name);
        if (member.method == 8) {
            stream_ = {};
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
                fail(QStringLiteral("압축 해제를 시작할 수 없습니다."));
            inflating_ = true;
        }
    }
    ~StoredOrDeflatedReader() override
    {
        if (inflating_)
            inflateEnd(&stream_);
    }

    qint64 read(char* buffer, qint64 max) override
    {
        if (done_)
            return 0;
        // Asking for one byte more than the member still owes is enough to see a
        // member that yields more than it declared (a zip bomb) without inflating it.
        const quint64 owed = member_.uncompressed_size - produced_;
        // For a member declaring 100 bytes with 90 produced and max 4096, max becomes 11; an
        // eleventh byte pushes produced_ to 101 and fails.
        if (owed < static_cast<quint64>(max))
            max = static_cast<qint64>(owed) + 1;
        qint64 got = member_.method == 0 ? read_stored(buffer, max) : read_deflated(buffer, max);
        if (got > 0) {
            produced_ += static_cast<quint64>(got);
            if (produced_ > member_.uncompressed_size)
                fail(QStringLiteral("ZIP 항목이 적힌 크기보다 큽니다(손상된 파일): ") + member_.name);
            crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
        }
        // A return of 0 triggers the checks once; done_ makes later calls return 0 without
        // repeating them.
        if (got == 0) {
            done_ = true;
            if (crc_ != member_.crc || produced_ != member_.uncompressed_size)
                fail(QStringLiteral("CRC 오류: %1").arg(member_.name));
        }
        return got;
    }

private:
    qint64 read_stored(char* buffer, qint64 max)
    {
        // For stored data remaining_ equals the declared size, so want reaches 0 exactly when all
        // declared bytes are read.
        const qint64 want = static_cast<qint64>(std::min<quint64>(remaining_, static_cast<quint64>(max)));
        if (want == 0)
            return 0;
        const qint64 got = file_.read(buffer, want);
        if (got < 0)
            fail(QStringLiteral("ZIP 파일을 읽을 수 없습니다: ") + member_.name);
        if (got == 0)
            fail(QStringLiteral("압축 데이터가 잘려 있습니다: ") + member_.name);
        remaining_ -= static_cast<quint64>(got);
        return got;
    }

    qint64 read_deflated(char* buffer, qint64 max)
    {
        // avail_out is a 32-bit uInt, so one call hands out at most 1 GiB.
        const uInt room = static_cast<uInt>(std::min<qint64>(max, 1 << 30));
        stream_.next_out = reinterpret_cast<Bytef*>(buffer);
        stream_.avail_out = room;
        while (stream_.avail_out > 0 && !finished_) {
            // Input is refilled only after zlib has used the last chunk, in pieces of at most
            // CHUNK and never past the member's compressed size.
            if (stream_.avail_in == 0 && remaining_ > 0) {
                const qint64 want = static_cast<qint64>(std::min<quint64>(remaining_, CHUNK));
                input_ = file_.read(want);
                if (input_.isEmpty())
                    fail(QStringLiteral("압축 데이터가 잘려 있습니다: ") + member_.name);
                remaining_ -= static_cast<quint64>(input_.size());
                stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
                stream_.avail_in = static_cast<uInt>(input_.size());
            }
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                finished_ = true;
            } else if (status == Z_BUF_ERROR && stream_.avail_in == 0) {
                // The stream wants more input: read on, unless the member's data are all used up.
                if (remaining_ == 0)
                    fail(QStringLiteral("압축 데이터가 잘려 있습니다: ") + member_.name);
            } else if (status != Z_OK) {
                fail(QStringLiteral("압축 데이터가 손상되었습니다: ") + member_.name);
            }
            if (stream_.avail_out < room)
                break;  // hand out what we have
        }
        // For a positive max the loop ends without output only when the stream has ended, so 0
        // then means end of data to read().
        return static_cast<qint64>(room - stream_.avail_out);
    }

    QFile file_;
    // A copy, so the reader does not depend on the archive's member list, which edits change.
    Member member_;
    quint64 remaining_;
    quint64 produced_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
    z_stream stream_{};
    QByteArray input_;
    // Set only after inflateInit2 succeeded, so the destructor calls inflateEnd only then.
    bool inflating_ = false;
    bool finished_ = false;
    bool done_ = false;
};

// Side files sit in the archive's folder, named from the first 12 hex digits of the SHA-256 of its
// file name, so each archive has its own journal and lock; the leading dot hides them on Unix.
QString side_file(const QString& archive, const char* suffix)
{
    const QFileInfo info(archive);
    const QByteArray hash =
        QCryptographicHash::hash(info.fileName().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return info.absolutePath() + QStringLiteral("/.vdz-") + QString::fromLatin1(hash) + QLatin1String(suffix);
}

constexpr char JOURNAL_MAGIC[] = "VDZJ";

// On disk: the magic, old_length and directory_offset as 8-byte values, the saved bytes, then a
// CRC-32 of everything before it.
struct Journal {
    quint64 old_length = 0;
    quint64 directory_offset = 0;
    QByteArray saved;  // the file from directory_offset to old_length
};

// A journal that is missing, torn or not ours reads as nothing: then the edit
// that wrote it had not yet touched the archive.
bool read_journal(const QString& path, Journal* journal)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    // 24 bytes is the smallest whole journal: 4 for the magic, 8 + 8 for the two numbers and 4 for
    // the CRC.
    if (data.size() < 24 || !data.startsWith(JOURNAL_MAGIC))
        return false;
    const qsizetype body = data.size() - 4;
    if (u32(data.constData() + body) !=
        static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(body))))
        return false;
    journal->old_length = u64(data.constData() + 4);
    journal->directory_offset = u64(data.constData() + 12);
    journal->saved = data.mid(20, body - 20);
    // A journal whose saved bytes do not span exactly directory_offset to old_length is refused.
    return journal->directory_offset + static_cast<quint64>(journal->saved.size()) == journal->old_length;
}

// Puts the saved directory back: the file becomes what it was before the edit.
void restore_from(QFile& archive, const Journal& journal)
{
    QString error;
    // The old directory and end records go back at their offset, the file is cut to its old
    // length, dropping any new directory past it, and all is synced before the journal may be
    // deleted.
    if (!archive.seek(static_cast<qint64>(journal.directory_offset)) || archive.write(journal.saved) != journal.saved.size() ||
        !archive.resize(static_cast<qint64>(journal.old_length)) || !archive.flush() ||
        !platform::sync_handle(archive.handle(), &error))
        fail(QStringLiteral("ZIP 파일을 이전 상태로 되돌릴 수 없습니다: ") + archive.fileName());
}

std::unique_ptr<QLockFile> take_edit_lock(const QString& path)
{
    auto lock = std::make_unique<QLockFile>(Archive::lock_path(path));
    lock->setStaleLockTime(0);  // only a lock whose process is gone is stale
    // tryLock(0) does not wait: a second editor fails at once instead of blocking.
    if (lock->tryLock(0))
        return lock;
    // LockFailedError means another holder; any other error means the lock file itself could not
    // be made.
    if (lock->error() == QLockFile::LockFailedError)
        fail(QStringLiteral("다른 작업이 이 ZIP 파일을 편집하고 있습니다: ") + path);
    fail(QStringLiteral("ZIP 파일이 있는 폴더에 편집용 잠금 파일을 만들 수 없습니다: ") + Archive::lock_path(path));
}

// An edit that died (killed, power loss) left its journal: undo it before the
// archive is read. A journal of an edit still running is left alone.
void recover_unfinished_edit(const QString& path, QLockFile* held_lock)
{
    const QString journal_file = Archive::journal_path(path);
    if (!QFileInfo::exists(journal_file))
        return;
    std::unique_ptr<QLockFile> own_lock;
    // A caller that already holds the lock passes it in, since a second QLockFile on the same path
    // would fail against the first.
    if (held_lock == nullptr)
        own_lock = take_edit_lock(path);
    Journal journal;
    // An unreadable journal means its edit never touched the archive, so only the journal file is
    // deleted.
    if (read_journal(journal_file, &journal)) {
        QFile archive(path);
        if (!archive.open(QIODevice::ReadWrite))
            fail(QStringLiteral("ZIP 파일을 이전 상태로 되돌릴 수 없습니다: ") + path);
        // An archive shorter than the saved offset cannot be rebuilt from the saved bytes, so it
        // is reported as damaged and the journal is kept.
        if (static_cast<quint64>(archive.size()) < journal.directory_offset)
            fail(QStringLiteral("ZIP 파일이 손상되었습니다: ") + path);
        restore_from(archive, journal);
    }
    QFile::remove(journal_file);
}

}  // namespace

QString Archive::journal_path(const QString& archive)
{
    return side_file(archive, ".journal");
}

QString Archive::lock_path(const QString& archive)
{
    return side_file(archive, ".lock");
}

void set_zip_name_encoding(ZipNameEncoding encoding)
{
    chosen_name_encoding.store(static_cast<int>(encoding));
}

ZipNameEncoding zip_name_encoding()
{
    return static_cast<ZipNameEncoding>(chosen_name_encoding.load());
}

ZipNameEncoding zip_name_encoding_from_setting(const QString& value)
{
    // Case, outer spaces, dashes and underscores are ignored, so "EUC-KR" and "ibm_437" both
    // match; anything unknown means System.
    const QString name = value.trimmed().toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    if (name == QLatin1String("cp949") || name == QLatin1String("949") || name == QLatin1String("euckr") ||
        name == QLatin1String("uhc"))
        return ZipNameEncoding::Cp949;
    if (name == QLatin1String("cp437") || name == QLatin1String("437") || name == QLatin1String("ibm437"))
        return ZipNameEncoding::Cp437;
    return ZipNameEncoding::System;
}

QString decode_cp437(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.append(byte < 128 ? QChar(byte) : QChar(kCp437High[byte - 128]));
    }
    return text;
}

quint32 file_mode_bits(const QString& path)
{
    // Builds a Unix st_mode from the regular-file type bits and the nine permission bits Qt
    // reports, so rw-r--r-- gives 0100644.
    const QFile::Permissions p = QFileInfo(path).permissions();
    return 0100000 | ((p & QFile::ReadOwner) ? 0400 : 0) | ((p & QFile::WriteOwner) ? 0200 : 0) |
           ((p & QFile::ExeOwner) ? 0100 : 0) | ((p & QFile::ReadGroup) ? 040 : 0) | ((p & QFile::WriteGroup) ? 020 : 0) |
           ((p & QFile::ExeGroup) ? 010 : 0) | ((p & QFile::ReadOther) ? 04 : 0) | ((p & QFile::WriteOther) ? 02 : 0) |
           ((p & QFile::ExeOther) ? 01 : 0);
}

void to_dos_time(const QDateTime& local, quint16* dos_time, quint16* dos_date)
{
    // DOS stamps hold local time in two-second steps: hour in bits 11 to 15, minute in 5 to 10 and
    // seconds / 2 in 0 to 4, and years since 1980, month and day the same way. Invalid or earlier
    // times become the first moment of 1980, later ones the last even second of 2107, and 31
    // seconds is stored as 15.
    QDateTime when = local.toLocalTime();
    if (!when.isValid() || when.date().year() < 1980)
        when = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    if (when.date().year() > 2107)
        when = QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58));
    *dos_time = static_cast<quint16>((when.time().hour() << 11) | (when.time().minute() << 5) | (when.time().second() / 2));
    *dos_date = static_cast<quint16>(((when.date().year() - 1980) << 9) | (when.date().month() << 5) | when.date().day());
}

double Member::mtime() const
{
    // An all-zero stamp, or one naming an impossible date such as month 0 or 13, gives 0.
    if (dos_date == 0 && dos_time == 0)
        return 0.0;
    const QDate date(1980 + (dos_date >> 9), (dos_date >> 5) & 0x0F, dos_date & 0x1F);
    const QTime time(dos_time >> 11, (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2);
    const QDateTime local(date, time, Qt::LocalTime);
    return local.isValid() ? static_cast<double>(local.toSecsSinceEpoch()) : 0.0;
}

Archive::Archive(const QString& path) : path_(path)
{
    // Any edit that died is undone before the directory is read, so members_ describes the archive
    // as it was before that edit.
    recover_unfinished_edit(path_, nullptr);
    read_directory();
}

Archive::Archive(const QString& path, Scratch) : path_(path), journaled_(false)
{
    // Scratch archives skip recovery and, with journaled_ false, edit without a lock or a journal.
    read_directory();
}

void Archive::create_empty(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("ZIP 파일을 만들 수 없습니다: ") + path);
    // An end record with zero counts and offsets: the signature and 18 zero bytes, the 22-byte
    // minimum read_directory accepts.
    QByteArray end;
    put32(end, END_SIGNATURE);
    end.append(QByteArray(18, '\0'));
    if (file.write(end) != end.size())
        fail(QStringLiteral("ZIP 파일을 만들 수 없습니다: ") + path);
}

Archive::~Archive()
{
    // An edit still open when the archive is destroyed is abandoned, restoring the old directory.
    if (file_)
        abandon();
}

void Archive::read_directory()
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("ZIP 파일을 열 수 없습니다: ") + path_);
    const qint64 size = file.size();
    if (size < 22)
        fail(QStringLiteral("ZIP 파일이 아닙니다: ") + path_);
    // The end record is 22 bytes plus a comment of at most 65535, so it lies within the last 65557
    // bytes; the search runs backwards, so the signature nearest the end wins.
    const qint64 tail_size = std::min<qint64>(size, 22 + 65535);
    const QByteArray tail = read_at(file, static_cast<quint64>(size - tail_size), tail_size);
    qsizetype end = -1;
    for (qsizetype i = tail.size() - 22; i >= 0; --i)
        if (u32(tail.constData() + i) == END_SIGNATURE) {
            end = i;
            break;
        }
    if (end < 0)
        fail(QStringLiteral("ZIP 파일이 아닙니다: ") + path_);
    const char* e = tail.constData() + end;
    const QString damaged = QStringLiteral("ZIP 디렉터리가 손상되었습니다: ") + path_;
    // From the end record: the total entry count at offset 10, directory size at 12, directory
    // offset at 16 and comment length at 20.
    quint64 count = u16(e + 10);
    quint64 cd_size = u32(e + 12);
    quint64 cd_offset = u32(e + 16);
    archive_comment_ = tail.mid(end + 22, u16(e + 20));
    const quint64 end_position = static_cast<quint64>(size - tail_size + end);
    // Where the directory must end: at the ZIP64 end record when there is one,
    // else at the end record.
    quint64 directory_end = end_position;
    bool zip64 = false;
    // A ZIP64 locator is the 20 bytes right before the end record, and its 8-byte field at offset
    // 8 holds the ZIP64 end record's position.
    if (end >= 20 && u32(tail.constData() + end - 20) == ZIP64_LOCATOR_SIGNATURE) {
        const quint64 zip64_end = u64(tail.constData() + end - 20 + 8);
        // The 56-byte ZIP64 end record and the 20-byte locator must both fit before the end
        // record.
        if (zip64_end > end_position || end_position - zip64_end < 56 + 20)
            fail(QStringLiteral("ZIP64 정보가 손상되었습니다: ") + path_);
        const QByteArray record = read_at(file, zip64_end, 56);
        if (u32(record.constData()) != ZIP64_END_SIGNATURE)
            fail(QStringLiteral("ZIP64 정보가 손상되었습니다: ") + path_);
        count = u64(record.constData() + 32);
        cd_size = u64(record.constData() + 40);
        cd_offset = u64(record.constData() + 48);
        directory_end = zip64_end;
        zip64 = true;
    }
    // Checked by subtraction so that cd_offset + cd_size is never formed and cannot overflow.
    if (cd_size > directory_end || cd_offset > directory_end - cd_size)
        fail(damaged);
    // A directory that ends before its end record means bytes were put in front
    // of the archive without adjusting its offsets (or the offsets are wrong):
    // everything is then read that many bytes further on, and checked.
    prefix_bytes_ = directory_end - cd_size - cd_offset;
    // With 1000 bytes put in front of an archive whose 200-byte directory claims offset 5000, the
    // directory ends at 6200, prefix_bytes_ is 1000 and every offset is read 1000 bytes further
    // on; a shifted ZIP64 archive is refused instead.
    if (prefix_bytes_ > 0 && zip64)
        fail(damaged);
    cd_offset += prefix_bytes_;
    directory_offset_ = cd_offset;
    // Each central entry takes at least 46 bytes, so a larger count is impossible and is refused
    // before memory is reserved for it.
    if (count > cd_size / 46)
        fail(damaged);
    const QByteArray directory = read_at(file, cd_offset, static_cast<qint64>(cd_size));
    members_.clear();
    members_.reserve(static_cast<size_t>(count));
    qsizetype at = 0;
    while (at < directory.size()) {
        const char* c = directory.constData() + at;
        if (at + 46 > directory.size() || u32(c) != CENTRAL_SIGNATURE)
            fail(damaged);
        Member m;
        m.version_made_by = u16(c + 4);
        m.version_needed = u16(c + 6);
        m.flags = u16(c + 8);
        m.method = u16(c + 10);
        m.dos_time = u16(c + 12);
        m.dos_date = u16(c + 14);
        m.crc = u32(c + 16);
        m.compressed_size = u32(c + 20);
        m.uncompressed_size = u32(c + 24);
        const quint16 name_length = u16(c + 28);
        const quint16 extra_length = u16(c + 30);
        const quint16 comment_length = u16(c + 32);
        m.internal_attributes = u16(c + 36);
        m.external_attributes = u32(c + 38);
        m.local_header_offset = u32(c + 42);
        if (at + 46 + name_length + extra_length + comment_length > directory.size())
            fail(QStringLiteral("ZIP 디렉터리가 손상되었습니다: ") + path_);
        m.raw_name = directory.mid(at + 46, name_length);
        const QByteArray extra = directory.mid(at + 46 + name_length, extra_length);
        m.comment = directory.mid(at + 46 + name_length + extra_length, comment_length);
        // ZIP64 values appear in this order, each only when its field above is saturated.
        for (qsizetype i = 0; i + 4 <= extra.size();) {
            const quint16 id = u16(extra.constData() + i);
            const quint16 length = u16(extra.constData() + i + 2);
            if (id == ZIP64_EXTRA_ID) {
                qsizetype p = i + 4;
                // stop keeps reads inside both the record and the extra field, so a short record
                // fills only the values it has room for.
                const qsizetype stop = std::min<qsizetype>(i + 4 + length, extra.size());
                if (m.uncompressed_size == 0xFFFFFFFFu && p + 8 <= stop) {
                    m.uncompressed_size = u64(extra.constData() + p);
                    p += 8;
                }
                if (m.compressed_size == 0xFFFFFFFFu && p + 8 <= stop) {
                    m.compressed_size = u64(extra.constData() + p);
                    p += 8;
                }
                if (m.local_header_offset == 0xFFFFFFFFu && p + 8 <= stop)
                    m.local_header_offset = u64(extra.constData() + p);
            }
            i += 4 + length;
        }
        // The ZIP64 record is dropped because write_directory writes a fresh one from the current
        // values; the name is decoded from the full extra, which may hold a Unicode Path record.
        m.extra = without_zip64(extra);
        m.name = decode_member_name(m.raw_name, m.flags, extra);
        // A member must lie wholly before the directory.
        m.local_header_offset += prefix_bytes_;
        // At least the 30-byte fixed header and then the compressed data must fit before the
        // directory, checked by subtraction so no sum can overflow.
        if (m.local_header_offset > cd_offset || cd_offset - m.local_header_offset < 30 ||
            m.compressed_size > cd_offset - m.local_header_offset - 30)
            fail(damaged);
        members_.push_back(std::move(m));
        at += 46 + name_length + extra_length + comment_length;
    }
    // Every member the end record counts, and no more (without ZIP64 records the
    // count field holds only the low 16 bits).
    if (zip64 ? members_.size() != count : (members_.size() & 0xFFFF) != count)
        fail(damaged);
    if (prefix_bytes_ > 0) {
        // Only accept the shifted reading when every member's local header is really there.
        for (const Member& m : members_) {
            const QByteArray header = read_at(file, m.local_header_offset, 4);
            if (u32(header.constData()) != LOCAL_SIGNATURE)
                fail(damaged);
        }
    }
}

std::unique_ptr<MemberReader> Archive::open_member(const Member& member)
{
    // Encryption and any method but stored (0) and deflate (8) are refused before the file is
    // opened.
    if (member.encrypted())
        fail(QStringLiteral("암호화된 ZIP 항목은 열 수 없습니다: ") + member.name);
    if (member.method != 0 && member.method != 8)
        fail(QStringLiteral("지원하지 않는 압축 방식입니다: ") + member.name);
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("ZIP 파일을 열 수 없습니다: ") + path_);
    const QByteArray header = read_at(file, member.local_header_offset, 30);
    if (u32(header.constData()) != LOCAL_SIGNATURE)
        fail(QStringLiteral("ZIP 항목이 손상되었습니다: ") + member.name);
    // The local name and extra lengths at offsets 26 and 28 may differ from the central
    // directory's, so the data offset is taken from the local header.
    const quint64 data_offset = member.local_header_offset + 30 + u16(header.constData() + 26) + u16(header.constData() + 28);
    return std::make_unique<StoredOrDeflatedReader>(path_, member, data_offset);
}

void Archive::begin_edit()
{
    // Calling it again during an edit does nothing.
    if (file_)
        return;
    std::unique_ptr<QLockFile> lock;
    if (journaled_) {
        // Archives with data in front are refused both before and after the directory is read
        // again, since the reread may find a different layout.
        if (prefix_bytes_ > 0)
            fail(QStringLiteral("앞에 다른 데이터가 붙은 ZIP 파일은 편집할 수 없습니다: ") + path_);
        lock = take_edit_lock(path_);
        // The file may have changed since it was read (another program, an edit
        // that died): edit what is on disk now.
        recover_unfinished_edit(path_, lock.get());
        // The lock is taken, a dead edit undone and the directory reread before the journal is
        // written, so the journal saves what is on disk now.
        read_directory();
        if (prefix_bytes_ > 0)
            fail(QStringLiteral("앞에 다른 데이터가 붙은 ZIP 파일은 편집할 수 없습니다: ") + path_);
        write_journal();
    }
    file_ = std::make_unique<QFile>(path_);
    if (!file_->open(QIODevice::ReadWrite)) {
        // On failure the journal just written is removed, and the lock is released as lock goes
        // out of scope.
        file_.reset();
        if (journaled_)
            QFile::remove(journal_path(path_));
        fail(QStringLiteral("ZIP 파일에 쓸 수 없습니다: ") + path_);
    }
    lock_ = std::move(lock);
    // Kept so that abandon can restore the member list, including members remove_members dropped.
    members_before_edit_ = members_;
    // New members are written from the old directory's offset on, over the old directory, whose
    // bytes the journal holds.
    write_position_ = directory_offset_;
    changed_ = false;
}

void Archive::write_journal()
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("ZIP 파일을 열 수 없습니다: ") + path_);
    const quint64 old_length = static_cast<quint64>(file.size());
    QByteArray journal(JOURNAL_MAGIC, 4);
    put64(journal, old_length);
    put64(journal, directory_offset_);
    // Saves everything from the directory to the end of the file, the only bytes an edit
    // overwrites.
    journal.append(read_at(file, directory_offset_, static_cast<qint64>(old_length - directory_offset_)));
    put32(journal, static_cast<quint32>(
                       crc32(0, reinterpret_cast<const Bytef*>(journal.constData()), static_cast<uInt>(journal.size()))));
    // Written whole under a fresh name and only then given the journal's name, so
    // a journal is either complete or absent.
    QString error;
    const QString temporary = platform::create_temp_file(QFileInfo(path_).absolutePath(), &error);
    if (temporary.isEmpty())
        fail(QStringLiteral("ZIP 편집 기록 파일을 만들 수 없습니다: %1 (%2)").arg(journal_path(path_), error));
    if (!platform::write_file_durably(temporary, journal, &error) ||
        !platform::replace_file(temporary, journal_path(path_), &error) ||
        !platform::sync_folder(QFileInfo(path_).absolutePath(), &error)) {
        QFile::remove(temporary);
        QFile::remove(journal_path(path_));  // ours: an older one was undone before
        fail(QStringLiteral("ZIP 편집 기록 파일을 만들 수 없습니다: %1 (%2)").arg(journal_path(path_), error));
    }
}

void Archive::finish_edit(bool restore)
{
    // With restore, the journal is read back and applied through the still-open file; if that
    // fails the journal is kept so the next open tries again. Without restore the journal is
    // deleted, since commit has synced the new directory.
    bool journal_done = journaled_;
    if (restore && journaled_) {
        Journal journal;
        journal_done = false;
        if (read_journal(journal_path(path_), &journal)) {
            try {
                restore_from(*file_, journal);
                directory_offset_ = journal.directory_offset;
                journal_done = true;
            } catch (const std::exception&) {
                // The journal stays; the next open of the archive puts the old directory back.
            }
        }
    }
    if (restore)
        members_ = members_before_edit_;
    file_->close();
    file_.reset();
    if (journal_done)
        QFile::remove(journal_path(path_));
    members_before_edit_.clear();
    // The lock goes only after the journal is deleted, so another editor never takes this edit's
    // journal for one left by a dead edit.
    lock_.reset();
}

int Archive::remove_members(const std::function<bool(const Member&)>& drop)
{
    const size_t before = members_.size();
    // Only the list in memory changes; the members' data stay in the file, and changed_ makes
    // commit write a directory without them.
    members_.erase(std::remove_if(members_.begin(), members_.end(), drop), members_.end());
    const int dropped = static_cast<int>(before - members_.size());
    changed_ = changed_ || dropped > 0;
    return dropped;
}

void Archive::add_directory(const QString& name, const QDateTime& mtime)
{
    // A directory member is a name ending in a slash with no data; 040755 is the Unix directory
    // type with rwxr-xr-x.
    add_member(name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/'), mtime, 040755,
               [](char*, qint64) -> qint64 { return 0; });
}

void Archive::add_member(const QString& name, const QDateTime& mtime, quint32 mode,
                         const std::function<qint64(char*, qint64)>& read)
{
    // Starting the edit here lets a caller add members without calling begin_edit first.
    if (!file_)
        begin_edit();
    Member m;
    bool ascii = true;
    for (const QChar ch : name)
        ascii = ascii && ch.unicode() < 128;
    // The UTF-8 flag is set only when the name has a character outside ASCII.
    m.raw_name = ascii ? name.toLatin1() : name.toUtf8();
    m.name = name;
    m.flags = ascii ? 0 : UTF8_FLAG;
    const bool directory = name.endsWith(QLatin1Char('/'));
    m.method = directory ? 0 : 8;
    m.version_needed = 45;  // ZIP64 extras may be present
    m.version_made_by = 0x032D;  // Unix, 4.5
    to_dos_time(mtime, &m.dos_time, &m.dos_date);
    // The Unix mode fills the upper 16 bits of the external attributes; 0x10 is the MS-DOS
    // directory attribute.
    m.external_attributes = (mode << 16) | (directory ? 0x10 : 0);
    m.local_header_offset = write_position_;

    // The local header carries a ZIP64 record from the start, so sizes of any
    // length can be filled in afterwards without moving the data.
    QByteArray header;
    put32(header, LOCAL_SIGNATURE);
    put16(header, m.version_needed);
    put16(header, m.flags);
    put16(header, m.method);
    put16(header, m.dos_time);
    put16(header, m.dos_date);
    // The CRC is written as 0 and both sizes as 0xFFFFFFFF, which sends readers to the ZIP64
    // record; the real values are patched in after the data.
    put32(header, 0);
    put32(header, 0xFFFFFFFFu);
    put32(header, 0xFFFFFFFFu);
    put16(header, static_cast<quint16>(m.raw_name.size()));
    // 20 bytes of extra: 2 for the id, 2 for the size and two 8-byte sizes.
    put16(header, 20);
    header.append(m.raw_name);
    put16(header, ZIP64_EXTRA_ID);
    put16(header, 16);
    put64(header, 0);
    put64(header, 0);
    if (!file_->seek(static_cast<qint64>(write_position_)) || file_->write(header) != header.size())
        fail(QStringLiteral("ZIP 파일에 쓸 수 없습니다: ") + path_);

    uLong crc = crc32(0, nullptr, 0);
    quint64 in_total = 0;
    quint64 out_total = 0;
    std::vector<char> input(static_cast<size_t>(CHUNK));
    std::vector<char> output(static_cast<size_t>(CHUNK));
    z_stream z{};
    // Raw deflate at level 6 without a zlib header, matching the negative window bits the reader
    // uses.
    if (!directory && deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail(QStringLiteral("압축을 시작할 수 없습니다."));
    try {
        bool end = directory;
        while (!end) {
            const qint64 got = read(input.data(), CHUNK);
            // A read of 0 or less ends the source, and that last pass still calls deflate with
            // Z_FINISH and no input to flush what zlib holds.
            end = got <= 0;
            if (got > 0) {
                crc = crc32(crc, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(got));
                in_total += static_cast<quint64>(got);
            }
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(std::max<qint64>(0, got));
            // deflate runs until it leaves output room, so all it can produce for this input is
            // written before the next read.
            do {
                z.next_out = reinterpret_cast<Bytef*>(output.data());
                z.avail_out = static_cast<uInt>(CHUNK);
                deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
                const qint64 produced = CHUNK - z.avail_out;
                if (produced > 0 && file_->write(output.data(), produced) != produced)
                    fail(QStringLiteral("ZIP 파일에 쓸 수 없습니다: ") + path_);
                out_total += static_cast<quint64>(produced);
            } while (z.avail_out == 0);
        }
    } catch (...) {
        if (!directory)
            deflateEnd(&z);
        throw;
    }
    if (!directory)
        deflateEnd(&z);
    m.crc = static_cast<quint32>(crc);
    m.uncompressed_size = in_total;
    m.compressed_size = out_total;

    // Fill in the CRC and both sizes now that they are known.
    QByteArray patch;
    put32(patch, m.crc);
    QByteArray sizes;
    put64(sizes, m.uncompressed_size);
    put64(sizes, m.compressed_size);
    // The sizes follow the 30-byte fixed header, the name and the 4-byte ZIP64 record header; the
    // CRC is at offset 14 of the header.
    const quint64 sizes_at = m.local_header_offset + 30 + static_cast<quint64>(m.raw_name.size()) + 4;
    if (!file_->seek(static_cast<qint64>(m.local_header_offset + 14)) || file_->write(patch) != 4 ||
        !file_->seek(static_cast<qint64>(sizes_at)) || file_->write(sizes) != 16)
        fail(QStringLiteral("ZIP 파일에 쓸 수 없습니다: ") + path_);
    // The next member starts right after this one's data: a 60-byte header and 500 compressed
    // bytes at offset 1000 put it at 1560.
    write_position_ = m.local_header_offset + static_cast<quint64>(header.size()) + out_total;
    members_.push_back(std::move(m));
    changed_ = true;
}

void Archive::write_directory(quint64 at)
{
    QByteArray directory;
    for (const Member& m : members_) {
        // When either size needs 64 bits, both go into the record, uncompressed first, and both
        // 32-bit fields hold 0xFFFFFFFF; the offset is added only when it does not fit.
        const bool big_size = m.uncompressed_size >= 0xFFFFFFFFu || m.compressed_size >= 0xFFFFFFFFu;
        const bool big_offset = m.local_header_offset >= 0xFFFFFFFFu;
        QByteArray zip64;
        if (m.uncompressed_size >= 0xFFFFFFFFu || big_size)
            put64(zip64, m.uncompressed_size);
        if (m.compressed_size >= 0xFFFFFFFFu || big_size)
            put64(zip64, m.compressed_size);
        if (big_offset)
            put64(zip64, m.local_header_offset);
        QByteArray extra = m.extra;
        if (!zip64.isEmpty()) {
            QByteArray record;
            put16(record, ZIP64_EXTRA_ID);
            put16(record, static_cast<quint16>(zip64.size()));
            extra = record + zip64 + extra;
        }
        put32(directory, CENTRAL_SIGNATURE);
        put16(directory, m.version_made_by);
        put16(directory, zip64.isEmpty() ? m.version_needed : std::max<quint16>(m.version_needed, 45));
        put16(directory, m.flags);
        put16(directory, m.method);
        put16(directory, m.dos_time);
        put16(directory, m.dos_date);
        put32(directory, m.crc);
        put32(directory, big_size ? 0xFFFFFFFFu : static_cast<quint32>(m.compressed_size));
        put32(directory, big_size ? 0xFFFFFFFFu : static_cast<quint32>(m.uncompressed_size));
        put16(directory, static_cast<quint16>(m.raw_name.size()));
        put16(directory, static_cast<quint16>(extra.size()));
        put16(directory, static_cast<quint16>(m.comment.size()));
        put16(directory, 0);
        put16(directory, m.internal_attributes);
        put32(directory, m.external_attributes);
        put32(directory, big_offset ? 0xFFFFFFFFu : static_cast<quint32>(m.local_header_offset));
        directory.append(m.raw_name);
        directory.append(extra);
        directory.append(m.comment);
    }
    const quint64 count = members_.size();
    const quint64 size = static_cast<quint64>(directory.size());
    // A ZIP64 end record and locator are added when the count, the directory size or its offset do
    // not fit the classic end record, whose fields are then saturated.
    const bool zip64 = count >= 0xFFFF || size >= 0xFFFFFFFFu || at >= 0xFFFFFFFFu;
    if (zip64) {
        const quint64 zip64_end = at + size;
        put32(directory, ZIP64_END_SIGNATURE);
        put64(directory, 44);
        put16(directory, 0x032D);
        put16(directory, 45);
        put32(directory, 0);
        put32(directory, 0);
        put64(directory, count);
        put64(directory, count);
        put64(directory, size);
        put64(directory, at);
        put32(directory, ZIP64_LOCATOR_SIGNATURE);
        put32(directory, 0);
        put64(directory, zip64_end);
        put32(directory, 1);
    }
    put32(directory, END_SIGNATURE);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, static_cast<quint16>(std::min<quint64>(count, 0xFFFF)));
    put16(directory, static_cast<quint16>(std::min<quint64>(count, 0xFFFF)));
    put32(directory, static_cast<quint32>(std::min<quint64>(size, 0xFFFFFFFFu)));
    put32(directory, static_cast<quint32>(std::min<quint64>(at, 0xFFFFFFFFu)));
    put16(directory, static_cast<quint16>(archive_comment_.size()));
    directory.append(archive_comment_);
    // resize cuts off whatever followed, so a directory shorter than the old one leaves no stale
    // bytes behind it.
    if (!file_->seek(static_cast<qint64>(at)) || file_->write(directory) != directory.size() ||
        !file_->resize(static_cast<qint64>(at) + directory.size()) || !file_->flush())
        fail(QStringLiteral("ZIP 파일에 쓸 수 없습니다: ") + path_);
    directory_offset_ = at;
}

void Archive::commit()
{
    if (!file_)
        return;
    try {
        QString error;
        // Without changes no directory is written, but the file is still synced and the journal
        // removed; a failure abandons the edit before rethrowing, so no edit stays open.
        if (changed_)
            write_directory(write_position_);
        if (!platform::sync_handle(file_->handle(), &error))
            fail(QStringLiteral("ZIP 파일에 쓸 수 없습니다: %1 (%2)").arg(path_, error));
    } catch (...) {
        abandon();
        throw;
    }
    finish_edit(false);
}

void Archive::abandon()
{
    if (!file_)
        return;
    // The old directory goes back byte for byte: new data behind it stay
    // unreferenced, and a member that was to be replaced is listed again.
    finish_edit(true);
}

}  // namespace velmor::zip
