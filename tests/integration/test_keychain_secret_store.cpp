// The OS secret store against a real gnome-keyring in a private D-Bus session,
// and what the program does where no secret service runs. The keyring part
// runs in a child of this executable started under dbus-run-session, so no
// test ever touches the user's own keyring.

#include "core/app/keychain_secret_store.h"
#include "core/app/session_fallback_secret_store.h"
#include "support/core_support.h"
#include "support/run_tool.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmor;
using namespace velmor::test;

namespace {

// Set only in the environment of the child started under dbus-run-session. main() checks it to
// choose between KeyringSession and the outer tests.
const char* const kInsideKeyring = "VELMOR_TEST_INSIDE_KEYRING";
// The secret-tool lookups expect entries written by a default KeychainSecretStore() to carry this
// value as their "server" attribute. It must therefore match the store's default service name.
const QString kService = QStringLiteral("velmor_deruvuziv");

// What another Secret Service client (libsecret's own tool) finds under a key.
QString looked_up_by_secret_tool(const QString& key)
{
    // Any nonzero exit gives an empty string. The removal test compares against that empty string.
    const ToolResult result = run_tool(QStringLiteral("secret-tool"),
                                       {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"),
                                        kService});
    return result.code == 0 ? result.out : QString();
}

}  // namespace

// Runs inside the private session with an unlocked keyring.
class KeyringSession final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stored_secret_reads_back_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("secret");
        // The rows cover plain ASCII, non-ASCII text with spaces, and backslashes and quotes in
        // the key and in the secret, so any escaping on the way to the service must round-trip.
        QTest::newRow("profile password") << QStringLiteral("sftp_profile:p1") << QStringLiteral("s3cret");
        QTest::newRow("Korean and spaces") << QStringLiteral("sftp_server:password") << QStringLiteral("비밀 번호 123");
        QTest::newRow("share key with backslashes") << QStringLiteral("network_drive:\\\\server\\share")
                                                    << QStringLiteral("p\\w:\"x\"");
    }
    void stored_secret_reads_back()
    {
        QFETCH(QString, key);
        QFETCH(QString, secret);
        KeychainSecretStore store;
        store.put(key, secret);
        // Three reads: through the same object, through an unrelated client, and through a new
        // store object. The last can succeed only from the service, not from state kept in the
        // first object.
        QCOMPARE(store.get(key), std::optional<QString>(secret));
        // Really in the Secret Service, where other clients see it, not in a file of our own.
        QCOMPARE(looked_up_by_secret_tool(key), secret);
        QCOMPARE(KeychainSecretStore().get(key), std::optional<QString>(secret));
    }

    void put_replaces_the_secret()
    {
        KeychainSecretStore store;
        store.put(QStringLiteral("sftp_profile:replace"), QStringLiteral("old"));
        store.put(QStringLiteral("sftp_profile:replace"), QStringLiteral("new"));
        // Two puts on the same key must leave one value, the last one written.
        QCOMPARE(store.get(QStringLiteral("sftp_profile:replace")), std::optional<QString>(QStringLiteral("new")));
    }

    void unknown_key_reads_nothing()
    {
        QCOMPARE(KeychainSecretStore().get(QStringLiteral("sftp_profile:never")), std::nullopt);
    }

    void removed_key_reads_nothing_and_removing_again_is_fine()
    {
        KeychainSecretStore store;
        store.put(QStringLiteral("sftp_profile:gone"), QStringLiteral("x"));
        store.remove(QStringLiteral("sftp_profile:gone"));
        QCOMPARE(store.get(QStringLiteral("sftp_profile:gone")), std::nullopt);
        QCOMPARE(looked_up_by_secret_tool(QStringLiteral("sftp_profile:gone")), QString());
        // Removing a key that is already gone must not throw, since any exception fails the test.
        store.remove(QStringLiteral("sftp_profile:gone"));
    }

    void other_service_name_is_another_store()
    {
        KeychainSecretStore(kService).put(QStringLiteral("sftp_profile:mine"), QStringLiteral("a"));
        // Entries are kept apart by service name, so the same key under another name reads
        // nothing.
        QCOMPARE(KeychainSecretStore(QStringLiteral("someone_else")).get(QStringLiteral("sftp_profile:mine")),
                 std::nullopt);
    }

    void working_keychain_never_asks()
    {
        // With a working keychain, the fallback wrapper only passes calls through: it asks no
        // question, and the secret ends up in the real service.
        ScriptedPrompter prompter;
        SessionFallbackSecretStore store(std::make_unique<KeychainSecretStore>(), prompter);
        store.put(QStringLiteral("sftp_profile:wrapped"), QStringLiteral("w"));
        QCOMPARE(store.get(QStringLiteral("sftp_profile:wrapped")), std::optional<QString>(QStringLiteral("w")));
        QVERIFY(!store.using_fallback());
        QVERIFY(prompter.asked().isEmpty());
        QCOMPARE(looked_up_by_secret_tool(QStringLiteral("sftp_profile:wrapped")), QStringLiteral("w"));
    }
};

