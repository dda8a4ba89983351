/*
 * Tests several parts of the theme code. Qt's own message-box buttons must be translated into
 * Korean. The dark-or-light decision is taken from a faked platform value, falling back on the
 * brightness of the window colour. The tests also cover the fixed colour sets returned by
 * ui_colors, the application palette built from them, and the main style sheet, checked both by
 * rendering buttons and menus and by the order of its rules. Palette changes made here are
 * application-wide and are not undone between rows or tests.
 */
#include "common/qt_translation.h"
#include "common/theme_decision.h"
#include "gui/app/theme.h"
#include "support/test_support.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

using namespace velmor;

class TestTheme : public QObject {
    Q_OBJECT

private:
    // Replaces only the Window role in the application palette, which is what the decision falls
    // back on when the platform gives no theme value. The change stays in place for later tests.
    static void set_window_color(const QColor& color)
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, color);
        QApplication::setPalette(palette);
    }

private Q_SLOTS:
    void qt_buttons_speak_korean()
    {
        // The translator is installed before the box is built, so the standard button texts come
        // out translated.
        install_qt_korean(*QCoreApplication::instance());
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
            const QString text = box.button(button)->text();
            // A button passes if any character lies in the Unicode Hangul syllable block, U+AC00
            // to U+D7A3, so text with other characters mixed in still counts.
            const bool hangul = std::any_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
            });
            QVERIFY2(hangul, qPrintable(text));
        }
    }

    void decision_data()
    {
        // A value of -1 leaves theme_value unset, so the decision must fall back to the window
        // colour.
        QTest::addColumn<int>("registry");  // -1: no value
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("dark");
        // A set value wins over the window colour: 0 gives dark even on a white window, and 1
        // gives light even on the dark one.
        QTest::newRow("AppsUseLightTheme 0 is dark") << 0 << "#ffffff" << true;
        QTest::newRow("AppsUseLightTheme 1 is light") << 1 << "#202124" << false;
        QTest::newRow("no value, dark window colour") << -1 << "#202124" << true;
        QTest::newRow("no value, light window colour") << -1 << "#eef1f4" << false;
        // #808080 has every channel at 128, the boundary that still counts as light; #7f7f7f, at
        // 127, is the first value judged dark.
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
        // The same platform is asked three ways, and all three must agree with the row's expected
        // result.
        QCOMPARE(windows_dark_mode_enabled(platform), dark);
        QCOMPARE(ui_colors(platform).is_dark, dark);
        QCOMPARE(ui_colors(platform).window, dark ? QStringLiteral("#202124") : QStringLiteral("#eef1f4"));
    }

    void explicit_choice_ignores_the_system()
    {
        test::FakePlatform platform;
        // A theme_value of 1 would mean light, yet this platform is never passed on: the boolean
        // overload returns the dark set purely from its argument.
        platform.theme_value = 1;
        QVERIFY(ui_colors(true).is_dark);
        QCOMPARE(ui_colors(true).selection, QStringLiteral("#245b87"));
        QCOMPARE(ui_colors(false).success, QStringLiteral("#0a8f35"));
    }

    void palette_follows_the_colour_set()
    {
        test::FakePlatform platform;
        platform.theme_value = 0;
        // With theme_value 0, the dark colours go into the whole application palette, the
        // placeholder text role included.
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

    void disabled_controls_look_disabled_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Rendered, not read from the sheet: what matters is the text the user sees.
    void disabled_controls_look_disabled()
    {
        QFETCH(bool, dark);
        // The colour set c supplies both the style sheet and the expected ink names, so each row
        // checks the sheet against its own colours.
        const UiColors c = ui_colors(dark);
        QWidget window;
        window.setStyleSheet(main_style_sheet(c));
        // The block characters give a solid run of text pixels for text_ink to measure.
        auto* enabled = new QPushButton(QStringLiteral("복사 ████"), &window);
        auto* disabled = new QPushButton(QStringLiteral("복사 ████"), &window);
        auto* key = new QPushButton(QStringLiteral("F5 복사 ████"), &window);
        // This object name selects the separate functionKeyButton rule in the sheet, which must
        // also give the disabled text colour.
        key->setObjectName(QStringLiteral("functionKeyButton"));
        disabled->setEnabled(false);
        key->setEnabled(false);
        for (QPushButton* button : {enabled, disabled, key})
            button->resize(160, 30);
        // Polishing applies the window's style sheet to the child buttons before grab renders
        // them.
        window.ensurePolished();
        const QImage on = enabled->grab().toImage();
        const QImage off = disabled->grab().toImage();
        const QImage key_off = key->grab().toImage();
        // The background passed to text_ink is sampled at the top middle of each image, 3 pixels
        // down, above where the label is drawn.
        const QColor on_ink = test::text_ink(on, on.pixelColor(on.width() / 2, 3));
        const QColor off_ink = test::text_ink(off, off.pixelColor(off.width() / 2, 3));
        const QColor key_ink = test::text_ink(key_off, key_off.pixelColor(key_off.width() / 2, 3));
        QCOMPARE(on_ink.name(), c.text);
        QCOMPARE(off_ink.name(), c.disabled_text);
        QCOMPARE(key_ink.name(), c.disabled_text);
        // Fainter, not just different: less contrast with the window behind.
        QVERIFY(test::colour_distance(QColor(c.disabled_text), QColor(c.window)) + 60 <
                test::colour_distance(on_ink, QColor(c.window)));

        QMenu menu;
        menu.setStyleSheet(main_style_sheet(c));
        menu.addAction(QStringLiteral("████ 사용 가능"));
        menu.addAction(QStringLiteral("████ 사용 불가"))->setEnabled(false);
        menu.ensurePolished();
        menu.adjustSize();
        const QImage menu_image = menu.grab().toImage();
        // The two actions stack vertically, so the top half holds the enabled item and the bottom
        // half the disabled one, both drawn on the panel colour.
        const int half = menu_image.height() / 2;
        const QColor menu_bg(c.panel);
        QCOMPARE(test::text_ink(menu_image.copy(0, 0, menu_image.width(), half), menu_bg).name(), c.text);
        QCOMPARE(test::text_ink(menu_image.copy(0, half, menu_image.width(), half), menu_bg).name(), c.disabled_text);
    }

    void style_sheet_rules_in_order()
    {
        const QString sheet = main_style_sheet(ui_colors(false));
        const QStringList selectors = {"QMainWindow, QDialog {", "QWidget {", "QTreeWidget {", "QTreeWidget::item {",
                                       "QHeaderView {", "QPushButton#functionKeyButton {", "QToolButton { padding: 0",
                                       "QMenu, QMenuBar {", "QToolTip {", "QWidget#driveHost {"};
        // Each selector must be found after the previous one. Starting at -1 lets the first appear
        // anywhere, while a missing selector returns -1 and fails the check.
        qsizetype at = -1;
        for (const QString& selector : selectors) {
            const qsizetype found = sheet.indexOf(selector);
            QVERIFY2(found > at, qPrintable(selector));
            at = found;
        }
        // A literal match pins the light tree colours and their exact spacing in the rule.
        QVERIFY(sheet.contains(QStringLiteral("QTreeWidget { background: #ffffff; color: #1f2328;")));
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
