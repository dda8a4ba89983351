#include "common/qt_translation.h"
#include "common/theme_decision.h"
#include "gui/app/theme.h"
#include "support/test_support.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPalette>
#include <QtTest>

#include <algorithm>

using namespace velmor;

class TestTheme : public QObject {
    Q_OBJECT

private:
    static void set_window_color(const QColor& color)
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, color);
        QApplication::setPalette(palette);
    }

private Q_SLOTS:
    void qt_buttons_speak_korean()
    {
        install_qt_korean(*QCoreApplication::instance());
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
            const QString text = box.button(button)->text();
            const bool hangul = std::any_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
            });
            QVERIFY2(hangul, qPrintable(text));
        }
    }

    void decision_data()
    {
        QTest::addColumn<int>("registry");  // -1: no value
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("dark");
        QTest::newRow("AppsUseLightTheme 0 is dark") << 0 << "#ffffff" << true;
        QTest::newRow("AppsUseLightTheme 1 is light") << 1 << "#202124" << false;
        QTest::newRow("no value, dark window colour") << -1 << "#202124" << true;
        QTest::newRow("no value, light window colour") << -1 << "#eef1f4" << false;
        QTest::newRow("brightness exactly 128 is light") << -1 << "#808080" << false;
        QTest::newRow("brightness just below 128 is dark") << -1 << "#7f7f7f" << true;
    }
    void decision()
    {
        QFETCH(int, registry);
        QFETCH(QString, window);
        QFETCH(bool, dark);
        test::FakePlatform platform;
        if (registry >= 0)
            platform.theme_value = registry;
        set_window_color(QColor(window));
        QCOMPARE(windows_dark_mode_enabled(platform), dark);
        QCOMPARE(ui_colors(platform).is_dark, dark);
        QCOMPARE(ui_colors(platform).window, dark ? QStringLiteral("#202124") : QStringLiteral("#eef1f4"));
    }

    void explicit_choice_ignores_the_system()
    {
        test::FakePlatform platform;
        platform.theme_value = 1;
        QVERIFY(ui_colors(true).is_dark);
        QCOMPARE(ui_colors(true).selection, QStringLiteral("#245b87"));
        QCOMPARE(ui_colors(false).success, QStringLiteral("#0a8f35"));
        // The by-name lookup the pane styles use reaches the same fields.
        QCOMPARE(ui_colors(false)[QStringLiteral("success")], QStringLiteral("#0a8f35"));
        QCOMPARE(ui_colors(true)[QStringLiteral("header_text")], ui_colors(true).header_text);
        QCOMPARE(ui_colors(true)[QStringLiteral("no such colour")], QString());
    }

    void palette_follows_the_colour_set()
    {
        test::FakePlatform platform;
        platform.theme_value = 0;
        apply_qt_palette(*qApp, platform);
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window).name(), QStringLiteral("#202124"));
        QCOMPARE(palette.color(QPalette::Base).name(), QStringLiteral("#25282c"));
        QCOMPARE(palette.color(QPalette::Text).name(), QStringLiteral("#f5f5f5"));
        QCOMPARE(palette.color(QPalette::Highlight).name(), QStringLiteral("#245b87"));
        QCOMPARE(palette.color(QPalette::PlaceholderText).name(), QStringLiteral("#a4a9ae"));
        // Once applied, the palette itself answers dark when the registry is silent.
        QVERIFY(common::windows_dark_mode_enabled(std::nullopt));
    }

    void style_sheet_rules_in_order()
    {
        const QString sheet = main_style_sheet(ui_colors(false));
        const QStringList selectors = {"QMainWindow, QDialog {", "QWidget {", "QTreeWidget {", "QTreeWidget::item {",
                                       "QHeaderView {", "QPushButton#functionKeyButton {", "QToolButton { padding: 0",
                                       "QMenu, QMenuBar {", "QToolTip {", "QWidget#driveHost {"};
        qsizetype at = -1;
        for (const QString& selector : selectors) {
            const qsizetype found = sheet.indexOf(selector);
            QVERIFY2(found > at, qPrintable(selector));
            at = found;
        }
        QVERIFY(sheet.contains(QStringLiteral("QTreeWidget { background: #ffffff; color: #1f2328;")));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
