/*
 * Runs a password-only SFTP server on libssh. start checks its inputs, loads or makes the RSA host
 * key, binds an IPv4 listening socket and launches accept_loop on its own thread. accept_loop
 * wakes at least every half second, reaps finished clients and cuts slow logins, and gives each
 * accepted socket to a libssh session served on a new thread. That thread runs key exchange,
 * authenticate, open_sftp_channel and then LocalSftpInterface over the shared folder.
 * transports_mutex_ guards the connection list and every client's socket: stop shuts those sockets
 * to wake blocked threads, and a serving thread clears its socket under the same lock before
 * libssh closes it.
 */
#include "core/remote/sftp_server.h"

#include "core/app/user_error.h"
#include "core/remote/sftp_local_interface.h"
#include "platform/temp_file.h"

#ifndef WITH_SERVER
#define WITH_SERVER
#endif
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <libssh/sftp.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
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
constexpr NativeSocket NO_SOCKET = INVALID_SOCKET;
// Returns the poll result: above zero when a connection waits, zero on timeout, below zero on
// error.
int wait_readable(NativeSocket s, int ms)
{
    WSAPOLLFD p{s, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, ms);
}
void close_socket(NativeSocket s)
{
    ::closesocket(s);
}
// Shutdown, unlike close, wakes a thread blocked reading this socket while the descriptor stays
// valid for the thread that owns it.
void shut_socket(NativeSocket s)
{
    ::shutdown(s, SD_BOTH);
}
QString socket_error_text()
{
    return QStringLiteral("오류 %1").arg(::WSAGetLastError());
}
#else
using NativeSocket = int;
constexpr NativeSocket NO_SOCKET = -1;
int wait_readable(NativeSocket s, int ms)
{
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, ms);
}
void close_socket(NativeSocket s)
{
    ::close(s);
}
void shut_socket(NativeSocket s)
{
    ::shutdown(s, SHUT_RDWR);
}
QString socket_error_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
#endif

// Besides bounding each poll, this is how late a LOGIN_TIME_LIMIT overrun can be noticed, since
// reaping runs once per wake.
constexpr int ACCEPT_WAIT_MS = 500;
// A client that has not logged in by then is cut, so silent connections cannot pile up.
constexpr auto LOGIN_TIME_LIMIT = std::chrono::seconds(30);
// The first failed login waits this long before its answer, each later one twice as long.
constexpr int FIRST_FAILURE_DELAY_MS = 400;

// The offered password of a login message. libssh marks the message form of
// the server API as old in favour of its callback form; this server keeps the
// message form, whose blocking loop suits one thread per client.
QString offered_password(ssh_message message)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return QString::fromUtf8(ssh_message_auth_password(message));
#pragma GCC diagnostic pop
}

// SHA-256 always yields 32 bytes, so check compares equal lengths whatever the lengths of the
// texts.
QByteArray digest(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

// Returns an empty array when key generation or PEM encoding fails; the caller treats empty as
// failure.
QByteArray generate_rsa_pem()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    if (key == nullptr)
        return {};
    QByteArray pem;
    // "type-specific" makes the traditional "BEGIN RSA PRIVATE KEY" (PKCS#1) form.
    OSSL_ENCODER_CTX* encoder =
        OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr);
    unsigned char* data = nullptr;
    size_t length = 0;
    // OSSL_ENCODER_to_data allocates the buffer itself when data is null, which is why it is
    // released with OPENSSL_free after copying.
    if (encoder != nullptr && OSSL_ENCODER_to_data(encoder, &data, &length) == 1) {
        pem = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
        OPENSSL_free(data);
    }
    OSSL_ENCODER_CTX_free(encoder);
    EVP_PKEY_free(key);
    return pem;
}

// The key is written to a uniquely named file in the same folder and then renamed, so the key file
// appears whole or not at all; NewOnly makes the open fail rather than reuse an existing temp
// file.
void write_private_file(const QString& file, const QByteArray& content)
{
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    const QString temp = QDir(folder).filePath(platform::temp_file_name());
    QFile out(temp);
    const bool written = out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
                         && out.write(content) == content.size() && out.flush();
    out.close();
    // Any short write, failed flush or failed permission change removes the temp file and raises,
    // leaving no key file behind.
    if (!written || !QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner)) {
        QFile::remove(temp);
        throw UserError(QStringLiteral("호스트 키 파일을 쓸 수 없습니다: %1").arg(QDir::toNativeSeparators(file)));
    }
    // Another start may have made the key meanwhile; the first one stays.
    if (QFileInfo::exists(file) || !QFile::rename(temp, file))
        QFile::remove(temp);
}

}  // namespace

SftpAuthPolicy::SftpAuthPolicy(const QString& username, const QString& password)
    : user_digest_(digest(username)), password_digest_(digest(password))
{
}

