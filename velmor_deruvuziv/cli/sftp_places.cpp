#include "cli/sftp_places.h"

#include "core/app/user_error.h"
#include "core/remote/saved_sftp.h"
#include "platform/terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <iostream>
#include <string>

namespace velmor::cli {

namespace {

// Prompts go to standard error and are flushed at once so they show before the answer is read.
void say(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// The window's saved server first (its password in the credential store),
// then the environment, then the terminal.
QString password_for(const SftpPlace& place, const QString& known_hosts_file)
{
    // The profiles file is looked for beside the known-hosts file.
    const QString profiles = QFileInfo(known_hosts_file).dir().filePath(QStringLiteral("sftp_profiles.json"));
    const QString saved = saved_sftp_password_outside_window(profiles, sftp_profile_id(place.host, place.port, place.user));
    if (!saved.isEmpty())
        return saved;
    if (qEnvironmentVariableIsSet("VDZ_SFTP_PASSWORD"))
        return qEnvironmentVariable("VDZ_SFTP_PASSWORD");
    // Without a terminal no prompt could be answered, so the missing password is an error instead
    // of a hang.
    if (!platform::stdin_is_terminal())
        throw UserError(QStringLiteral("%1@%2:%3의 비밀번호가 필요합니다. 터미널에서 실행하거나 VDZ_SFTP_PASSWORD "
                                       "환경 변수에 비밀번호를 주십시오.")
                            .arg(place.user, place.host)
                            .arg(place.port));
    const QString prompt = QStringLiteral("%1@%2:%3의 비밀번호: ").arg(place.user, place.host).arg(place.port);
    std::string line;
    if (!platform::read_hidden_line(prompt.toStdString(), &line))
        throw UserError(QStringLiteral("비밀번호를 읽지 못했습니다."));
    return QString::fromStdString(line);
}

bool confirm_on_terminal(const QString& host, int port, const QString& key_type, const QString& fingerprint)
{
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    if (!platform::stdin_is_terminal())
        throw UserError(QStringLiteral("서버 %1의 호스트 키를 아직 모릅니다(%2 %3). 물어볼 터미널이 없어 연결하지 "
                                       "않았습니다. 지문을 확인한 뒤 터미널에서 실행하거나, 스크립트에서는 "
                                       "--accept-new-host-key 를 주십시오.")
                            .arg(where, key_type, fingerprint));
    // Unrecognised answers ask again; an empty line means no, and end of input declines.
    for (;;) {
        say(QStringLiteral("서버 %1에 처음 연결합니다.\n호스트 키: %2 %3\n이 키를 믿고 기억할까요? [y/N] > ")
                .arg(where, key_type, fingerprint));
        std::string line;
        if (!std::getline(std::cin, line))
            return false;
        if (line == "y" || line == "Y" || line == "yes")
            return true;
        if (line.empty() || line == "n" || line == "N" || line == "no")
            return false;
    }
}

}  // namespace

std::optional<SftpPlace> parse_sftp_place(const QString& argument)
{
    if (!argument.startsWith(QLatin1String("sftp://"), Qt::CaseInsensitive))
        return std::nullopt;
    const QUrl url(argument, QUrl::TolerantMode);
    const QString usage = QStringLiteral("SFTP 주소는 sftp://사용자@호스트[:포트]/경로 모양이어야 합니다: %1").arg(argument);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty())
        throw UserError(usage);
    // A password in the address is refused rather than used.
    if (!url.password().isEmpty())
        throw UserError(QStringLiteral("주소에 비밀번호를 넣지 마십시오(명령 기록에 남습니다). VDZ_SFTP_PASSWORD "
                                       "환경 변수를 쓰거나 터미널에서 입력하십시오."));
    SftpPlace place;
    place.user = url.userName(QUrl::FullyDecoded);
    place.host = url.host(QUrl::FullyDecoded);
    place.port = url.port(22);
    if (place.port <= 0 || place.port > 65535)
        throw UserError(usage);
    place.path = url.path(QUrl::FullyDecoded);
    if (place.path.isEmpty())
        place.path = QStringLiteral("/");
    return place;
}

std::shared_ptr<SftpBackend> SftpConnections::connect(const SftpPlace& place)
{
    const QString key = QStringLiteral("%1@%2:%3").arg(place.user, place.host.toLower()).arg(place.port);
    if (auto it = open_.find(key); it != open_.end())
        return it->second;
    const QString password = password_for(place, login_.known_hosts_file);
    HostKeyConfirm confirm;
    // accept_new_host_key trusts every unknown key without asking; otherwise the terminal is
    // asked.
    if (login_.accept_new_host_key)
        confirm = [](const QString&, int, const QString&, const QString&) { return true; };
    else
        confirm = confirm_on_terminal;
    auto backend = std::make_shared<SftpBackend>(place.host, place.port, place.user, password,
                                                 SftpKnownHosts(login_.known_hosts_file), confirm);
    open_.emplace(key, backend);
    return backend;
}

}  // namespace velmor::cli
