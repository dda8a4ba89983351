#pragma once

#include "core/remote/sftp_path_map.h"

#include <QByteArray>

#include <map>
#include <memory>

struct sftp_session_struct;
struct sftp_client_message_struct;

namespace velmor {

// Answers the SFTP requests of one session from the shared folder: every
// client path goes through the path map, file-system errors become SFTP status
// codes, and file bytes pass unchanged at the client's offsets. Lives on the
// session's thread; sessions share nothing but the disk.
class LocalSftpInterface final {
public:
    explicit LocalSftpInterface(SftpPathMap map);
    ~LocalSftpInterface();
    LocalSftpInterface(const LocalSftpInterface&) = delete;
    LocalSftpInterface& operator=(const LocalSftpInterface&) = delete;

    // Serves requests until the client ends the session or the connection fails.
    void serve(sftp_session_struct* sftp);

    struct OpenHandle;

private:
    void handle(sftp_client_message_struct* msg);
    void on_realpath(sftp_client_message_struct* msg);
    void on_stat(sftp_client_message_struct* msg, bool follow);
    void on_fstat(sftp_client_message_struct* msg);
    void on_open(sftp_client_message_struct* msg);
    void on_opendir(sftp_client_message_struct* msg);
    void on_readdir(sftp_client_message_struct* msg);
    void on_read(sftp_client_message_struct* msg);
    void on_write(sftp_client_message_struct* msg);
    void on_close(sftp_client_message_struct* msg);
    void on_remove(sftp_client_message_struct* msg);
    void on_rename(sftp_client_message_struct* msg, const QString& from, const QString& to);
    void on_mkdir(sftp_client_message_struct* msg);
    void on_rmdir(sftp_client_message_struct* msg);
    void on_setstat(sftp_client_message_struct* msg, const QString& path);
    OpenHandle* handle_of(sftp_client_message_struct* msg) const;
    void reply_handle(sftp_client_message_struct* msg, std::unique_ptr<OpenHandle> handle);

    SftpPathMap map_;
    sftp_session_struct* sftp_ = nullptr;
    std::map<OpenHandle*, std::unique_ptr<OpenHandle>> handles_;
    QByteArray buffer_;  // one read's bytes, kept between reads
};

}  // namespace velmor
