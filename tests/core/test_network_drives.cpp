/*
 * Tests the network-drive helpers: turning `net view` output into browser rows for servers and
 * shares, listing free drive letters, checking share requests, building `net use` argument lists,
 * and saving and loading drive profiles whose passwords live in a SecretStore. Each `_data` slot
 * supplies rows that its paired slot fetches and checks. The profile tests pass a JSON settings
 * object and a store together, because loading changes both. A legacy `password_b64` field moves
 * into the store and is deleted from the settings, but it stays when the store throws.
 */
#include "core/remote/network_drives.h"

#include "core/app/secret_store.h"
#include "core/app/user_error.h"

#include <QtTest>

using namespace velmor;

// Registering the list type lets QTest use it as a column type in shares_data. QCOMPARE on two
// such lists also needs NetworkBrowserRow to support ==.
Q_DECLARE_METATYPE(QList<NetworkBrowserRow>)

namespace {

// A credential store whose service is not running.
class UnreachableStore final : public SecretStore {
public:
    // Every call throws UserError, so any test using this store shows whether
    // load_network_drive_profiles carries on when the store fails.
    void put(const QString&, const QString&) override { throw UserError(QStringLiteral("보관소 없음")); }
    std::optional<QString> get(const QString&) override { throw UserError(QStringLiteral("보관소 없음")); }
    void remove(const QString&) override { throw UserError(QStringLiteral("보관소 없음")); }
};

// Drive Z:, user user1 and persistent true are fixed. Only the share path and password vary. The
// password defaults to a null QString.
NetUseRequest request(const QString& unc, const QString& password = QString())
{
    return {QStringLiteral("Z:"), unc, QStringLiteral("user1"), password, true};
}

}  // namespace

