/*
 * Exercises the navigation sidebar, the recent and favourite folder lists, the external tool
 * buttons, the network drive commands and dialogs, and the help and about windows. Most tests open
 * and show a window through the shared fixture and act through the window's command objects. The
 * fixture's prompter records every message shown and answers it with replies queued beforehand by
 * answer(true). The test program's platform records starts, drive mappings and net calls instead
 * of running them, unless a test swaps in the native platform. Settings and the secret store are
 * read back afterwards to check what was kept.
 */
#include "core/app/json_io.h"
#include "gui/app/help_windows.h"
#include "gui/app/main_window.h"
#include "gui/commands/navigation_commands.h"
#include "gui/commands/network_commands.h"
#include "gui/commands/tool_commands.h"
#include "gui/navigation/navigation_sidebar.h"
#include "gui/navigation/tool_box.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace velmor;

namespace {

// Returns the first action whose visible text equals `text` exactly, or nullptr if none does.
QAction* menu_action(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}  // namespace

class TestNavigationAids : public QObject {
    Q_OBJECT

private:
    test::WindowFixture fixture_;

private Q_SLOTS:
    void cleanup() { fixture_.reset(); }

    void hiding_both_sections_moves_the_settings_button_to_the_top_bar()
    {
        QVERIFY(fixture_.open_shown());
        MainWindow& window = fixture_.window();
        NavigationSidebar* sidebar = window.sidebar();
        QVERIFY(sidebar->isVisible());
        QVERIFY(!window.sidebar_toolbox_settings_btn()->isVisible());
        // The menu is built with no parent, so the test holds it in a unique_ptr that deletes it.
        std::unique_ptr<QMenu> menu(sidebar->build_settings_menu(nullptr));
        menu_action(menu.get(), QStringLiteral("즐겨찾기 표시"))->toggle();
        QVERIFY(sidebar->isVisible());
        // The menu is rebuilt after each toggle so its check states reflect the current settings.
        menu.reset(sidebar->build_settings_menu(nullptr));
        menu_action(menu.get(), QStringLiteral("최근 폴더 표시"))->toggle();
        // Once both sections are hidden the whole sidebar hides, and the settings button appears
        // on the top bar so the sections can be turned back on.
        QVERIFY(!sidebar->isVisible());
        QVERIFY(window.sidebar_toolbox_settings_btn()->isVisible());
        // Both toggles are already written to the settings file, before any close.
        const Json stored = load_json(fixture_.program().context.paths.settings_file, Json());
        QCOMPARE(stored["sidebar_show_favorites"], Json(false));
        QCOMPARE(stored["sidebar_show_recent"], Json(false));
        // The top-bar button's menu is the same one and turns a section on again.
        menu.reset(sidebar->build_settings_menu(nullptr));
        QAction* recent = menu_action(menu.get(), QStringLiteral("최근 폴더 표시"));
        QVERIFY(!recent->isChecked());
        recent->toggle();
        QVERIFY(sidebar->isVisible());
        QVERIFY(!window.sidebar_toolbox_settings_btn()->isVisible());
    }

    void shown_local_folders_are_recorded_and_pinned_ones_marked()
    {
        QVERIFY(fixture_.open_shown());
        MainWindow& window = fixture_.window();
        QTemporaryDir dir;
        // Switching to a local folder puts it first in the recent list and in the first row of the
        // recent tree, whose Qt::UserRole holds the path.
        window.left()->switch_to_local(dir.path());
        QCOMPARE(window.navigation().recent_directories().value(0), dir.path());
        QTreeWidget* recent = window.sidebar()->recent_tree();
        QCOMPARE(recent->topLevelItem(0)->data(0, Qt::UserRole).toString(), dir.path());
        // Column 1 carries no icon until the folder is pinned as a favourite.
        QVERIFY(recent->topLevelItem(0)->icon(1).isNull());
        window.navigation().add_favorite(dir.path());
        QVERIFY(!window.sidebar()->recent_tree()->topLevelItem(0)->icon(1).isNull());
        // The added folder brings the favourites tree to 7 rows.
        QCOMPARE(window.sidebar()->favorites_tree()->topLevelItemCount(), 7);
    }

