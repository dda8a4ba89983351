#include "core/backends/sftp_backend.h"

#include "platform/temp_file.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velmor {

namespace {

using Clock = std::chrono::steady_clock;

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr int CONNECT_PENDING = WSAEWOULDBLOCK;
constexpr int REFUSED = WSAECONNREFUSED;
constexpr int HOST_UNREACHABLE = WSAEHOSTUNREACH;
constexpr int NET_UNREACHABLE = WSAENETUNREACH;
int socket_error() { return WSAGetLastError(); }
bool is_valid(NativeSocket s) { return s != INVALID_SOCKET; }
void close_socket(NativeSocket s) { ::closesocket(s); }
void set_blocking(NativeSocket s, bool blocking)
{
    u_long nonblocking = blocking ? 0 : 1;
    ::ioctlsocket(s, FIONBIO, &nonblocking);
}
int wait_socket(NativeSocket s, short events, int milliseconds)
{
    WSAPOLLFD p{s, events, 0};
    return ::WSAPoll(&p, 1, milliseconds);
}
#else
using NativeSocket = int;
constexpr int CONNECT_PENDING = EINPROGRESS;
constexpr int REFUSED = ECONNREFUSED;
constexpr int HOST_UNREACHABLE = EHOSTUNREACH;
constexpr int NET_UNREACHABLE = ENETUNREACH;
int socket_error() { return errno; }
bool is_valid(NativeSocket s) { return s >= 0; }
void close_socket(NativeSocket s) { ::close(s); }
void set_blocking(NativeSocket s, bool blocking)
{
    const int flags = ::fcntl(s, F_GETFL);
    ::fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}
int wait_socket(NativeSocket s, short events, int milliseconds)
{
    pollfd p{s, events, 0};
    return ::poll(&p, 1, milliseconds);
}
#endif

// OpenSSH's server answers reads of up to 255 KiB, other servers less; 64 KiB
// is what every server takes, and 16 of them in flight keep a fast link busy.
constexpr uint32_t READ_REQUEST_SIZE = 65536;
constexpr int READS_IN_FLIGHT = 16;
constexpr qint64 WRITE_REQUEST_SIZE = 65536;
// Within the 2 MiB channel window OpenSSH opens, so sending never waits on it.
constexpr int WRITES_IN_FLIGHT = 16;

QByteArray remote(const QString& path)
{
    return path.toUtf8();
}

BackendError::Kind kind_of_status(int status)
{
    switch (status) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return BackendError::Kind::NotFound;
    case SSH_FX_PERMISSION_DENIED:
    case SSH_FX_WRITE_PROTECT:
        return BackendError::Kind::PermissionDenied;
    case SSH_FX_FILE_ALREADY_EXISTS:
        return BackendError::Kind::AlreadyExists;
    default:
        return BackendError::Kind::Other;
    }
}

QString reason_of_status(int status)
{
    switch (status) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("없는 경로입니다");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("권한이 없습니다");
    case SSH_FX_WRITE_PROTECT:
        return QStringLiteral("쓰기가 금지되어 있습니다");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("이미 있습니다");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("서버가 지원하지 않는 요청입니다");
    default:
        return QStringLiteral("서버가 요청을 거부했습니다");
    }
}

bool is_directory_mode(const sftp_attributes attributes)
{
    if ((attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS) != 0)
        return (attributes->permissions & 0170000) == 0040000;  // the POSIX file-type bits say folder
    return attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
}

// The message of libssh's handshake failure, told apart where the user can act on it.
bool is_algorithm_mismatch(const QString& error)
{
    return error.contains(QLatin1String("no match for method"), Qt::CaseInsensitive)
           || error.contains(QLatin1String("kex error"), Qt::CaseInsensitive)
           || error.contains(QLatin1String("no common"), Qt::CaseInsensitive);
}

QString posix_normpath(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral(".");
    int slashes = 0;
    if (path.startsWith(QLatin1Char('/')))
        slashes = path.startsWith(QLatin1String("//")) && !path.startsWith(QLatin1String("///")) ? 2 : 1;
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part != QLatin1String("..") || (slashes == 0 && parts.isEmpty())
            || (!parts.isEmpty() && parts.constLast() == QLatin1String(".."))) {
            parts.append(part);
        } else if (!parts.isEmpty()) {
            parts.removeLast();
        }
    }
    const QString joined = QString(slashes, QLatin1Char('/')) + parts.join(QLatin1Char('/'));
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

// Releases the session handles of a constructor that did not finish.
struct HandleGuard {
    ssh_session* session;
    sftp_session* sftp;
    qintptr* socket;
    bool armed = true;
    ~HandleGuard()
    {
        if (!armed)
            return;
        if (*sftp != nullptr)
            sftp_free(*sftp);
        *sftp = nullptr;
        if (*session != nullptr) {
            ssh_disconnect(*session);
            ssh_free(*session);
        }
        *session = nullptr;
        // libssh never closes a socket it was handed.
        if (*socket >= 0)
            close_socket(static_cast<NativeSocket>(*socket));
        *socket = -1;
    }
};