class TestNetworkDrives : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servers_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("names");
        // Text after the server name is dropped. PC-B appears twice but is listed once. The sort
        // ignores case, so pc-a comes before PC-B.
        QTest::newRow("duplicates dropped, case-insensitive order")
            << "\\\\PC-B   comment\r\n\\\\pc-a\r\n\\\\PC-B\r\n" << QStringList{"pc-a", "PC-B"};
        QTest::newRow("English Windows")
            << "Server Name            Remark\r\n\r\n"
               "-------------------------------------------------------------------------------\r\n"
               "\\\\NAS                    Storage\r\n\\\\OFFICE-PC\r\nThe command completed successfully.\r\n"
            << QStringList{"NAS", "OFFICE-PC"};
        // Leading blanks before \\NAS are accepted, and the result is sorted whatever order the
        // lines came in.
        QTest::newRow("Korean Windows")
            << "서버 이름            설명\r\n\r\n-------------------------------\r\n"
               "\\\\사무실-PC             회계\r\n  \\\\NAS\r\n명령을 잘 실행했습니다.\r\n"
            << QStringList{"NAS", "사무실-PC"};
        QTest::newRow("an error text gives nothing")
            << "시스템 오류 6118이 발생했습니다.\r\n" << QStringList{};
    }
    void servers()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, names);
        // Every server row has the same kind string, and its target is two backslashes followed by
        // the name.
        const QList<NetworkBrowserRow> rows = parse_net_view_servers(output);
        QStringList got;
        for (const NetworkBrowserRow& row : rows) {
            got.append(row.name);
            QCOMPARE(row.kind, QStringLiteral("네트워크 PC"));
            QCOMPARE(row.target, QStringLiteral("\\\\") + row.name);
        }
        QCOMPARE(got, names);
    }

    void shares_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<NetworkBrowserRow>>("rows");
        // Only rows under the dash rule are read. C$ is not listed even though its type is Disk,
        // so names ending in $ are skipped. Each target is \\server\share, built from the server
        // argument.
        QTest::newRow("English Windows")
            << "Shared resources at \\\\NAS\r\n\r\nStorage\r\n\r\n"
               "Share name   Type  Used as  Comment\r\n"
               "-----\r\n"
               "docs         Disk\r\n"
               "C$           Disk  Default share\r\n"
               "The command completed successfully.\r\n"
            << QList<NetworkBrowserRow>{{"docs", "Disk", "\\\\NAS\\docs"}};
        // A share name with one blank inside stays whole. Print shares are kept. IPC$ is dropped
        // like C$.
        QTest::newRow("Korean Windows")
            << "\\\\NAS의 공유 리소스\r\n\r\n"
               "공유 이름   종류  사용       설명\r\n"
               "-------------------------------------------------------\r\n"
               "공용 문서   Disk             팀 공용\r\n"
               "printer     Print  LPT1:\r\n"
               "IPC$        IPC   원격 IPC\r\n"
               "명령을 잘 실행했습니다.\r\n"
            << QList<NetworkBrowserRow>{{"공용 문서", "Disk", "\\\\NAS\\공용 문서"},
                                        {"printer", "Print", "\\\\NAS\\printer"}};
        // A line is parsed even without a header or a dash rule.
        QTest::newRow("single blanks stay inside names")
            << "My Files    Disk\n" << QList<NetworkBrowserRow>{{"My Files", "Disk", "\\\\NAS\\My Files"}};
    }
    void shares()
    {
        QFETCH(QString, output);
        QFETCH(QList<NetworkBrowserRow>, rows);
        // The server name is passed separately because the share lines never name the server. It
        // is joined into every target.
        QCOMPARE(parse_net_view_shares(output, QStringLiteral("NAS")), rows);
    }

    void drive_letters_data()
    {
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("count");
        // Candidates run from Z down to D, 23 letters, so A, B and C are never offered. Removing
        // the used D and Z leaves 21, from Y down to E.
        QTest::newRow("C, D and Z present") << QStringList{"C:\\", "D:\\", "Z:\\"} << "Y:" << "E:" << 21;
        QTest::newRow("nothing present") << QStringList{} << "Z:" << "D:" << 23;
        // Roots are recognised whatever their case, and with or without a trailing separator, so
        // z: and y:/ remove two letters: 23 - 2 = 21, starting at X.
        QTest::newRow("lower case roots") << QStringList{"z:", "y:/"} << "X:" << "D:" << 21;
    }
    void drive_letters()
    {
        QFETCH(QStringList, used);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, count);
        const QStringList letters = free_drive_letters(used);
        QCOMPARE(letters.first(), first);
        QCOMPARE(letters.last(), last);
        QCOMPARE(letters.size(), count);
    }

    void share_path_validation_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("unc");
        QTest::addColumn<bool>("valid");
        // A valid request needs a drive letter and a share path starting with two backslashes. A
        // single backslash and forward slashes are both refused.
        QTest::newRow("one backslash") << "Z:" << "\\nas\\docs" << false;
        QTest::newRow("forward slashes") << "Z:" << "//nas/docs" << false;
        QTest::newRow("no letter") << "" << "\\\\nas\\docs" << false;
        QTest::newRow("share path") << "Z:" << "\\\\nas\\docs" << true;
    }
    void share_path_validation()
    {
        QFETCH(QString, drive);
        QFETCH(QString, unc);
        QFETCH(bool, valid);
        QCOMPARE(is_valid_share_request(drive, unc), valid);
    }

    void arguments_never_hold_the_password_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("persistent");
        QTest::addColumn<QStringList>("args");
        // /user: appears only when a user is given. The password never appears in the list, even
        // when it is set. /persistent:yes or /persistent:no follows the flag.
        QTest::newRow("user, no password, persistent")
            << "user1" << "" << true << QStringList{"use", "Z:", "\\\\nas\\docs", "/user:user1", "/persistent:yes"};
        QTest::newRow("password given stays out")
            << "user1" << "s3cret pw" << false << QStringList{"use", "Z:", "\\\\nas\\docs", "/user:user1", "/persistent:no"};
        QTest::newRow("no user") << "" << "" << true << QStringList{"use", "Z:", "\\\\nas\\docs", "/persistent:yes"};
    }
    void arguments_never_hold_the_password()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, persistent);
        QFETCH(QStringList, args);
        QCOMPARE(net_use_arguments({QStringLiteral("Z:"), QStringLiteral("\\\\nas\\docs"), user, password, persistent}),
                 args);
        // Deleting a mapping always uses the same four arguments, with the drive in second place.
        QCOMPARE(net_delete_arguments(QStringLiteral("Z:")), (QStringList{"use", "Z:", "/delete", "/y"}));
    }

    // The second save names the same share in other letter case, so it replaces the first profile
    // instead of adding one. The label is the share path, two blanks, then the drive in brackets.
    // The empty password deletes the stored one, and no key containing "password" ever reaches the
    // settings JSON.
    void newer_profile_of_a_share_replaces_the_older()
    {
        MemorySecretStore secrets;
        Json settings = Json::object();
        save_network_drive_profile(settings, secrets, request(QStringLiteral("\\\\nas\\docs"), QStringLiteral("a")));
        save_network_drive_profile(settings, secrets, {QStringLiteral("Y:"), QStringLiteral("\\\\NAS\\Docs"),
                                                       QStringLiteral("u2"), QString(), false});
        const QList<NetworkDriveProfile> profiles = load_network_drive_profiles(settings, secrets);
        QCOMPARE(profiles.size(), 1);
        QCOMPARE(profiles.at(0).unc, QStringLiteral("\\\\NAS\\Docs"));
        QCOMPARE(profiles.at(0).label, QStringLiteral("\\\\NAS\\Docs  (Y:)"));
        QCOMPARE(profiles.at(0).persistent, false);
        QVERIFY2(secrets.all().isEmpty(), "an empty password removes the earlier one");
        QVERIFY(!QString::fromStdString(settings.dump()).contains(QStringLiteral("password")));
    }

    void profiles_are_sorted_by_share_path()
    {
        MemorySecretStore secrets;
        Json settings = Json::object();
        // Saved in the order b, A, c but loaded as A, b, c: profiles are sorted by share path,
        // ignoring case. The secret key is network_drive: followed by the lowercased share path.
        for (const char* unc : {"\\\\b\\x", "\\\\A\\x", "\\\\c\\x"})
            save_network_drive_profile(settings, secrets, request(QString::fromUtf8(unc), QStringLiteral("pw")));
        QStringList order;
        for (const NetworkDriveProfile& p : load_network_drive_profiles(settings, secrets))
            order.append(p.unc);
        QCOMPARE(order, (QStringList{"\\\\A\\x", "\\\\b\\x", "\\\\c\\x"}));
        QCOMPARE(secrets.get(QStringLiteral("network_drive:\\\\a\\x")), std::optional<QString>(QStringLiteral("pw")));
    }

    void legacy_password_moves_to_the_store()
    {
        MemorySecretStore secrets;
        // The string "junk" and the object holding only a bare "nas" give no profile, so one of
        // three entries survives. Because "persistent" is missing, it defaults to true. The
        // decoded legacy password goes into the store under the lowercased key, and the field is
        // erased from the settings passed in.
        Json settings = Json::parse(R"({"network_drive_profiles": [
            {"label": "x", "drive": "Z:", "unc": "\\\\NAS\\Docs", "username": "u", "password_b64": "67eE56HP32RL9Ta0"},
            "junk", {"unc": "nas"}]})");
        const QList<NetworkDriveProfile> profiles = load_network_drive_profiles(settings, secrets);
        QCOMPARE(profiles.size(), 1);
        QCOMPARE(profiles.at(0).persistent, true);
        QCOMPARE(secrets.get(QStringLiteral("network_drive:\\\\nas\\docs")),
                 std::optional<QString>(QStringLiteral("비밀번호")));
        QVERIFY(!settings["network_drive_profiles"][0].contains("password_b64"));
    }

    void stored_secret_wins_over_the_legacy_one()
    {
        MemorySecretStore secrets;
        // A secret already stored for this share must survive the load. The legacy field is still
        // deleted, since its value is no longer needed.
        secrets.put(QStringLiteral("network_drive:\\\\nas\\docs"), QStringLiteral("newer"));
        Json settings = Json::parse(
            R"({"network_drive_profiles": [{"drive": "Z:", "unc": "\\\\nas\\docs", "password_b64": "b2xk"}]})");
        load_network_drive_profiles(settings, secrets);
        QCOMPARE(secrets.get(QStringLiteral("network_drive:\\\\nas\\docs")),
                 std::optional<QString>(QStringLiteral("newer")));
        QVERIFY(!settings["network_drive_profiles"][0].contains("password_b64"));
    }

    void unreachable_store_keeps_the_legacy_field()
    {
        // When the store throws, the profile still loads, and the legacy field is kept so the
        // password is not lost.
        UnreachableStore secrets;
        Json settings = Json::parse(
            R"({"network_drive_profiles": [{"drive": "Z:", "unc": "\\\\nas\\docs", "password_b64": "b2xk"}]})");
        QCOMPARE(load_network_drive_profiles(settings, secrets).size(), 1);
        QVERIFY(settings["network_drive_profiles"][0].contains("password_b64"));
    }

    void legacy_decoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        // Every undecodable input gives an empty string instead of an exception: an empty value,
        // text that is not base64, and bytes that do not form UTF-8.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("Korean") << "67eE56HP32RL9Ta0" << "비밀번호";
        QTest::newRow("not base64") << "%%%" << "";
        QTest::newRow("not UTF-8") << "/w==" << "";
    }
    void legacy_decoding()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(decode_saved_secret(value), text);
    }
};

QTEST_GUILESS_MAIN(TestNetworkDrives)
#include "test_network_drives.moc"
