/*
 * Tests the drive bar of a pane in the main window, with the platform's drive list replaced by a
 * list the tests edit directly. Each test edits that list, calls the pane's poll method by hand,
 * and then inspects the buttons, which of them are checked, and which of the bar's two rows each
 * widget sits in. init puts back a single root disk and opens the shown window; cleanup resets the
 * fixture, so every test starts with one drive button per pane. Further tests cover server panes,
 * wrapping on narrow widths, fallback icons and the network buttons' signals.
 */
#include "gui/app/main_window.h"
#include "gui/panes/pane_widget.h"
#include "support/test_support.h"

#include <QApplication>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QLayout>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace velmor;
using platform::Drive;
using platform::DriveKind;

class TestDriveBar : public QObject {
    Q_OBJECT

private:
    test::WindowFixture fixture_;
    QTemporaryDir dir_;

    // The left pane of the window; most tests act on it alone.
    PaneWidget* pane() const { return fixture_.window().left(); }
    QList<Drive>& drives() { return fixture_.program().platform.drives; }
    QString mount() const { return QDir(dir_.path()).filePath(QStringLiteral("stick")); }

    QStringList button_texts() const
    {
        QStringList texts;
        for (const auto& drive : pane()->drive_buttons())
            texts.append(drive.button->text());
        return texts;
    }

    // Collects the paths of the drive buttons that are currently checked, in button order.
    QStringList pressed() const
    {
        QStringList found;
        for (const auto& drive : pane()->drive_buttons())
            if (drive.button->isChecked())
                found.append(drive.path);
        return found;
    }

    // The row of the bar a widget sits in, 0 or 1; -1 for neither.
    int row_of(QWidget* widget) const
    {
        for (int row = 0; row < 2; ++row)
            if (pane()->drive_row_host(row)->layout()->indexOf(widget) >= 0)
                return row;
        return -1;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(QDir().mkpath(QDir(mount()).filePath(QStringLiteral("inner"))));
        // The list is reset before the window opens so that the panes build their first bar from
        // the root disk alone.
        drives() = {{QStringLiteral("/"), DriveKind::Disk}};
        QVERIFY(fixture_.open_shown());
    }
    void cleanup() { fixture_.reset(); }

    void a_plugged_drive_gets_its_button_and_loses_it_when_pulled()
    {
        // The pane polls once a second on its own; the tests call the poll slot directly so they
        // don't have to wait for it.
        QCOMPARE(pane()->drive_watch_timer()->interval(), 1000);
        QVERIFY(pane()->drive_watch_timer()->isActive());
        QCOMPARE(button_texts(), QStringList{QStringLiteral("/")});
        QToolButton* sftp_before = pane()->sftp_button();

        pane()->_poll_drive_changes();
        QCOMPARE(pane()->sftp_button(), sftp_before);  // the same list rebuilds nothing

        drives().append({mount(), DriveKind::Removable});
        pane()->_poll_drive_changes();
        // The button text is the last part of the mount path, here "stick", and the tooltip adds a
        // kind prefix in front of the full path.
        QCOMPARE(button_texts(), (QStringList{QStringLiteral("/"), QStringLiteral("stick")}));
        QToolButton* stick = pane()->drive_buttons().at(1).button;
        QCOMPARE(stick->toolTip(), QStringLiteral("USB/이동식: ") + mount());
        QCOMPARE(fixture_.window().right()->drive_buttons().size(), 1);  // until its own poll
        fixture_.window().right()->_poll_drive_changes();
        QCOMPARE(fixture_.window().right()->drive_buttons().size(), 2);
        // Two drive buttons plus four other widgets that belong to the bar.
        QCOMPARE(pane()->drive_widgets().size(), 2 + 4);

        drives().removeLast();
        pane()->_poll_drive_changes();
        QCOMPARE(button_texts(), QStringList{QStringLiteral("/")});
    }

    void a_drive_button_switches_the_pane_and_shows_pressed_data()
    {
        // An empty value means the pane is moved back to "/" instead of into the mount.
        QTest::addColumn<QString>("relative");  // where the pane goes, below the mount; empty: "/"
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the root alone") << QString() << QStringList{QStringLiteral("/")};
        QTest::newRow("inside a mount point: it and the root")
            << QStringLiteral("inner") << QStringList{QStringLiteral("/"), QStringLiteral("<mount>")};
    }

    // The mount is added as a second drive, then the second button is clicked, and afterwards the
    // pane is moved elsewhere to see which buttons stay checked.
    void a_drive_button_switches_the_pane_and_shows_pressed()
    {
        QFETCH(QString, relative);
        QFETCH(QStringList, expected);
        drives().append({mount(), DriveKind::Disk});
        pane()->_poll_drive_changes();
        pane()->drive_buttons().at(1).button->click();
        QCOMPARE(pane()->current_path(), mount());
        QVERIFY(pane()->drive_buttons().at(1).button->isChecked());

        pane()->set_location(relative.isEmpty() ? QStringLiteral("/") : QDir(mount()).filePath(relative));
        // The mount path depends on the temporary folder, so the data rows use a placeholder that
        // is replaced here.
        expected.replaceInStrings(QStringLiteral("<mount>"), mount());
        // A location inside the mount lies under both "/" and the mount, so both buttons are
        // expected to be checked; at "/" only the root button is.
        QCOMPARE(pressed(), expected);
        QVERIFY(!pane()->sftp_button()->isChecked());
        QVERIFY(pane()->sftp_disconnect_button()->isHidden());
    }