// A remote file read with several requests in flight: a request a round trip
// apart from the next would leave a fast link idle most of the time.
class SftpReadStream final : public ReadStream {
public:
    SftpReadStream(const SftpBackend& owner, sftp_file file, QString path, quint64 known_size)
        : owner_(owner), file_(file), path_(std::move(path)), chunk_(READ_REQUEST_SIZE, Qt::Uninitialized),
          known_size_(known_size)
    {
    }
    ~SftpReadStream() override { close_quietly(); }

    qint64 read(char* buffer, qint64 max) override
    {
        qint64 got = 0;
        while (got < max) {
            if (chunk_pos_ < chunk_len_) {
                const qint64 take = std::min<qint64>(max - got, chunk_len_ - chunk_pos_);
                std::memcpy(buffer + got, chunk_.constData() + chunk_pos_, static_cast<size_t>(take));
                chunk_pos_ += take;
                got += take;
                continue;
            }
            if (!fetch())
                break;
        }
        return got;
    }

    void close() override
    {
        if (file_ == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> lock(owner_.io_lock());
        drain();
        sftp_close(file_);
        file_ = nullptr;
    }

private:
    struct Pending {
        uint32_t id;
        quint64 offset;
        uint32_t length;
    };

    // Fills chunk_ with the next piece of the file; false at its end.
    bool fetch()
    {
        if (file_ == nullptr || at_end_)
            return false;
        std::lock_guard<std::recursive_mutex> lock(owner_.io_lock());
        if (pending_.empty() && next_offset_ >= known_size_) {
            // Past the size the file had when opened: read on one request at a
            // time until the server says the file ends (it may have grown).
            const ssize_t n = sftp_read(file_, chunk_.data(), READ_REQUEST_SIZE);
            owner_.touch();
            if (n < 0)
                owner_.raise_request_error(QStringLiteral("읽기"), path_);
            if (n == 0) {
                at_end_ = true;
                return false;
            }
            next_offset_ += static_cast<quint64>(n);
            chunk_pos_ = 0;
            chunk_len_ = n;
            return true;
        }
        // Requests never reach past the known size: an answer "end of file"
        // marks the whole handle as ended in libssh and would strand the
        // answers to the requests behind it in the session's queue.
        while (static_cast<int>(pending_.size()) < READS_IN_FLIGHT && next_offset_ < known_size_) {
            const uint32_t len = static_cast<uint32_t>(std::min<quint64>(READ_REQUEST_SIZE, known_size_ - next_offset_));
            const int id = sftp_async_read_begin(file_, len);
            if (id < 0)
                owner_.raise_request_error(QStringLiteral("읽기"), path_);
            pending_.push_back({static_cast<uint32_t>(id), next_offset_, len});
            next_offset_ += len;
        }
        // One request just past the known end goes out with the others, so
        // the answer "end of file" needs no round trip of its own (a small
        // file is a few round trips in all). Sent last, it is answered last,
        // with nothing queued behind it.
        if (!probed_end_ && next_offset_ >= known_size_ && static_cast<int>(pending_.size()) < READS_IN_FLIGHT) {
            const int id = sftp_async_read_begin(file_, READ_REQUEST_SIZE);
            if (id < 0)
                owner_.raise_request_error(QStringLiteral("읽기"), path_);
            pending_.push_back({static_cast<uint32_t>(id), next_offset_, READ_REQUEST_SIZE});
            next_offset_ += READ_REQUEST_SIZE;
            probed_end_ = true;
        }
        const Pending front = pending_.front();
        pending_.pop_front();
        // The length given must be the one requested: libssh moves the file's
        // offset back by the difference, taking it for a short answer.
        const int n = sftp_async_read(file_, chunk_.data(), front.length, front.id);
        owner_.touch();
        if (n < 0)
            owner_.raise_request_error(QStringLiteral("읽기"), path_);
        if (n == 0) {
            // The file shrank while being read.
            at_end_ = true;
            drain();
            return false;
        }
        chunk_pos_ = 0;
        chunk_len_ = n;
        if (static_cast<uint32_t>(n) < front.length) {
            // A short answer before the end: the requests already sent ask for
            // the wrong places, so drop them and go on right after this piece.
            drain();
            next_offset_ = front.offset + static_cast<quint64>(n);
            sftp_seek64(file_, next_offset_);
        }
        return true;
    }

    // Collects the answers still owed, so none is left queued in the session.
    void drain()
    {
        if (pending_.empty())
            return;
        QByteArray scratch(READ_REQUEST_SIZE, Qt::Uninitialized);
        while (!pending_.empty()) {
            const Pending p = pending_.front();
            pending_.pop_front();
            sftp_async_read(file_, scratch.data(), p.length, p.id);
        }
    }

    void close_quietly()
    {
        try {
            close();
        } catch (...) {
        }
    }

    const SftpBackend& owner_;
    sftp_file file_;
    QString path_;
    QByteArray chunk_;
    qint64 chunk_pos_ = 0;
    qint64 chunk_len_ = 0;
    std::deque<Pending> pending_;
    quint64 known_size_;
    quint64 next_offset_ = 0;
    bool probed_end_ = false;
    bool at_end_ = false;
};

// Requests that libssh 0.10 either lacks or makes one round trip at a time,
// written straight onto the SFTP channel. The caller holds the io lock and
// collects every answer before letting go of it, so libssh itself never meets
// an answer it did not ask for.
class RawRequests final {
public:
    explicit RawRequests(sftp_session session) : sftp_(session) {}