class TestKeychainSecretStore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secrets_live_in_a_real_keyring()
    {
        // Skips unless all three tools are found on PATH.
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 missing (packages dbus, gnome-keyring, libsecret-tools)")
                                     .arg(QString::fromLatin1(tool))));
        // HOME and the XDG folders all point into this folder, so the keyring files are created
        // there and removed with it. The owner-only mode matches what a runtime directory is
        // expected to have.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ToolOptions options;
        options.timeout_ms = 120000;
        // dbus-run-session gives the child its own session bus. The shell pipes PW, without a
        // newline, into gnome-keyring-daemon --unlock, and exec "$@" then replaces the shell with
        // this executable. In that command, "sh" becomes $0 and the executable's path becomes $1.
        const ToolResult result = run_tool(
            QStringLiteral("env"),
            {QStringLiteral("HOME=") + home.path(), QStringLiteral("XDG_RUNTIME_DIR=") + home.path(),
             QStringLiteral("XDG_DATA_HOME=") + home.filePath(QStringLiteral("data")),
             QStringLiteral("PW=keyring-test-pw"), QString::fromLatin1(kInsideKeyring) + QStringLiteral("=1"),
             QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("printf %s \"$PW\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
                            "exec \"$@\""),
             QStringLiteral("sh"), QCoreApplication::applicationFilePath()},
            options);
        // The child's output is printed only when it failed, to explain the failure.
        if (result.code != 0)
            qWarning().noquote() << result.out << result.err;
        QCOMPARE(result.code, 0);
        // The child really ran the keyring cases, not an empty or different test.
        QVERIFY2(result.out.contains(QStringLiteral("PASS   : KeyringSession::working_keychain_never_asks()")),
                 qPrintable(result.out));
    }

    void no_secret_service_data()
    {
        QTest::addColumn<bool>("keep_for_session");
        QTest::addColumn<std::optional<QString>>("read_back");
        // One row keeps the secret for the session and one declines. Declining means nothing is
        // stored anywhere.
        QTest::newRow("kept in memory for the session") << true << std::optional<QString>(QStringLiteral("pw"));
        QTest::newRow("declined: nothing kept") << false << std::optional<QString>();
    }
    void no_secret_service()
    {
        // main() pointed the session bus at an address where nothing listens, so the real store
        // fails and the wrapper falls back after one question. Over put, get, remove and get,
        // exactly one question may be asked. Only a "yes" answer lets the first get return the
        // secret.
        QFETCH(bool, keep_for_session);
        QFETCH(std::optional<QString>, read_back);
        // The storage is said to be missing once, then this run never tries it again.
        ScriptedPrompter prompter;
        // Queues the answer for the single question the wrapper will ask.
        prompter.answer(keep_for_session);
        SessionFallbackSecretStore store(std::make_unique<KeychainSecretStore>(), prompter);
        store.put(QStringLiteral("sftp_profile:a"), QStringLiteral("pw"));
        QCOMPARE(store.get(QStringLiteral("sftp_profile:a")), read_back);
        store.remove(QStringLiteral("sftp_profile:a"));
        QCOMPARE(store.get(QStringLiteral("sftp_profile:a")), std::nullopt);
        QVERIFY(store.using_fallback());
        QCOMPARE(prompter.asked().size(), 1);
        QCOMPARE(prompter.asked().first().kind, QStringLiteral("question"));
        QVERIFY2(prompter.asked().first().text.contains(QStringLiteral("이 세션 동안만 비밀번호를 기억합니다")),
                 qPrintable(prompter.asked().first().text));
    }

    void no_secret_service_is_a_korean_error()
    {
        try {
            // Without a bus, the plain store throws SecretServiceUnavailable from get() instead of
            // returning nullopt. The message is matched by its prefix.
            KeychainSecretStore().get(QStringLiteral("sftp_profile:a"));
            QFAIL("a store without its service answered");
        } catch (const SecretServiceUnavailable& error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("운영체제의 비밀번호 저장소")),
                     qPrintable(error.message()));
        }
    }
};

int main(int argc, char** argv)
{
    // The same executable has two roles: the outer test run, or the keyring cases inside the
    // private session.
    const bool inside = qEnvironmentVariableIsSet(kInsideKeyring);
    if (!inside) {
        // A bus address where nothing listens: the state of a session without
        // a secret service, whatever bus the test machine happens to run.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmor-test-bus");
    }
    QCoreApplication app(argc, argv);
    if (inside) {
        KeyringSession session;
        return QTest::qExec(&session, argc, argv);
    }
    TestKeychainSecretStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychain_secret_store.moc"
