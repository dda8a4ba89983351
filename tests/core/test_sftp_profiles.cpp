/*
 * Tests the store of SFTP profiles kept in a JSON file, with each password held apart in a secret
 * store under "sftp_profile:" plus the profile id. Each test builds SftpProfiles over one file in
 * a temporary folder and an in-memory MemorySecretStore, both reset before every test. The tests
 * cover reading and filtering entries and deriving ids as user@host:port. They also cover saving,
 * sorting and replacing entries while unknown fields survive, moving legacy Base64 passwords into
 * the store, editing, removing and parsing port text.
 */
#include "core/app/json_io.h"
#include "core/app/secret_store.h"
#include "core/app/user_error.h"
#include "core/remote/sftp_profiles.h"
#include "support/core_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;

namespace {

// Encodes UTF-8 bytes as Base64 text, the form held in the legacy `password_b64` field.
QString b64(const QByteArray& utf8)
{
    return QString::fromLatin1(utf8.toBase64());
}

// Raw file bytes, used to prove that no password text reaches the file on disk; a file that cannot
// be opened reads as empty.
QByteArray file_text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps load order, so comparisons check both which profiles exist and their order.
QStringList ids(const QList<SftpProfile>& profiles)
{
    QStringList found;
    for (const SftpProfile& profile : profiles)
        found.append(profile.id);
    return found;
}

}  // namespace

class TestSftpProfiles : public QObject {
    Q_OBJECT

private:
    // One temporary folder and one secret store serve every test; init resets both.
    QTemporaryDir dir_;
    MemorySecretStore secrets_;

    QString file() const { return dir_.filePath(QStringLiteral("sftp_profiles.json")); }
    // Each call builds a fresh SftpProfiles over the same file and store, so a later call sees
    // what an earlier one wrote.
    SftpProfiles profiles() { return SftpProfiles(file(), &secrets_); }

private Q_SLOTS:
    // Runs before each test: removes the profiles file and replaces the store, so no profile or
    // password carries over between tests.
    void init()
    {
        QFile::remove(file());
        secrets_ = MemorySecretStore();
    }