    uint32_t next_id() { return ++sftp_->id_counter; }

    // Starts a packet of `type` with the given id; the length is filled in by send().
    static QByteArray begin(uint8_t type, uint32_t id, qsizetype reserve = 64)
    {
        QByteArray packet;
        packet.reserve(reserve);
        put_u32(packet, 0);
        packet.append(static_cast<char>(type));
        put_u32(packet, id);
        return packet;
    }
    static void put_u32(QByteArray& packet, uint32_t value)
    {
        const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
        packet.append(bytes, 4);
    }
    static void put_u64(QByteArray& packet, uint64_t value)
    {
        put_u32(packet, static_cast<uint32_t>(value >> 32));
        put_u32(packet, static_cast<uint32_t>(value));
    }
    static void put_string(QByteArray& packet, const char* data, size_t size)
    {
        put_u32(packet, static_cast<uint32_t>(size));
        packet.append(data, static_cast<qsizetype>(size));
    }

    // False when the channel failed.
    bool send(QByteArray& packet)
    {
        const uint32_t length = static_cast<uint32_t>(packet.size() - 4);
        for (int i = 0; i < 4; ++i)
            packet[i] = static_cast<char>(length >> (24 - 8 * i));
        return ssh_channel_write(sftp_->channel, packet.constData(), static_cast<uint32_t>(packet.size()))
               == packet.size();
    }

    struct Status {
        uint32_t id;
        uint32_t code;
    };
    // The next answer, which must be a status; nothing when the channel failed,
    // the server stayed silent past the request time limit, or sent something else.
    std::optional<Status> read_status()
    {
        unsigned char head[4];
        if (!read_exactly(head, 4))
            return std::nullopt;
        const uint32_t length = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
        // A status is a few dozen bytes plus a message; anything far bigger is not one.
        if (length < 9 || length > 65536)
            return std::nullopt;
        QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (!read_exactly(reinterpret_cast<unsigned char*>(body.data()), length))
            return std::nullopt;
        const auto* b = reinterpret_cast<const unsigned char*>(body.constData());
        if (b[0] != SSH_FXP_STATUS)
            return std::nullopt;
        const auto u32 = [b](int at) {
            return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
        };
        return Status{u32(1), u32(5)};
    }

private:
    bool read_exactly(unsigned char* into, uint32_t size)
    {
        uint32_t got = 0;
        while (got < size) {
            const int n = ssh_channel_read(sftp_->channel, into + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<uint32_t>(n);
        }
        return true;
    }

    sftp_session sftp_;
};

// A remote file written with several requests in flight. libssh 0.10's
// sftp_write sends one request and waits for its answer, which leaves the link
// idle for a round trip per 64 KiB; here each call's requests go out back to
// back (as many as fit the flight) and their answers are collected before the
// call returns, since between calls the session may serve other requests.
class SftpWriteStream final : public WriteStream {
public:
    SftpWriteStream(const SftpBackend& owner, sftp_file file, QString path)
        : owner_(owner), file_(file), path_(std::move(path))
    {
    }
    ~SftpWriteStream() override
    {
        if (file_ != nullptr) {
            std::lock_guard<std::recursive_mutex> lock(owner_.io_lock());
            sftp_close(file_);
        }
    }

    void write(const char* data, qint64 size) override
    {
        if (file_ == nullptr)
            throw BackendError(BackendError::Kind::Other, QStringLiteral("이미 닫힌 파일입니다: %1").arg(path_));
        std::lock_guard<std::recursive_mutex> lock(owner_.io_lock());
        RawRequests raw(file_->sftp);
        std::deque<uint32_t> pending;
        uint32_t refused = SSH_FX_OK;
        bool broken = false;
        const auto collect_one = [&] {
            const std::optional<RawRequests::Status> status = raw.read_status();
            if (!status) {
                broken = true;
                return;
            }
            const auto it = std::find(pending.begin(), pending.end(), status->id);
            if (it == pending.end()) {
                broken = true;
                return;
            }
            pending.erase(it);
            if (status->code != SSH_FX_OK && refused == SSH_FX_OK)
                refused = status->code;
        };
        while (size > 0 && !broken && refused == SSH_FX_OK) {
            const qint64 piece = std::min(size, WRITE_REQUEST_SIZE);
            const uint32_t id = raw.next_id();
            const ssh_string handle = file_->handle;
            QByteArray packet = RawRequests::begin(SSH_FXP_WRITE, id, piece + 64);
            RawRequests::put_string(packet, static_cast<const char*>(ssh_string_data(handle)), ssh_string_len(handle));
            RawRequests::put_u64(packet, file_->offset);
            RawRequests::put_string(packet, data, static_cast<size_t>(piece));
            if (!raw.send(packet)) {
                broken = true;
                break;
            }
            pending.push_back(id);
            file_->offset += static_cast<uint64_t>(piece);
            data += piece;
            size -= piece;
            if (static_cast<int>(pending.size()) >= WRITES_IN_FLIGHT)
                collect_one();
        }
        while (!pending.empty() && !broken)
            collect_one();
        owner_.touch();
        if (broken)
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("서버 %1:%2와(과)의 연결이 끊어졌거나 서버가 응답하지 않습니다(쓰기: %3).")
                                   .arg(owner_.host())
                                   .arg(owner_.port())
                                   .arg(path_));
        if (refused != SSH_FX_OK) {
            file_->sftp->errnum = static_cast<int>(refused);
            owner_.raise_request_error(QStringLiteral("쓰기"), path_);
        }
    }