    void a_missing_folder_is_reported_not_removed()
    {
        QVERIFY(fixture_.open_shown());
        MainWindow& window = fixture_.window();
        const QString gone = fixture_.program().path(QStringLiteral("gone"));
        // Queues the reply for the single prompt that opening the missing folder brings up.
        fixture_.prompter().answer(true);
        window.navigation()._open_path(gone);
        QCOMPARE(fixture_.prompter().asked().value(0).title, QStringLiteral("폴더 없음"));
        QCOMPARE(fixture_.prompter().asked().value(0).text, QStringLiteral("현재 존재하지 않는 폴더입니다.\n\n") + gone);
    }

    void section_heights_follow_the_favourite_count_data()
    {
        QTest::addColumn<int>("favorites");
        QTest::addColumn<int>("height");
        // Ten favourites fit whole at 216 pixels, while twenty are held at a cap of 333.
        QTest::newRow("ten favourites are shown whole") << 10 << 216;
        QTest::newRow("twenty are held at the cap") << 20 << 333;
    }
    void section_heights_follow_the_favourite_count()
    {
        QFETCH(int, favorites);
        QFETCH(int, height);
        Json list = Json::array();
        for (int i = 0; i < favorites; ++i)
            list.push_back({{"label", "f" + std::to_string(i)}, {"path", "/f" + std::to_string(i)}});
        // When more than six favourites are requested, six more entries are added with these
        // labels and empty paths.
        for (const char* label : {"바탕화면", "다운로드", "Documents", "사진", "음악", "동영상"})
            if (favorites > 6)
                list.push_back({{"label", label}, {"path", ""}});
        QVERIFY(fixture_.open_shown({{"favorites", list}, {"sidebar_favorite_max", favorites}}));
        NavigationSidebar* sidebar = fixture_.window().sidebar();
        // A fixed height of 600 gives the height calculation a known space to divide.
        sidebar->resize(sidebar->width(), 600);
        sidebar->_update_section_heights();
        QCOMPARE(sidebar->favorites_tree()->height(), height);
    }

    void dropped_file_reaches_the_tool_as_one_argument()
    {
        test::TestProgram& program = fixture_.program();
        // The native platform is swapped in so that a real process starts and can write its
        // arguments.
        const std::unique_ptr<platform::PlatformServices> native = platform::make_native_platform();
        program.context.platform = native.get();
        // A helper that writes each argument it gets, NUL-terminated, to a file.
        const QString out = program.path(QStringLiteral("argv.out"));
        const QString helper = program.path(QStringLiteral("helper.sh"));
        // The helper writes to a .tmp file and renames it at the end, so the file being waited on
        // appears only when complete.
        test::write_file(helper, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"%1.tmp\"\n"
                                                "mv \"%1.tmp\" \"%1\"\n")
                                     .arg(out)
                                     .toUtf8());
        QFile(helper).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Spaces, both kinds of quote, $HOME and a semicolon would all change the helper's output
        // if the path were split or passed through a shell.
        const QString dropped = program.path(QStringLiteral("보고서 \"최종\" 'v2' $HOME; a.txt"));
        test::write_file(dropped, "x");
        QVERIFY(fixture_.open_shown({{"external_tools", Json::array({{{"name", "Helper"}, {"path", helper.toStdString()}}})}}));
        ExternalProgramButton* button = fixture_.window().tool_row()->buttons().value(0);
        QVERIFY(button != nullptr);
        QCOMPARE(button->tool().name, QStringLiteral("Helper"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        // The drag must be accepted on enter before the drop is delivered.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &drop);
        QVERIFY(drop.isAccepted());
        // The launch runs on its own, so the test polls for the output for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Exactly one NUL-terminated argument, equal to the dropped path byte for byte.
        QCOMPARE(written.readAll(), dropped.toUtf8() + '\0');
    }

    void pdf_tool_refuses_a_folder_and_starts_bare()
    {
        test::TestProgram& program = fixture_.program();
        // An empty shell script placed where tool 4 expects its program, so tools().value(4)
        // resolves to this path.
        const QString plicato = program.path(QStringLiteral("plicato/plicato"));
        test::write_file(plicato, "#!/bin/sh\n");
        QVERIFY(fixture_.open_shown());
        ToolCommands& tools = fixture_.window().tools();
        const ToolRecord tool = tools.tools().value(4);
        QCOMPARE(tool.path, plicato);
        program.platform.start_refusal = QStringLiteral("not started in tests");
        fixture_.prompter().answer(true);
        // A folder is refused with a message about the allowed file types, and nothing is started.
        tools.launch_tool(tool, {program.path(QStringLiteral("plicato"))});
        QCOMPARE(fixture_.prompter().asked().value(0).text,
                 QStringLiteral("Plicato에는 PDF, JPG, JPEG, PNG 파일만 넣을 수 있습니다."));
        QVERIFY(program.platform.starts.isEmpty());
        fixture_.prompter().answer(true);
        // With no files the tool is started with an empty argument list.
        tools.launch_tool(tool, {});
        QCOMPARE(program.platform.starts.value(0).arguments, QStringList());
    }

    void windows_programs_show_as_unavailable_here()
    {
        QVERIFY(fixture_.open_shown());
        const QList<ExternalProgramButton*> buttons = fixture_.window().tool_row()->buttons();
        // Five buttons: the first is disabled and its tooltip starts with the program name, while
        // the last is enabled and explains dropping files on it.
        QCOMPARE(buttons.size(), 5);
        QVERIFY(!buttons.at(0)->isEnabled());
        QVERIFY(buttons.at(0)->toolTip().startsWith(QStringLiteral("Notepad\n")));
        QVERIFY(buttons.at(4)->isEnabled());
        QCOMPARE(buttons.at(4)->toolTip(), QStringLiteral("Plicato\n파일을 이 아이콘 위에 놓으면 이 프로그램으로 엽니다."));
    }

    void network_commands_are_refused_without_windows_network()
    {
        QVERIFY(fixture_.open_shown());
        NetworkCommands& network = fixture_.window().network();
        fixture_.prompter().answer(true);
        fixture_.prompter().answer(true);
        // Only connect and open bring up a prompt; disconnect adds none, so two replies are queued
        // and two messages are expected.
        network.connect_network_drive();
        network.open_windows_network();
        network.disconnect_network_drive();
        const auto asked = fixture_.prompter().asked();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).title + '|' + asked.at(0).text, QStringLiteral("네트워크 디스크|Windows 전용 기능입니다."));
        QCOMPARE(asked.at(1).title + '|' + asked.at(1).text,
                 QStringLiteral("네트워크 공유|Windows 전용 네트워크 공유 탐색 기능입니다."));
    }

