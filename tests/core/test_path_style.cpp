/*
 * Checks how LocalBackend spells, splits and compares paths under the Windows and POSIX styles,
 * together with the shared Backend checks is_ancestor, same_target and can_rename_to. Each backend
 * is built with an explicit style, current folder and home folder, so relative and ~ paths resolve
 * to the same results on any host system. SlashBackend is a "/"-separated, case-sensitive backend
 * with a descriptor chosen by the test, so target comparisons can be tried on archive and server
 * descriptors. is_ancestor runs one data table across all three path rules.
 */
#include "core/backends/local_backend.h"
#include "support/core_support.h"

#include <QtTest>

using namespace velmor;

namespace {

// A local backend that spells paths the Windows way, whatever system runs the test.
LocalBackend windows_backend()
{
    // Relative paths resolve against D:\work\cur, rooted paths take its drive D:, and ~ expands to
    // C:\Users\kim, as the windows_normalize rows expect.
    return LocalBackend(PathStyle::windows(), QStringLiteral("D:\\work\\cur"), QStringLiteral("C:\\Users\\kim"));
}

LocalBackend posix_backend()
{
    // Relative paths resolve against /srv/cur and ~ expands to /home/kim.
    return LocalBackend(PathStyle::posix(), QStringLiteral("/srv/cur"), QStringLiteral("/home/kim"));
}

// A backend with the ZIP/SFTP path rules: "/" separated and case-sensitive.
class SlashBackend final : public test::EmptyBackend {
public:
    // The descriptor is returned exactly as given, so same_target compares the JSON that each test
    // builds.
    explicit SlashBackend(nlohmann::ordered_json descriptor) : descriptor_(std::move(descriptor)) {}
    nlohmann::ordered_json descriptor() const override { return descriptor_; }
    QString display_name() const override { return QStringLiteral("SFTP"); }
    QString normalize(const QString& path) const override
    {
        // "/" is passed for both of the extra arguments.
        return PathStyle::posix().normalize(path, QStringLiteral("/"), QStringLiteral("/"));
    }
    // Joining goes through normalize, so a parent ending in "/" does not produce a doubled
    // separator.
    QString join(const QString& parent, const QString& name) const override { return normalize(parent + '/' + name); }
    QString basename(const QString& path) const override { return PathStyle::posix().basename(normalize(path)); }
    QString dirname(const QString& path) const override { return PathStyle::posix().dirname(normalize(path)); }

private:
    nlohmann::ordered_json descriptor_;
};

}  // namespace