    void close() override
    {
        if (file_ == nullptr)
            return;
        std::lock_guard<std::recursive_mutex> lock(owner_.io_lock());
        const int rc = sftp_close(file_);
        file_ = nullptr;
        if (rc != SSH_NO_ERROR)
            owner_.raise_request_error(QStringLiteral("쓰기 마무리"), path_);
    }

private:
    const SftpBackend& owner_;
    sftp_file file_;
    QString path_;
};

}  // namespace

SftpBackend::SftpBackend(QString host, int port, QString username, const QString& password,
                         SftpKnownHosts known_hosts, HostKeyConfirm confirm, SftpTimeLimits limits)
    : host_(std::move(host)), port_(port), username_(std::move(username)), keep_alive_idle_(limits.keep_alive)
{
    connect_and_login(password, known_hosts, confirm, limits);
    last_traffic_ = Clock::now();
    keep_alive_ = std::thread([this] { keep_alive_loop(); });
}

SftpBackend::~SftpBackend()
{
    close();
}

qintptr SftpBackend::open_tcp(const SftpTimeLimits& limits)
{
    const QString where = QStringLiteral("%1:%2").arg(host_).arg(port_);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host_.toUtf8().constData(), QByteArray::number(port_).constData(), &hints, &found);
    if (gai != 0 || found == nullptr)
        throw BackendError(BackendError::Kind::NotFound,
                           QStringLiteral("서버 %1을(를) 찾을 수 없습니다. 호스트 이름을 확인하십시오.").arg(where));
    const auto deadline = Clock::now() + limits.tcp_connect;
    int last_error = 0;
    bool timed_out = false;
    bool connected = false;
    NativeSocket fd{};
    for (addrinfo* a = found; a != nullptr && !connected && !timed_out; a = a->ai_next) {
        const NativeSocket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (!is_valid(s)) {
            last_error = socket_error();
            continue;
        }
#ifndef _WIN32
        ::fcntl(s, F_SETFD, FD_CLOEXEC);  // no child process inherits the connection
#endif
        set_blocking(s, false);
        int rc = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
        if (rc != 0 && socket_error() == CONNECT_PENDING) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int ready = left.count() > 0 ? wait_socket(s, POLLOUT, static_cast<int>(left.count())) : 0;
            if (ready == 0) {
                timed_out = true;
                close_socket(s);
                break;
            }
            int so_error = 0;
            socklen_t len = sizeof so_error;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
            rc = so_error == 0 ? 0 : -1;
            last_error = so_error;
        } else if (rc != 0) {
            last_error = socket_error();
        }
        if (rc != 0) {
            close_socket(s);
            continue;
        }
        set_blocking(s, true);
        // The SSH keep-alive keeps the line in use; the system's own probe
        // finds a peer that vanished without a word.
        const int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
        // Every SFTP request waits for its answer: with Nagle's algorithm the
        // tail of a request would sit waiting for the peer's delayed
        // acknowledgement, some 40 ms per request.
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
#ifdef TCP_KEEPIDLE
        const int idle = 30;
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, reinterpret_cast<const char*>(&idle), sizeof idle);
#endif
        fd = s;
        connected = true;
    }
    ::freeaddrinfo(found);
    if (connected)
        return static_cast<qintptr>(fd);
    if (timed_out)
        throw BackendError(BackendError::Kind::Other,
                           QStringLiteral("서버 %1에 %2초 안에 연결하지 못했습니다. 주소와 포트, 네트워크 상태를 "
                                          "확인하십시오.")
                               .arg(where)
                               .arg(limits.tcp_connect.count() / 1000.0));
    QString reason;
    if (last_error == REFUSED)
        reason = QStringLiteral("서버가 연결을 거부했습니다. SSH 서버가 그 포트에서 실행 중인지 확인하십시오");
    else if (last_error == HOST_UNREACHABLE || last_error == NET_UNREACHABLE)
        reason = QStringLiteral("서버에 닿을 수 없습니다");
    else
        reason = QStringLiteral("네트워크 오류 %1").arg(last_error);
    throw BackendError(BackendError::Kind::Other, QStringLiteral("서버 %1에 연결할 수 없습니다: %2").arg(where, reason));
}