    void mapping_keeps_the_password_off_every_command_line()
    {
        test::TestProgram& program = fixture_.program();
        program.platform.windows_network = true;
        QVERIFY(fixture_.open_shown());
        NetworkCommands& network = fixture_.window().network();
        // Replaces the drive dialog with fixed values: letter Z:, the share, user, password and
        // persistence flag.
        network.ask_drive = [](const QList<NetworkDriveProfile>&, const QStringList&) {
            return std::optional<NetworkDriveValues>(
                {{QStringLiteral("Z:"), QStringLiteral("\\\\nas\\docs"), QStringLiteral("user1"), QStringLiteral("pw 1"), true},
                 true});
        };
        int drives_changed = 0;
        network.on_drives_changed = [&] { ++drives_changed; };
        network.connect_network_drive();
        // No net command line is run; the mapping goes through the platform call with the password
        // as a field.
        QVERIFY(program.platform.net_calls.isEmpty());
        QCOMPARE(program.platform.mappings.size(), 1);
        QCOMPARE(program.platform.mappings.at(0).password, QStringLiteral("pw 1"));
        QCOMPARE(drives_changed, 1);
        QCOMPARE(fixture_.window().status_text(), QStringLiteral("네트워크 디스크 연결 완료: Z: → \\\\nas\\docs"));
        // The password goes to the secret store, under a key made of "network_drive:" and the
        // share path.
        QCOMPARE(program.secrets.get(QStringLiteral("network_drive:\\\\nas\\docs")),
                 std::optional<QString>(QStringLiteral("pw 1")));
        const QString stored = QString::fromUtf8(load_json(program.context.paths.settings_file, Json()).dump().c_str());
        // The saved profile label appears with its backslashes escaped twice, once by C++ and once
        // by JSON, while the password appears nowhere in the settings.
        QVERIFY(stored.contains(QStringLiteral("\\\\\\\\nas\\\\docs  (Z:)")));
        QVERIFY(!stored.contains(QStringLiteral("pw 1")));
    }