// Example: the right user with a wrong password gives user_differs 0 and pass_differs nonzero, so
// the OR is nonzero and the answer is false.
bool SftpAuthPolicy::check(const QString& username, const QString& password) const
{
    const QByteArray user = digest(username);
    const QByteArray pass = digest(password);
    // Both compared in full, whatever the first says, in time that does not depend on the bytes.
    const int user_differs = CRYPTO_memcmp(user.constData(), user_digest_.constData(), static_cast<size_t>(user.size()));
    const int pass_differs =
        CRYPTO_memcmp(pass.constData(), password_digest_.constData(), static_cast<size_t>(pass.size()));
    return (user_differs | pass_differs) == 0;
}

// The key is generated only when the file is absent; the file is then read back, so after a race
// with another start both use the key that won the rename.
QByteArray load_or_create_host_key(const QString& file)
{
    if (!QFileInfo::exists(file)) {
        const QByteArray pem = generate_rsa_pem();
        if (pem.isEmpty())
            throw UserError(QStringLiteral("SFTP 서버의 호스트 키를 만들 수 없습니다."));
        write_private_file(file, pem);
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("호스트 키 파일을 읽을 수 없습니다: %1").arg(QDir::toNativeSeparators(file)));
    return in.readAll();
}

// One accepted client: its thread and its socket, which stop may shut while
// the thread still owns it.
struct SftpServerController::Connection {
    std::thread thread;
    NativeSocket socket = NO_SOCKET;  // guarded by transports_mutex_; NO_SOCKET once the thread closes it
    // Compared with LOGIN_TIME_LIMIT by reap_connections while authenticated is still false.
    Clock::time_point accepted = Clock::now();
    std::atomic<bool> authenticated{false};
    // Set last by serve, after the session is freed, so reaping joins only a thread that is about
    // to return.
    std::atomic<bool> done{false};
};

SftpServerController::SftpServerController(QString host_key_file, QObject* parent)
    : QObject(parent), host_key_file_(std::move(host_key_file))
{
}

// Joins the accept and client threads before the members they use are destroyed.
SftpServerController::~SftpServerController()
{
    stop();
}

// accept_ended_ starts true, so this is false before the first start as well as after the accept
// loop ends or stop is requested.
bool SftpServerController::running() const
{
    return !accept_ended_.load() && !stop_event.load();
}

// Counts entries not yet done; finished entries stay in the list until the next reap.
int SftpServerController::live_connections() const
{
    std::lock_guard<std::mutex> lock(transports_mutex_);
    int live = 0;
    for (const auto& connection : transports)
        live += connection->done.load() ? 0 : 1;
    return live;
}

void SftpServerController::start(const QString& root_in, int port, const QString& username, const QString& password)
{
    // A joinable accept thread that has not ended means a run is in progress.
    if (thread.joinable() && !accept_ended_.load())
        throw UserError(QStringLiteral("SFTP 서버가 이미 실행 중입니다."));
    // An accept loop that ended on its own still holds the listener and bind; stop joins its
    // thread and frees both before the new run.
    if (thread.joinable())
        stop();  // the last run ended by itself: release what it held
    // A relative root resolves against the current directory; the empty-text check runs separately
    // because an empty path would resolve to that directory.
    const QString root = QDir::cleanPath(QFileInfo(root_in).absoluteFilePath());
    if (root_in.trimmed().isEmpty() || !QFileInfo(root).isDir())
        throw UserError(QStringLiteral("공유할 폴더가 존재하지 않습니다."));
    if (username.isEmpty() || password.isEmpty())
        throw UserError(QStringLiteral("사용자와 비밀번호를 입력하세요."));
    if (port < 0 || port > 65535)
        throw UserError(QStringLiteral("SFTP 포트는 1에서 65535 사이의 숫자여야 합니다."));

    // The host key is loaded before any socket exists, so a key failure leaves nothing to close.
    const QByteArray pem = load_or_create_host_key(host_key_file_);
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(pem.constData(), nullptr, nullptr, nullptr, &key) != SSH_OK)
        throw UserError(QStringLiteral("호스트 키 파일을 읽을 수 없습니다: %1").arg(QDir::toNativeSeparators(host_key_file_)));
    ssh_bind bind = ssh_bind_new();
    // The bind owns the key from here on.
    if (bind == nullptr || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        ssh_bind_free(bind);
        throw UserError(QStringLiteral("SFTP 서버를 준비할 수 없습니다."));
    }

    // Reset before the accept thread starts, so a previous stop does not end the new loop at once.
    stop_event = false;
    const NativeSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int on = 1;
    bool listening = s != NO_SOCKET;
    if (listening) {
#ifndef _WIN32
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        // Binding to port 0 asks the system for any free port; the backlog holds up to 20 pending
        // connections.
        listening = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(s, 20) == 0;
    }
    if (!listening) {
        // The error text is taken before closing, since close_socket could change the error it
        // reports.
        const QString reason = socket_error_text();
        if (s != NO_SOCKET)
            close_socket(s);
        ssh_bind_free(bind);
        throw UserError(QStringLiteral("포트 %1에서 연결을 받을 수 없습니다: %2").arg(port).arg(reason));
    }
    // Reads back the port actually bound: start with port 0 and a system choice of 54321 leaves
    // port_ at 54321.
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // intptr_t holds either a Winsock SOCKET or a POSIX descriptor.
    sock = static_cast<intptr_t>(s);
    bind_ = bind;
    policy_ = std::make_unique<SftpAuthPolicy>(username, password);
    accept_ended_ = false;
    thread = std::thread([this, root] { accept_loop(root); });
}