    void a_server_pane_presses_only_the_sftp_button()
    {
        // Showing a folder backend turns the pane into a server pane: no drive button stays
        // checked, the SFTP button is checked, and its disconnect button becomes visible.
        pane()->show_backend(std::make_shared<test::FolderBackend>(dir_.path()), QStringLiteral("/"));
        QCOMPARE(pressed(), QStringList());
        QVERIFY(pane()->sftp_button()->isChecked());
        QVERIFY(!pane()->sftp_disconnect_button()->isHidden());

        // Clicking the root drive button leaves the server view: the root button becomes checked,
        // and the SFTP state is cleared.
        pane()->drive_buttons().at(0).button->click();
        QCOMPARE(pressed(), QStringList{QStringLiteral("/")});
        QVERIFY(!pane()->sftp_button()->isChecked());
        QVERIFY(pane()->sftp_disconnect_button()->isHidden());
    }

    void a_narrow_pane_wraps_the_bar_onto_a_second_row()
    {
        // Eight extra drives make the bar too wide for a narrow pane.
        for (int i = 0; i < 8; ++i)
            drives().append({QStringLiteral("/mnt/d%1").arg(i), DriveKind::Disk});
        pane()->_poll_drive_changes();
        QSplitter* splitter = fixture_.window().splitter();
        splitter->setSizes({300, 1000});
        // QTRY_COMPARE waits for the splitter resize to reach the layout. A height of 56, twice
        // the single-row 28, means the bar has wrapped; the first drive button stays in row 0
        // while the SFTP buttons move to row 1.
        QTRY_COMPARE(pane()->drive_host()->height(), 56);
        QVERIFY(pane()->drive_row_host(1)->isVisible());
        QCOMPARE(row_of(pane()->drive_buttons().at(0).button), 0);
        QCOMPARE(row_of(pane()->sftp_button()), 1);
        QCOMPARE(row_of(pane()->sftp_disconnect_button()), 1);
        // Nothing is lost on the way: every widget sits in one of the rows.
        for (QWidget* widget : pane()->drive_widgets())
            QVERIFY(row_of(widget) >= 0);

        // Widening the pane again collapses the bar back to one row, with the SFTP button back in
        // row 0.
        splitter->setSizes({1300, 300});
        QTRY_COMPARE(pane()->drive_host()->height(), 28);
        QVERIFY(!pane()->drive_row_host(1)->isVisible());
        QCOMPARE(row_of(pane()->sftp_button()), 0);
    }

    void without_icon_files_every_button_still_shows_something()
    {
        // A network drive is added so that a kind other than disk gets its own icon and tooltip
        // prefix.
        drives().append({QStringLiteral("/mnt/share"), DriveKind::Network});
        pane()->_poll_drive_changes();
        for (const auto& drive : pane()->drive_buttons())
            QVERIFY(!drive.button->icon().isNull());
        QVERIFY(!pane()->sftp_button()->icon().isNull());
        QCOMPARE(pane()->drive_buttons().at(1).button->toolTip(), QStringLiteral("네트워크: /mnt/share"));
        QCOMPARE(pane()->sftp_disconnect_button()->text(), QStringLiteral("×"));
    }

    // The window hands the network buttons to its network commands: the share
    // browser (refused here with its Windows-only text) and the drive menu
    // under the button.
    void the_network_buttons_hand_their_clicks_on()
    {
        QSignalSpy search(pane(), &PaneWidget::networkSearchRequested);
        QSignalSpy connect(pane(), &PaneWidget::networkConnectRequested);
        pane()->network_search_button()->click();
        QCOMPARE(search.size(), 1);
        // The prompter records every message shown, so the last one must be the text refusing the
        // share browser on this platform.
        QCOMPARE(fixture_.prompter().asked().last().text, QStringLiteral("Windows 전용 네트워크 공유 탐색 기능입니다."));
        QStringList entries;
        // The click below may open a menu that blocks until it is closed. A timer started before
        // the click looks for a visible menu every 10 ms, records its action texts, closes it, and
        // stops.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&entries, &closer] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* menu = qobject_cast<QMenu*>(top);
                if (menu == nullptr || !menu->isVisible())
                    continue;
                for (QAction* action : menu->actions())
                    entries << action->text();
                menu->close();
                closer.stop();
            }
        });
        closer.start(10);
        const QToolButton* button = pane()->network_connect_button();
        // The expected position is the button's bottom-left corner in screen coordinates, computed
        // before the click and compared with the point the signal carries.
        const QPoint under_button = button->mapToGlobal(QPoint(0, button->height()));
        pane()->network_connect_button()->click();
        QCOMPARE(connect.size(), 1);
        QCOMPARE(connect.at(0).at(0).toPoint(), under_button);
        // Two entries are expected, the connect and disconnect actions for a network disk.
        QCOMPARE(entries, (QStringList{QStringLiteral("네트워크 디스크 연결..."), QStringLiteral("네트워크 디스크 연결 끊기...")}));
    }
};

QTEST_MAIN(TestDriveBar)
#include "test_drive_bar.moc"