    void share_path_with_one_backslash_is_refused()
    {
        test::TestProgram& program = fixture_.program();
        program.platform.windows_network = true;
        QVERIFY(fixture_.open_shown());
        NetworkCommands& network = fixture_.window().network();
        network.ask_drive = [](const QList<NetworkDriveProfile>&, const QStringList&) {
            return std::optional<NetworkDriveValues>(
                {{QStringLiteral("Z:"), QStringLiteral("\\nas\\docs"), QString(), QString(), true}, true});
        };
        fixture_.prompter().answer(true);
        network.connect_network_drive();
        QCOMPARE(fixture_.prompter().asked().value(0).text,
                 QStringLiteral("공유 경로는 \\\\SERVER\\SHARE 형식으로 입력하세요."));
        QVERIFY(program.platform.mappings.isEmpty());
    }

    void saved_profile_fills_the_dialog_with_its_letter()
    {
        MemorySecretStore secrets;
        secrets.put(QStringLiteral("network_drive:\\\\nas\\docs"), QStringLiteral("secret"));
        const QList<NetworkDriveProfile> profiles = {
            {QStringLiteral("\\\\nas\\docs  (Z:)"), QStringLiteral("Z:"), QStringLiteral("\\\\nas\\docs"),
             QStringLiteral("u"), false}};
        // Z: is in use, so the first offered letter is Y:.
        NetworkDriveDialog dialog(profiles, {QStringLiteral("C:\\"), QStringLiteral("D:\\"), QStringLiteral("Z:\\")},
                                  &secrets);
        QCOMPARE(dialog.drive->itemText(0), QStringLiteral("Y:"));
        QCOMPARE(dialog.drive->count(), 21);
        // Choosing the saved profile sets its letter Z: even though it is in use, takes the
        // password from the secret store and keeps the profile's persistence flag.
        dialog.saved->setCurrentIndex(1);
        const NetworkDriveValues values = dialog.values();
        QCOMPARE(values.request.drive, QStringLiteral("Z:"));
        QCOMPARE(values.request.password, QStringLiteral("secret"));
        QCOMPARE(values.request.persistent, false);
    }

    void only_the_newest_query_is_shown()
    {
        std::atomic<int> calls{0};
        // The stub answers every query with success; the first call sleeps 300 ms so that it
        // returns after a later one.
        auto run = [&calls](const QStringList&, int) {
            platform::NetResult result;
            result.started = true;
            result.exit_code = 0;
            // The first query answers last.
            if (calls.fetch_add(1) == 0)
                QThread::msleep(300);
            result.out = calls.load() == 1 ? QStringLiteral("\\\\OLD\n") : QStringLiteral("\\\\NEW\n");
            return result;
        };
        auto* dialog = new NetworkBrowserDialog(run, nullptr, ui_colors(false));
        QPointer<NetworkBrowserDialog> guard(dialog);
        dialog->load_servers();
        // Waits until the status reports one PC and a finished search.
        QTRY_COMPARE(dialog->status_label()->text(), QStringLiteral("PC 1개 · 검색 완료"));
        QCOMPARE(dialog->table()->item(0, 0)->text(), QStringLiteral("NEW"));
        // Waits past the slow first query's end; a late result would have replaced the row by now.
        QTest::qWait(400);
        QCOMPARE(dialog->table()->item(0, 0)->text(), QStringLiteral("NEW"));
        QVERIFY(dialog->refresh_button()->isEnabled());
        dialog->close();
        // The QPointer turns null once the dialog is destroyed after close.
        QTRY_VERIFY(guard.isNull());
    }

    void help_window_has_its_sections()
    {
        QDialog* help = show_help(nullptr, ui_colors(false), nullptr);
        QCOMPARE(help->windowTitle(), QStringLiteral("velmor Deruvuziv 사용법"));
        const QStringList titles = help_section_titles();
        // Thirteen section titles and thirteen child widgets named helpCard must match one to one.
        QCOMPARE(titles.size(), 13);
        QCOMPARE(titles.first(), QStringLiteral("1. 좌 / 우 파일 패널"));
        QCOMPARE(titles.last(), QStringLiteral("13. 프로그램 정보 / 의견 보내기"));
        int cards = 0;
        for (QWidget* child : help->findChildren<QWidget*>())
            cards += child->objectName() == QLatin1String("helpCard");
        QCOMPARE(cards, 13);
        help->close();
        QDialog* about = make_about_window(nullptr, ui_colors(true));
        QCOMPARE(about->windowTitle(), QStringLiteral("velmor Deruvuziv 정보"));
        // The about window is deleted directly, while the help window is only closed.
        delete about;
    }
};

// Builds the application object and runs each private slot as a test, with each _data slot feeding
// the rows of its partner.
QTEST_MAIN(TestNavigationAids)
#include "test_navigation_aids.moc"