// stop_event is set under transports_mutex_, the mutex stop_wake_ waits with, so a thread in
// pause_unless_stopping cannot miss the wakeup; shutting sockets under the lock keeps a serving
// thread from clearing its socket mid-shutdown.
void SftpServerController::stop()
{
    {
        std::lock_guard<std::mutex> lock(transports_mutex_);
        stop_event = true;
        if (sock != -1)
            shut_socket(static_cast<NativeSocket>(sock));
        for (const auto& connection : transports)
            if (connection->socket != NO_SOCKET)
                shut_socket(connection->socket);
    }
    stop_wake_.notify_all();
    // The accept loop joins every client thread before it returns, so after this join no server
    // thread remains.
    if (thread.joinable())
        thread.join();
    // Closed only after the join, because the accept loop polls and accepts on it until then; a
    // second stop finds sock at -1 and bind_ null and does nothing here.
    if (sock != -1) {
        close_socket(static_cast<NativeSocket>(sock));
        sock = -1;
    }
    if (bind_ != nullptr) {
        ssh_bind_free(bind_);
        bind_ = nullptr;
    }
}

// Every exit path, whether stop, a poll error or a stop seen after accept, shuts the remaining
// clients and joins them before accept_ended_ becomes true.
void SftpServerController::accept_loop(QString root)
{
    Q_EMIT statusChanged(QStringLiteral("SFTP 서버 실행 중 · 포트 %1 · %2").arg(port_).arg(QDir::toNativeSeparators(root)));
    const auto listener = static_cast<NativeSocket>(sock);
    while (!stop_event.load()) {
        const int ready = wait_readable(listener, ACCEPT_WAIT_MS);
        reap_connections(false);
        // An interrupted poll is retried; any other poll error ends the loop, and running then
        // reports false.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || stop_event.load())
            break;
        if (ready == 0)
            continue;
        // A failed accept, such as a client that left at once, is skipped unless the listener was
        // shut by stop.
        const NativeSocket client = ::accept(listener, nullptr, nullptr);
        if (client == NO_SOCKET) {
            if (stop_event.load())
                break;
            continue;
        }
#ifndef _WIN32
        ::fcntl(client, F_SETFD, FD_CLOEXEC);
#endif
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        ssh_session session = ssh_new();
        // On success the session takes over the client socket; on failure it is closed here.
        if (session == nullptr || ssh_bind_accept_fd(bind_, session, client) != SSH_OK) {
            if (session != nullptr)
                ssh_free(session);
            close_socket(client);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = client;
        // The serving thread gets a raw pointer; the unique_ptr in transports keeps the Connection
        // alive until reap_connections has joined that thread.
        Connection* raw = connection.get();
        // Holding the lock across the stop check and the push means stop's shutdown sweep either
        // sees this client or the loop sees stop_event and drops it.
        std::lock_guard<std::mutex> lock(transports_mutex_);
        if (stop_event.load()) {
            ssh_free(session);  // closes the client's socket
            break;
        }
        transports.push_back(std::move(connection));
        raw->thread = std::thread([this, raw, session, root] { serve(raw, session, root); });
    }
    {
        // Shutting every client socket makes blocked libssh reads fail, so the full reap below can
        // join all client threads.
        std::lock_guard<std::mutex> lock(transports_mutex_);
        for (const auto& connection : transports)
            if (connection->socket != NO_SOCKET)
                shut_socket(connection->socket);
    }
    reap_connections(true);
    accept_ended_ = true;
    Q_EMIT statusChanged(QStringLiteral("SFTP 서버 중지"));
}

// Ended connections are moved out under the lock and joined after it is released, since serving
// threads take transports_mutex_ in close_connection_socket and pause_unless_stopping and joining
// under it could deadlock.
void SftpServerController::reap_connections(bool all)
{
    std::vector<std::unique_ptr<Connection>> ended;
    {
        std::lock_guard<std::mutex> lock(transports_mutex_);
        const auto now = Clock::now();
        for (auto it = transports.begin(); it != transports.end();) {
            Connection* connection = it->get();
            if (all || connection->done.load()) {
                ended.push_back(std::move(*it));
                it = transports.erase(it);
                continue;
            }
            // Shutting the socket makes the thread's pending ssh_message_get fail so it finishes;
            // the shutdown repeats on each pass until the thread clears its socket.
            if (!connection->authenticated.load() && now - connection->accepted > LOGIN_TIME_LIMIT
                && connection->socket != NO_SOCKET)
                shut_socket(connection->socket);
            ++it;
        }
    }
    for (auto& connection : ended)
        if (connection->thread.joinable())
            connection->thread.join();
}

// wait_for with a predicate returns true once stop_event is set, so the negation gives false when
// stopping and true after a full wait.
bool SftpServerController::pause_unless_stopping(int ms)
{
    std::unique_lock<std::mutex> lock(transports_mutex_);
    return !stop_wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_event.load(); });
}