void SftpBackend::connect_and_login(const QString& password, const SftpKnownHosts& known_hosts,
                                    const HostKeyConfirm& confirm, const SftpTimeLimits& limits)
{
    const QString where = QStringLiteral("%1:%2").arg(host_).arg(port_);
    HandleGuard guard{&_transport, &sftp, &socket_};
    socket_ = open_tcp(limits);
    _transport = ssh_new();
    if (_transport == nullptr) {
        throw BackendError(BackendError::Kind::Other, QStringLiteral("SSH 연결을 준비하지 못했습니다."));
    }
    const QByteArray host_bytes = host_.toUtf8();
    const QByteArray user_bytes = username_.toUtf8();
    const unsigned int port_value = static_cast<unsigned int>(port_);
    socket_t socket_fd = static_cast<socket_t>(socket_);
    ssh_options_set(_transport, SSH_OPTIONS_HOST, host_bytes.constData());
    ssh_options_set(_transport, SSH_OPTIONS_PORT, &port_value);
    ssh_options_set(_transport, SSH_OPTIONS_USER, user_bytes.constData());
    // Only the program's own known-hosts file counts, never ~/.ssh/config's settings.
    const bool process_config = false;
    ssh_options_set(_transport, SSH_OPTIONS_PROCESS_CONFIG, &process_config);
    ssh_options_set(_transport, SSH_OPTIONS_FD, &socket_fd);  // still ours to close after ssh_free
    const long handshake_seconds = std::max<long>(1, static_cast<long>(limits.handshake.count() + 999) / 1000);
    ssh_options_set(_transport, SSH_OPTIONS_TIMEOUT, &handshake_seconds);

    // The handshake runs without blocking so that a server that accepts the
    // connection and then says nothing is given up on after the time limit.
    ssh_set_blocking(_transport, 0);
    const auto deadline = Clock::now() + limits.handshake;
    for (;;) {
        const int rc = ssh_connect(_transport);
        if (rc == SSH_OK)
            break;
        if (rc == SSH_ERROR) {
            const QString error = QString::fromUtf8(ssh_get_error(_transport));
            if (is_algorithm_mismatch(error))
                throw BackendError(BackendError::Kind::Other,
                                   QStringLiteral("서버 %1와(과) 함께 쓸 수 있는 암호화 방식이 없어 연결하지 "
                                                  "못했습니다: %2")
                                       .arg(where, error));
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("서버 %1와(과) SSH 연결을 맺지 못했습니다: %2").arg(where, error));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("서버 %1이(가) %2초 안에 SSH 연결 설정에 응답하지 않았습니다. SSH "
                                              "서버가 맞는지, 서버가 과부하 상태가 아닌지 확인하십시오.")
                                   .arg(where)
                                   .arg(limits.handshake.count() / 1000.0));
        short events = POLLIN;
        if ((ssh_get_poll_flags(_transport) & SSH_WRITE_PENDING) != 0)
            events |= POLLOUT;
        wait_socket(static_cast<NativeSocket>(socket_), events, static_cast<int>(std::min<qint64>(left.count(), 50)));
    }
    ssh_set_blocking(_transport, 1);

    check_host_key(known_hosts, confirm);

    const int auth = ssh_userauth_password(_transport, nullptr, password.toUtf8().constData());
    if (auth != SSH_AUTH_SUCCESS) {
        if (auth == SSH_AUTH_ERROR)
            throw BackendError(BackendError::Kind::Other, QStringLiteral("서버 %1에 로그인하는 중 연결이 "
                                                                         "끊어졌습니다: %2")
                                                              .arg(where, QString::fromUtf8(ssh_get_error(_transport))));
        throw BackendError(BackendError::Kind::PermissionDenied,
                           QStringLiteral("서버 %1이(가) 사용자 %2의 로그인을 거부했습니다. 사용자 이름과 비밀번호를 "
                                          "확인하십시오.")
                               .arg(where, username_));
    }

    // After the handshake a request may take long (a big rename, a slow disk),
    // but a server that stays silent for a minute is taken as gone rather than
    // leaving the window waiting for ever.
    const long request_seconds = 60;
    ssh_options_set(_transport, SSH_OPTIONS_TIMEOUT, &request_seconds);
    sftp = sftp_new(_transport);
    if (sftp == nullptr || sftp_init(sftp) != SSH_OK)
        throw BackendError(BackendError::Kind::Other,
                           QStringLiteral("서버 %1에서 SFTP를 시작하지 못했습니다: %2")
                               .arg(where, QString::fromUtf8(ssh_get_error(_transport))));
    guard.armed = false;
}

void SftpBackend::check_host_key(const SftpKnownHosts& known_hosts, const HostKeyConfirm& confirm)
{
    const QString where = QStringLiteral("%1:%2").arg(host_).arg(port_);
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(_transport, &key) != SSH_OK || key == nullptr)
        throw BackendError(BackendError::Kind::Other,
                           QStringLiteral("서버 %1이(가) 호스트 키를 보내지 않았습니다.").arg(where));
    char* base64 = nullptr;
    const int exported = ssh_pki_export_pubkey_base64(key, &base64);
    const QString key_type = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);
    if (exported != SSH_OK || base64 == nullptr)
        throw BackendError(BackendError::Kind::Other,
                           QStringLiteral("서버 %1의 호스트 키를 읽지 못했습니다.").arg(where));
    const QString blob64 = QString::fromLatin1(base64);
    ssh_string_free_char(base64);
    const QString fingerprint = SftpKnownHosts::fingerprint_of(QByteArray::fromBase64(blob64.toLatin1()));

    const std::optional<KnownHostKey> known = known_hosts.lookup(host_, port_);
    if (known) {
        if (known->key_type == key_type && known->key == blob64)
            return;
        throw BackendError(BackendError::Kind::PermissionDenied,
                           QStringLiteral("서버 %1의 호스트 키가 기억된 키와 다릅니다. 누군가 연결을 가로채고 있을 수 "
                                          "있어 비밀번호를 보내지 않고 연결을 끊었습니다.\n새 키: %2 %3\n서버의 키를 "
                                          "정말 바꾸었다면 sftp_known_hosts.json에서 이 서버의 항목을 지운 뒤 다시 "
                                          "연결하십시오.")
                               .arg(where, key_type, fingerprint));
    }
    if (!confirm || !confirm(host_, port_, key_type, fingerprint))
        throw BackendError(BackendError::Kind::PermissionDenied,
                           QStringLiteral("서버 %1의 호스트 키를 받아들이지 않아 연결하지 않았습니다.").arg(where));
    known_hosts.remember(host_, port_, KnownHostKey{key_type, blob64, fingerprint});
}