class TestPathStyle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windows_normalize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Drive-letter case is kept (c: stays c:), forward slashes become backslashes, and the
        // doubled separator and x\.. collapse away.
        QTest::newRow("mixed separators and dot-dot") << "c:/Users//x/../y" << "c:\\Users\\y";
        QTest::newRow("drive root") << "C:\\" << "C:\\";
        // A bare drive gets its root backslash. In the UNC rows, \\server\share acts as the root,
        // so ".." stops there and the share root keeps its trailing backslash, like C:\.
        QTest::newRow("bare drive") << "E:" << "E:\\";
        QTest::newRow("relative to the current folder") << "sub\\.\\a" << "D:\\work\\cur\\sub\\a";
        QTest::newRow("rooted on the current drive") << "\\tmp" << "D:\\tmp";
        QTest::newRow("dot-dot never above the root") << "C:\\..\\..\\a" << "C:\\a";
        QTest::newRow("trailing separator dropped") << "C:\\a\\b\\" << "C:\\a\\b";
        QTest::newRow("home folder") << "~\\Documents" << "C:\\Users\\kim\\Documents";
        QTest::newRow("UNC share") << "\\\\server\\share\\a\\..\\b" << "\\\\server\\share\\b";
        QTest::newRow("UNC share root") << "//server/share" << "\\\\server\\share\\";
    }
    void windows_normalize()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(windows_backend().normalize(path), expected);
    }

    void windows_names_and_parents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("parent");
        // A root, whether a drive or a share, is both its own name and its own parent. A child of
        // a root gets the root, with its trailing backslash, as its parent.
        QTest::newRow("drive root is its own name and parent") << "C:\\" << "C:\\" << "C:\\";
        QTest::newRow("child of a root") << "C:\\a" << "a" << "C:\\";
        QTest::newRow("deeper") << "C:\\a\\Bb" << "Bb" << "C:\\a";
        QTest::newRow("share root") << "\\\\srv\\sh\\" << "\\\\srv\\sh\\" << "\\\\srv\\sh\\";
        QTest::newRow("in a share") << "\\\\srv\\sh\\d" << "d" << "\\\\srv\\sh\\";
    }
    void windows_names_and_parents()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(QString, parent);
        const LocalBackend backend = windows_backend();
        QCOMPARE(backend.basename(path), base);
        QCOMPARE(backend.dirname(path), parent);
    }

    void posix_paths()
    {
        const LocalBackend backend = posix_backend();
        // The relative path resolves under /srv/cur, and ".." above "/" stays at "/". As in
        // Windows style, "/" is its own basename and dirname.
        QCOMPARE(backend.normalize(QStringLiteral("a//b/./c/..")), QStringLiteral("/srv/cur/a/b"));
        QCOMPARE(backend.normalize(QStringLiteral("~")), QStringLiteral("/home/kim"));
        QCOMPARE(backend.normalize(QStringLiteral("/../..")), QStringLiteral("/"));
        QCOMPARE(backend.basename(QStringLiteral("/")), QStringLiteral("/"));
        QCOMPARE(backend.dirname(QStringLiteral("/")), QStringLiteral("/"));
        QCOMPARE(backend.dirname(QStringLiteral("/a")), QStringLiteral("/"));
        QCOMPARE(backend.join(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
    }

    void is_ancestor_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("ancestor");
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("allow_equal");
        QTest::addColumn<bool>("expected");
        // Windows style ignores case. C:\a is not an ancestor of C:\ab, because matching is by
        // whole path segment rather than by string prefix. A path counts as its own ancestor only
        // when allow_equal is set, and it is compared after normalising, so c:/A/ equals C:\a. The
        // slash and POSIX styles keep case.
        QTest::newRow("windows ignores case") << "windows" << "C:\\A" << "c:\\a\\b" << false << true;
        QTest::newRow("windows sibling with a longer name") << "windows" << "C:\\a" << "C:\\ab" << true << false;
        QTest::newRow("windows drive root over everything") << "windows" << "C:\\" << "c:\\x\\y" << false << true;
        QTest::newRow("windows another drive") << "windows" << "C:\\" << "D:\\x" << true << false;
        QTest::newRow("itself, equal allowed") << "windows" << "C:\\a" << "c:/A/" << true << true;
        QTest::newRow("itself, equal refused") << "windows" << "C:\\a" << "C:\\a" << false << false;
        QTest::newRow("slash paths keep case") << "slash" << "/A" << "/a/b" << true << false;
        QTest::newRow("slash root over everything") << "slash" << "/" << "/a" << false << true;
        QTest::newRow("posix keeps case") << "posix" << "/srv/Data" << "/srv/data/x" << true << false;
    }
    void is_ancestor()
    {
        QFETCH(QString, style);
        QFETCH(QString, ancestor);
        QFETCH(QString, child);
        QFETCH(bool, allow_equal);
        QFETCH(bool, expected);
        // A fresh backend is built for each row. Any style other than windows or posix gets a
        // SlashBackend with an sftp descriptor.
        std::unique_ptr<Backend> backend;
        if (style == QLatin1String("windows"))
            backend = std::make_unique<LocalBackend>(windows_backend());
        else if (style == QLatin1String("posix"))
            backend = std::make_unique<LocalBackend>(posix_backend());
        else
            backend = std::make_unique<SlashBackend>(nlohmann::ordered_json{{"kind", "sftp"}});
        QCOMPARE(backend->is_ancestor(ancestor, child, allow_equal), expected);
    }

    void same_target()
    {
        using J = nlohmann::ordered_json;
        const LocalBackend a = windows_backend();
        const LocalBackend b = posix_backend();
        // Two local backends count as the same target even when their styles differ. Their
        // descriptor is only {"kind":"local"}, as the last check shows.
        QVERIFY(a.same_target(b));
        const SlashBackend zip_upper(J{{"kind", "zip"}, {"archive_path", "C:\\x.zip"}});
        const SlashBackend zip_lower(J{{"kind", "zip"}, {"archive_path", "c:\\x.zip"}});
        // The archive paths differ only in letter case, yet they are different targets, so
        // descriptor values are compared exactly.
        QVERIFY(!zip_upper.same_target(zip_lower));
        const SlashBackend sftp(J{{"kind", "sftp"}, {"host", "h"}, {"port", 22}, {"username", "u"}});
        const SlashBackend sftp_reordered(J{{"port", 22.0}, {"username", "u"}, {"kind", "sftp"}, {"host", "h"}});
        // Key order and 22 against 22.0 do not matter for sftp descriptors. A local and an sftp
        // backend differ in both directions, and can_rename_to gives the same answers here.
        QVERIFY(sftp.same_target(sftp_reordered));
        QVERIFY(!a.same_target(sftp));
        QVERIFY(!sftp.same_target(a));
        QVERIFY(a.can_rename_to(b));
        QVERIFY(!a.can_rename_to(sftp));
        QCOMPARE(a.display_name(), QStringLiteral("LOCAL"));
        QCOMPARE(QString::fromStdString(a.descriptor().dump()), QStringLiteral("{\"kind\":\"local\"}"));
    }
};

QTEST_GUILESS_MAIN(TestPathStyle)
#include "test_path_style.moc"