// Taking the lock orders this against stop, which therefore never shuts a socket libssh is about
// to close.
void SftpServerController::close_connection_socket(Connection* connection)
{
    std::lock_guard<std::mutex> lock(transports_mutex_);
    connection->socket = NO_SOCKET;
}

// Each step runs only if the one before it succeeded; on any failure the thread falls through to
// the same cleanup.
void SftpServerController::serve(Connection* connection, void* session_ptr, const QString& root)
{
    auto session = static_cast<ssh_session>(session_ptr);
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
    if (ssh_handle_key_exchange(session) == SSH_OK && authenticate(connection, session)) {
        if (auto channel = static_cast<ssh_channel>(open_sftp_channel(session))) {
            sftp_session sftp = sftp_server_new(session, channel);
            if (sftp != nullptr && sftp_server_init(sftp) == SSH_OK)
                LocalSftpInterface(SftpPathMap(root)).serve(sftp);
            if (sftp != nullptr)
                sftp_server_free(sftp);
            ssh_channel_free(channel);
        }
    }
    // From here the session closes the socket; stop must no longer touch it.
    close_connection_socket(connection);
    ssh_disconnect(session);
    ssh_free(session);
    connection->done = true;
}

bool SftpServerController::authenticate(Connection* connection, void* session_ptr)
{
    auto session = static_cast<ssh_session>(session_ptr);
    int failures = 0;
    while (!stop_event.load()) {
        // Returns null when the client leaves or the socket has been shut by stop or the login
        // timer.
        ssh_message message = ssh_message_get(session);
        if (message == nullptr)
            return false;
        if (ssh_message_type(message) == SSH_REQUEST_AUTH && ssh_message_subtype(message) == SSH_AUTH_METHOD_PASSWORD) {
            const bool accepted = policy_->check(QString::fromUtf8(ssh_message_auth_user(message)),
                                                 offered_password(message));
            if (accepted) {
                ssh_message_auth_reply_success(message, 0);
                ssh_message_free(message);
                connection->authenticated = true;
                return true;
            }
            ++failures;
            // Guessing gets slower with every miss, and ends after a few.
            if (!pause_unless_stopping(FIRST_FAILURE_DELAY_MS << (failures - 1)) || failures >= MAX_FAILED_LOGINS) {
                ssh_message_free(message);
                return false;
            }
        }
        // Anything else (the "none" probe, a public key) hears that only passwords count.
        ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
        ssh_message_reply_default(message);
        ssh_message_free(message);
    }
    return false;
}

// Accepts the first session channel only, then returns it once an sftp subsystem request names
// that channel; it returns null when the client leaves or stop is set, freeing any channel already
// accepted.
void* SftpServerController::open_sftp_channel(void* session_ptr)
{
    auto session = static_cast<ssh_session>(session_ptr);
    ssh_channel channel = nullptr;
    while (!stop_event.load()) {
        ssh_message message = ssh_message_get(session);
        if (message == nullptr)
            break;
        const int type = ssh_message_type(message);
        const int subtype = ssh_message_subtype(message);
        if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION && channel == nullptr) {
            channel = ssh_message_channel_request_open_reply_accept(message);
            ssh_message_free(message);
            continue;
        }
        if (type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_SUBSYSTEM && channel != nullptr
            && ssh_message_channel_request_channel(message) == channel
            && qstrcmp(ssh_message_channel_request_subsystem(message), "sftp") == 0) {
            ssh_message_channel_request_reply_success(message);
            ssh_message_free(message);
            return channel;
        }
        // Other channel kinds are refused as administratively prohibited; shells,
        // commands, terminals and forwarding are simply declined.
        ssh_message_reply_default(message);
        ssh_message_free(message);
    }
    if (channel != nullptr)
        ssh_channel_free(channel);
    return nullptr;
}

}  // namespace velmor