void SftpBackend::keep_alive_loop()
{
    std::unique_lock<std::mutex> idle(idle_mutex_);
    while (!stopping_) {
        const auto due = last_traffic_ + keep_alive_idle_;
        if (Clock::now() < due) {
            idle_wake_.wait_until(idle, due);
            continue;
        }
        last_traffic_ = Clock::now();
        idle.unlock();
        {
            // A request in progress is traffic enough; never wait behind it.
            std::unique_lock<std::recursive_mutex> io(_io_lock, std::try_to_lock);
            if (io.owns_lock() && _transport != nullptr)
                ssh_send_ignore(_transport, "keepalive");
        }
        idle.lock();
    }
}

void SftpBackend::release_parked()
{
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (parked_ != nullptr && sftp != nullptr)
        sftp_close(parked_);
    parked_ = nullptr;
    parked_path_.clear();
}

void SftpBackend::touch() const
{
    std::lock_guard<std::mutex> idle(idle_mutex_);
    last_traffic_ = Clock::now();
}

void SftpBackend::close()
{
    {
        std::lock_guard<std::mutex> idle(idle_mutex_);
        stopping_ = true;
    }
    idle_wake_.notify_all();
    if (keep_alive_.joinable() && keep_alive_.get_id() != std::this_thread::get_id())
        keep_alive_.join();
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    release_parked();
    if (sftp != nullptr)
        sftp_free(sftp);
    sftp = nullptr;
    if (_transport != nullptr) {
        ssh_disconnect(_transport);
        ssh_free(_transport);
    }
    _transport = nullptr;
    // libssh never closes a socket it was handed.
    if (socket_ >= 0)
        close_socket(static_cast<NativeSocket>(socket_));
    socket_ = -1;
}

bool SftpBackend::connection_failed() const
{
    return _transport == nullptr || sftp == nullptr || ssh_is_connected(_transport) == 0
           || ssh_get_error_code(_transport) == SSH_FATAL;
}

void SftpBackend::raise_request_error(const QString& action, const QString& path) const
{
    if (connection_failed()) {
        const QString detail = _transport != nullptr ? QString::fromUtf8(ssh_get_error(_transport)) : QString();
        throw BackendError(BackendError::Kind::Other,
                           QStringLiteral("서버 %1:%2와(과)의 연결이 끊어졌습니다(%3: %4). %5")
                               .arg(host_)
                               .arg(port_)
                               .arg(action, path, detail));
    }
    const int status = sftp_get_error(sftp);
    throw BackendError(kind_of_status(status),
                       QStringLiteral("%1 실패: %2 (%3)").arg(action, path, reason_of_status(status)));
}

bool SftpBackend::is_alive() const
{
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (_transport == nullptr || sftp == nullptr || ssh_is_connected(_transport) == 0)
        return false;
    sftp_attributes attributes = sftp_stat(sftp, "/");
    if (attributes == nullptr)
        return false;
    sftp_attributes_free(attributes);
    touch();
    return true;
}

nlohmann::ordered_json SftpBackend::descriptor() const
{
    return {{"kind", "sftp"}, {"host", host_.toStdString()}, {"port", port_}, {"username", username_.toStdString()}};
}

QString SftpBackend::display_name() const
{
    return QStringLiteral("SFTP %1@%2:%3").arg(username_, host_).arg(port_);
}

QString SftpBackend::normalize(const QString& path) const
{
    if (path.isEmpty())
        return QStringLiteral("/");
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QString normalized = posix_normpath(absolute);
    return normalized == QLatin1String(".") ? QStringLiteral("/") : normalized;
}

QString SftpBackend::join(const QString& parent, const QString& name) const
{
    if (name.startsWith(QLatin1Char('/')))
        return normalize(name);
    if (parent.isEmpty() || parent.endsWith(QLatin1Char('/')))
        return normalize(parent + name);
    return normalize(parent + QLatin1Char('/') + name);
}

QString SftpBackend::basename(const QString& path) const
{
    const QString normalized = normalize(path);
    if (normalized == QLatin1String("/") || normalized == QLatin1String("//"))
        return normalized;
    return normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
}

QString SftpBackend::dirname(const QString& path) const
{
    const QString normalized = normalize(path);
    QString head = normalized.left(normalized.lastIndexOf(QLatin1Char('/')) + 1);
    if (head.count(QLatin1Char('/')) != head.size())
        while (head.endsWith(QLatin1Char('/')))
            head.chop(1);
    return head.isEmpty() ? QStringLiteral("/") : head;
}