    // Only objects with a non-blank host and a username survive. A missing id defaults to
    // username@host:port, with port 22 when absent, so {"host":"a","username":"b"} becomes
    // "b@a:22". Unparsable files and non-object files give no profiles.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("missing file") << QByteArray() << QStringList();
        QTest::newRow("not JSON") << QByteArray("{\"profiles\": [") << QStringList();
        QTest::newRow("not an object") << QByteArray("[1, 2]") << QStringList();
        QTest::newRow("entries without host or user or not objects are left out")
            << QByteArray(R"({"profiles": [3, {"host": "h"}, {"username": "u", "host": " "}, {"host": "a", "username": "b"}]})")
            << QStringList{QStringLiteral("b@a:22")};
        QTest::newRow("an entry without id is named from host, port and user")
            << QByteArray(R"({"profiles": [{"host": "srv", "port": 2200, "username": "kim"}]})")
            << QStringList{QStringLiteral("kim@srv:2200")};
        QTest::newRow("a stored id is kept")
            << QByteArray(R"({"profiles": [{"id": "named", "host": "srv", "username": "kim"}]})")
            << QStringList{QStringLiteral("named")};
    }

    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        if (!content.isEmpty())
            test::write_file(file(), content);
        QCOMPARE(ids(profiles().load()), expected);
    }

    void saving_sorts_replaces_and_keeps_the_password_out_of_the_file()
    {
        // The existing entry has id "b@h:22", so saving user "b" on h:22 replaces it; "note" at
        // the top level and "label" on that entry must both survive the rewrite.
        test::write_file(file(), R"({"note": "kept", "profiles": [{"id": "b@h:22", "host": "h", "port": 22,
                                     "username": "b", "label": "mine"}]})");
        auto store = profiles();
        store.save_profile(QStringLiteral("h"), 22, QStringLiteral("Zed"), QStringLiteral("pw-z"));
        store.save_profile(QStringLiteral("h"), 22, QStringLiteral("a"), QStringLiteral("pw-a"));
        store.save_profile(QStringLiteral("h"), 22, QStringLiteral("b"), QStringLiteral("새 암호"));

        // The expected order a, b, Zed puts "Zed" last although 'Z' comes before 'a' by character
        // code, so the list is sorted without regard to case.
        QCOMPARE(ids(store.load()), (QStringList{QStringLiteral("a@h:22"), QStringLiteral("b@h:22"),
                                                  QStringLiteral("Zed@h:22")}));
        const Json saved = load_json(file(), Json());
        QCOMPARE(saved["note"].get<std::string>(), std::string("kept"));
        // In that order, index 1 is "b@h:22", the replaced entry whose label is checked.
        QCOMPARE(saved["profiles"][1]["label"].get<std::string>(), std::string("mine"));
        QCOMPARE(secrets_.get(QStringLiteral("sftp_profile:b@h:22")).value_or(QString()), QStringLiteral("새 암호"));
        QVERIFY(!file_text(file()).contains("pw-"));
        QVERIFY(!file_text(file()).contains("password"));
    }

    // Rows cover decodable UTF-8, text that is not Base64, and Base64 of bytes that are not UTF-8;
    // the last two expect an empty password.
    void old_password_moves_into_the_store_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-8 password") << b64("비밀 pw") << QStringLiteral("비밀 pw");
        QTest::newRow("not base64 gives no password") << QStringLiteral("@@not base64@@") << QString();
        QTest::newRow("not UTF-8 gives no password") << b64("\xff\xfe\xfd") << QString();
    }

    void old_password_moves_into_the_store()
    {
        QFETCH(QString, encoded);
        QFETCH(QString, expected);
        // Two legacy entries; the second has no id and gets "lee@other:22" from host, port and
        // user. "extra" checks that unknown fields survive the migration.
        Json old = {{"profiles",
                     Json::array({{{"id", "kim@srv:22"}, {"host", "srv"}, {"port", 22}, {"username", "kim"},
                                   {"password_b64", encoded.toStdString()}, {"extra", 1}},
                                  {{"host", "other"}, {"port", 22}, {"username", "lee"},
                                   {"password_b64", b64("lee-pw").toStdString()}}})}};
        save_json(file(), old);
        auto store = profiles();
        const SftpProfile kim = store.load().constFirst();
        // Asking for one password is what triggers the rewrite of the old field for every entry.
        QCOMPARE(store.profile_password(kim), expected);
        // With no password recovered, there is nothing to check in the store or in the file.
        if (expected.isEmpty())
            return;
        QCOMPARE(secrets_.get(QStringLiteral("sftp_profile:kim@srv:22")).value_or(QString()), expected);
        // The rewrite moved every old password, not only the one asked for.
        QCOMPARE(secrets_.get(QStringLiteral("sftp_profile:lee@other:22")).value_or(QString()), QStringLiteral("lee-pw"));
        QVERIFY(!file_text(file()).contains("password_b64"));
        QCOMPARE(load_json(file(), Json())["profiles"][0]["extra"].get<int>(), 1);
        // Asked again, the answer comes from the store.
        QCOMPARE(store.profile_password(kim), expected);
    }

    void a_password_already_stored_wins_over_the_old_one()
    {
        // The store already holds a value under the id the legacy entry derives (port 22 by
        // default), so the Base64 value must not replace it.
        secrets_.put(QStringLiteral("sftp_profile:kim@srv:22"), QStringLiteral("newer"));
        save_json(file(), Json{{"profiles", Json::array({{{"host", "srv"}, {"username", "kim"},
                                                          {"password_b64", b64("older").toStdString()}}})}});
        auto store = profiles();
        // Saving an unrelated profile rewrites the file, which drops the legacy field.
        store.save_profile(QStringLiteral("x"), 22, QStringLiteral("y"), QStringLiteral("p"));
        const QList<SftpProfile> saved = store.load();
        QCOMPARE(ids(saved), (QStringList{QStringLiteral("kim@srv:22"), QStringLiteral("y@x:22")}));
        QCOMPARE(store.profile_password(saved.constFirst()), QStringLiteral("newer"));
        QVERIFY(!file_text(file()).contains("password_b64"));
    }

    void editing_to_another_id_moves_the_password()
    {
        auto store = profiles();
        store.save_profile(QStringLiteral("h"), 22, QStringLiteral("u"), QStringLiteral("pw"));
        // An empty password carries the stored one over. The port change turns the id from u@h:22
        // into u@h:2222, so the password must move to the new key and the old key must go.
        store.edit_profile(QStringLiteral("u@h:22"), QStringLiteral("h"), 2222, QStringLiteral("u"), QString());
        QCOMPARE(ids(store.load()), QStringList{QStringLiteral("u@h:2222")});
        QCOMPARE(secrets_.get(QStringLiteral("sftp_profile:u@h:2222")).value_or(QString()), QStringLiteral("pw"));
        QVERIFY(!secrets_.get(QStringLiteral("sftp_profile:u@h:22")));
    }

    void editing_without_any_password_is_refused_and_changes_nothing()
    {
        test::write_file(file(), R"({"profiles": [{"host": "h", "port": 22, "username": "u"}]})");
        const QByteArray before = file_text(file());
        auto store = profiles();
        // No password is stored and none is given, so the edit throws UserError; comparing the
        // file bytes shows nothing was written before the refusal.
        QVERIFY_THROWS_EXCEPTION(UserError, store.edit_profile(QStringLiteral("u@h:22"), QStringLiteral("h2"), 22,
                                                               QStringLiteral("u"), QString()));
        QCOMPARE(file_text(file()), before);
    }

    void removing_drops_entry_and_password()
    {
        auto store = profiles();
        store.save_profile(QStringLiteral("h"), 22, QStringLiteral("u"), QStringLiteral("pw"));
        store.save_profile(QStringLiteral("h"), 22, QStringLiteral("v"), QStringLiteral("pw2"));
        // Removing drops only the named entry and its store key; the other profile's password
        // stays.
        store.remove_profile(QStringLiteral("u@h:22"));
        QCOMPARE(ids(store.load()), QStringList{QStringLiteral("v@h:22")});
        QVERIFY(!secrets_.get(QStringLiteral("sftp_profile:u@h:22")));
        QVERIFY(secrets_.get(QStringLiteral("sftp_profile:v@h:22")));
    }

    // A port of -1 marks rows where parse_sftp_port must throw. Empty text gives 22, surrounding
    // blanks are trimmed, and 0 and anything above 65535 are refused.
    void port_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("empty means 22") << QString() << 22;
        QTest::newRow("blanks around a number") << QStringLiteral(" 2222 ") << 2222;
        QTest::newRow("letters are refused") << QStringLiteral("ssh") << -1;
        QTest::newRow("zero is refused") << QStringLiteral("0") << -1;
        QTest::newRow("beyond 65535 is refused") << QStringLiteral("70000") << -1;
    }

    void port_text()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        if (port < 0)
            QVERIFY_THROWS_EXCEPTION(UserError, parse_sftp_port(text));
        else
            QCOMPARE(parse_sftp_port(text), port);
    }
};

QTEST_GUILESS_MAIN(TestSftpProfiles)
#include "test_sftp_profiles.moc"
