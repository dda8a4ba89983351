#pragma once

#include "core/backends/sftp_backend.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace velmor::cli {

// A place named on the command line as sftp://user@host[:port]/path.
struct SftpPlace {
    QString user;
    QString host;
    int port = 22;
    QString path;  // absolute, "/" when the address names none
};

// Nothing for an argument that is not an sftp:// address; raises UserError for
// one that is but cannot be used (no user, no host, a bad port).
std::optional<SftpPlace> parse_sftp_place(const QString& argument);

struct SftpLogin {
    QString known_hosts_file;
    // Remembers a key never seen before without asking (scripts); a changed
    // key is refused all the same.
    bool accept_new_host_key = false;
};

// The SFTP connections of one vdz run, one per user, host and port, so a copy
// between two folders of one server uses one connection (and a move there is
// a rename on the server). The password comes from VDZ_SFTP_PASSWORD, else it
// is asked on the terminal without echo; an unknown host key is asked on the
// terminal, or refused where there is none to ask on.
class SftpConnections final {
public:
    explicit SftpConnections(SftpLogin login) : login_(std::move(login)) {}

    std::shared_ptr<SftpBackend> connect(const SftpPlace& place);

private:
    SftpLogin login_;
    std::map<QString, std::shared_ptr<SftpBackend>> open_;
};

}  // namespace velmor::cli