QList<Entry> SftpBackend::list_entries(const QString& folder) const
{
    const QString base = normalize(folder);
    struct Raw {
        QString name;
        bool is_dir;
        qint64 size;
        double mtime;
    };
    std::vector<Raw> raw;
    {
        std::lock_guard<std::recursive_mutex> lock(_io_lock);
        if (sftp == nullptr)
            raise_request_error(QStringLiteral("목록 읽기"), base);
        sftp_dir dir = sftp_opendir(sftp, remote(base).constData());
        if (dir == nullptr)
            raise_request_error(QStringLiteral("목록 읽기"), base);
        for (;;) {
            sftp_attributes a = sftp_readdir(sftp, dir);
            if (a == nullptr)
                break;
            const QString name = QString::fromUtf8(a->name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                raw.push_back({name, is_directory_mode(a),
                               (a->flags & SSH_FILEXFER_ATTR_SIZE) != 0 ? static_cast<qint64>(a->size) : -1,
                               (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) != 0 ? static_cast<double>(a->mtime) : 0.0});
            sftp_attributes_free(a);
        }
        const bool complete = sftp_dir_eof(dir) != 0;
        sftp_closedir(dir);
        touch();
        if (!complete)
            raise_request_error(QStringLiteral("목록 읽기"), base);
    }
    QList<Entry> entries;
    entries.reserve(static_cast<qsizetype>(raw.size()));
    for (Raw& r : raw) {
        Entry e;
        e.path = join(base, r.name);
        e.name = std::move(r.name);
        e.is_dir = r.is_dir;
        e.size = r.size;
        e.mtime = r.mtime;
        entries.append(std::move(e));
    }
    sort_entries(entries);
    return entries;
}

std::unique_ptr<sftp_attributes_struct, void (*)(sftp_attributes_struct*)> SftpBackend::stat_of(const QString& path) const
{
    if (sftp == nullptr)
        raise_request_error(QStringLiteral("상태 확인"), path);
    sftp_attributes a = sftp_stat(sftp, remote(normalize(path)).constData());
    touch();
    // Nothing there is an answer; a dropped connection is not.
    if (a == nullptr && connection_failed())
        raise_request_error(QStringLiteral("상태 확인"), path);
    return {a, sftp_attributes_free};
}

bool SftpBackend::is_dir(const QString& path) const
{
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    const auto a = stat_of(path);
    return a != nullptr && is_directory_mode(a.get());
}

bool SftpBackend::exists(const QString& path) const
{
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    return stat_of(path) != nullptr;
}

qint64 SftpBackend::size(const QString& path) const
{
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    const auto a = stat_of(path);
    return a != nullptr && (a->flags & SSH_FILEXFER_ATTR_SIZE) != 0 ? static_cast<qint64>(a->size) : -1;
}

FileAttributes SftpBackend::file_attributes(const QString& path) const
{
    FileAttributes attributes;
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    const auto a = stat_of(path);
    if (a == nullptr)
        return attributes;
    if ((a->flags & SSH_FILEXFER_ATTR_ACMODTIME) != 0)
        attributes.mtime_ns = static_cast<qint64>(a->mtime) * 1000000000;
    if ((a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) != 0)
        attributes.permissions = static_cast<int>(a->permissions & 0777);
    return attributes;
}

void SftpBackend::set_file_attributes(const QString& path, const FileAttributes& attributes)
{
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (sftp == nullptr)
        return;
    const QByteArray target = remote(normalize(path));
    if (attributes.permissions >= 0)
        sftp_chmod(sftp, target.constData(), static_cast<mode_t>(attributes.permissions & 0777));
    if (attributes.mtime_ns != 0) {
        // SFTP sets both times at once, in whole seconds: the access time
        // becomes now, as a local copy's does.
        qint64 seconds = attributes.mtime_ns / 1000000000;
        if (attributes.mtime_ns % 1000000000 < 0)
            --seconds;
        struct timeval times[2] {};
        times[0].tv_sec = static_cast<time_t>(QDateTime::currentSecsSinceEpoch());
        times[1].tv_sec = static_cast<time_t>(seconds);
        sftp_utimes(sftp, target.constData(), times);
    }
    touch();
}

void SftpBackend::ensure_dir(const QString& path)
{
    const QString target = normalize(path);
    if (target == QLatin1String("/"))
        return;
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    // The common case, a folder that is there already, in one request.
    if (exists(target))
        return;
    QString prefix;
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        if (exists(prefix))
            continue;
        ++mkdir_requests_;
        if (sftp_mkdir(sftp, remote(prefix).constData(), 0755) != SSH_OK)
            raise_request_error(QStringLiteral("폴더 만들기"), prefix);
        touch();
    }
}

std::unique_ptr<ReadStream> SftpBackend::open_read(const QString& path)
{
    const QString target = normalize(path);
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (sftp == nullptr)
        raise_request_error(QStringLiteral("열기"), target);
    sftp_file file = sftp_open(sftp, remote(target).constData(), O_RDONLY, 0);
    touch();
    if (file == nullptr)
        raise_request_error(QStringLiteral("열기"), target);
    quint64 known_size = 0;
    if (sftp_attributes a = sftp_fstat(file); a != nullptr) {
        if ((a->flags & SSH_FILEXFER_ATTR_SIZE) != 0)
            known_size = a->size;
        sftp_attributes_free(a);
    }
    return std::make_unique<SftpReadStream>(*this, file, target, known_size);
}

std::unique_ptr<WriteStream> SftpBackend::open_write(const QString& path)
{
    const QString target = normalize(path);
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (sftp == nullptr)
        raise_request_error(QStringLiteral("쓰기용으로 열기"), target);
    if (parked_ != nullptr && parked_path_ == target) {
        // Made new and empty by this connection a moment ago; nobody else writes to it.
        sftp_file fresh = parked_;
        parked_ = nullptr;
        parked_path_.clear();
        return std::make_unique<SftpWriteStream>(*this, fresh, target);
    }
    release_parked();
    // The folder is nearly always there (a copy has just made its temporary
    // file in it): open first, and make the folders only when the server says
    // the path is missing, instead of a status request per folder level.
    sftp_file file = sftp_open(sftp, remote(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    touch();
    if (file == nullptr && !connection_failed() && kind_of_status(sftp_get_error(sftp)) == BackendError::Kind::NotFound) {
        ensure_dir(dirname(target));
        file = sftp_open(sftp, remote(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        touch();
    }
    if (file == nullptr)
        raise_request_error(QStringLiteral("쓰기용으로 열기"), target);
    return std::make_unique<SftpWriteStream>(*this, file, target);
}

QString SftpBackend::create_temporary_file(const QString& folder)
{
    const QString base = normalize(folder);
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (sftp == nullptr)
        raise_request_error(QStringLiteral("임시 파일 만들기"), base);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = join(base, platform::temp_file_name());
        // Created new and exclusively by the server, so the name can never be a
        // link or a file someone placed there in advance.
        sftp_file file = sftp_open(sftp, remote(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        touch();
        if (file != nullptr) {
            release_parked();
            parked_ = file;
            parked_path_ = candidate;
            return candidate;
        }
        if (connection_failed())
            raise_request_error(QStringLiteral("임시 파일 만들기"), candidate);
        // OpenSSH answers an existing name with a plain failure; any other
        // refusal (no permission, no folder) will not go away by retrying.
        const int status = sftp_get_error(sftp);
        if (status != SSH_FX_FILE_ALREADY_EXISTS && status != SSH_FX_FAILURE)
            raise_request_error(QStringLiteral("임시 파일 만들기"), candidate);
    }
    throw BackendError(BackendError::Kind::Other, QStringLiteral("임시 파일을 만들 수 없습니다: %1").arg(base));
}

void SftpBackend::remove_file(const QString& path)
{
    const QString target = normalize(path);
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (parked_path_ == target)
        release_parked();
    if (sftp == nullptr || sftp_unlink(sftp, remote(target).constData()) != SSH_OK)
        raise_request_error(QStringLiteral("파일 삭제"), target);
    touch();
}

void SftpBackend::remove_dir(const QString& path)
{
    const QString target = normalize(path);
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (sftp == nullptr || sftp_rmdir(sftp, remote(target).constData()) != SSH_OK)
        raise_request_error(QStringLiteral("폴더 삭제"), target);
    touch();
}

void SftpBackend::rename(const QString& source, const QString& destination)
{
    const QString from = normalize(source);
    const QString to = normalize(destination);
    std::lock_guard<std::recursive_mutex> lock(_io_lock);
    if (parked_path_ == from || parked_path_ == to)
        release_parked();
    if (sftp == nullptr)
        raise_request_error(QStringLiteral("이름 바꾸기"), from);
    // The plain protocol's rename refuses an existing target; OpenSSH's
    // extension replaces it in one step, so a finished copy takes the old
    // file's place without a moment in which neither exists.
    if (sftp_extension_supported(sftp, "posix-rename@openssh.com", "1") != 0) {
        RawRequests raw(sftp);
        const uint32_t id = raw.next_id();
        const QByteArray from_bytes = remote(from);
        const QByteArray to_bytes = remote(to);
        static const char name[] = "posix-rename@openssh.com";
        QByteArray packet = RawRequests::begin(SSH_FXP_EXTENDED, id);
        RawRequests::put_string(packet, name, sizeof name - 1);
        RawRequests::put_string(packet, from_bytes.constData(), static_cast<size_t>(from_bytes.size()));
        RawRequests::put_string(packet, to_bytes.constData(), static_cast<size_t>(to_bytes.size()));
        const std::optional<RawRequests::Status> status = raw.send(packet) ? raw.read_status() : std::nullopt;
        touch();
        if (!status || status->id != id)
            throw BackendError(BackendError::Kind::Other,
                               QStringLiteral("서버 %1:%2와(과)의 연결이 끊어졌거나 서버가 응답하지 않습니다(이름 "
                                              "바꾸기: %3).")
                                   .arg(host_)
                                   .arg(port_)
                                   .arg(from));
        if (status->code == SSH_FX_OK)
            return;
        sftp->errnum = static_cast<int>(status->code);
        raise_request_error(QStringLiteral("이름 바꾸기"), from);
    }
    if (sftp_rename(sftp, remote(from).constData(), remote(to).constData()) != SSH_OK)
        raise_request_error(QStringLiteral("이름 바꾸기"), from);
    touch();
}

bool SftpBackend::can_rename_to(const Backend& other) const
{
    const auto* sftp_other = dynamic_cast<const SftpBackend*>(&other);
    return sftp_other != nullptr && descriptors_equal(descriptor(), sftp_other->descriptor());
}

}  // namespace velmor
