#pragma once

#include "plicato/core/ask.h"
#include "plicato/core/ini_config.h"

#include <QCheckBox>
#include <QLabel>
#include <QHash>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QApplication;
class QLabel;
class QLabel;
class QTextEdit;

namespace plicato {

// The two folders of the program and the settings it runs with; `main` builds
// the real one, tests one over a temporary folder.
struct PlicatoContext {
    QString program_dir;
    QString resource_dir;  // read-only resources of an installed package; the program folder when none
    IniConfig* config = nullptr;
    Ask* ask = nullptr;

    // The path under the resource folder, else under the program folder, that exists;
    // the resource one when neither does.
    QString resource_path(const QStringList& parts) const;
};

QHash<QString, QString> theme_colors();
void apply_app_theme(QApplication& app);
QString get_button_style();

class PlicatoApp;

// The merge list: URL drops append files, rows dragged inside reorder them.
class DropFileList final : public QListWidget {
    Q_OBJECT

public:
    explicit DropFileList(PlicatoApp* owner);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PlicatoApp* owner_;
};

// An icon button whose tooltip (title in bold, then the text) appears at once
// under the button, without the platform's own tooltip beside it.
class FixedToolTipButton final : public QPushButton {
    Q_OBJECT

public:
    FixedToolTipButton(const QString& title, const QString& text, QWidget* parent);
    QLabel* tip() const { return _tip_label.data(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _show_fixed_tip();
    void close_tip();

    QString _tip_title;
    QString _tip_text;
    QPointer<QLabel> _tip_label;
};

// Result of one Ghostscript run.
struct ResizeResult {
    bool ok = false;
    QString output;
    double before_kb = 0;
    double after_kb = 0;
    QString preset;
    QString display_name;
};

// Plicato's window: the ordered list of files to merge, merging, PDF resize.
class PlicatoApp final : public QWidget {
    Q_OBJECT

public:
    explicit PlicatoApp(const PlicatoContext& context, QWidget* parent = nullptr);

    bool add_input_files(const QStringList& files);
    void select_files();
    void deselect_files();
    void clear_files();
    void update_file_list();
    void update_pdf_files_order();
    void update_folders();
    void adjust_window_size();
    void open_explorer();

    void save_pdfs();
    void activate_convert_mode();
    void run_resize_after_merge(const QString& merged_file);
    ResizeResult compress_pdf(const QString& input_path, const QString& output_path);
    void set_quality(int value);
    void open_settings();
    void show_manual();

    const QStringList& pdf_files() const { return pdf_files_; }
    QListWidget* file_list() const { return file_list_; }
    QCheckBox* merge_and_resize_checkbox() const { return merge_and_resize_checkbox_; }
    int quality() const { return quality_; }
    const PlicatoContext& context() const { return context_; }
    // Log windows opened by Ghostscript runs, oldest first.
    QList<QPointer<QWidget>> log_windows;

private:
    void build_ui();
    QPushButton* text_button(const QString& caption, const QString& title, const QString& text);
    QString read_pdf_quality() const;

    PlicatoContext context_;
    QStringList pdf_files_;
    int quality_ = 100;
    QString pdf_quality_;
    QString open_folder_;
    QString save_folder_;
    DropFileList* file_list_ = nullptr;
    QCheckBox* merge_and_resize_checkbox_ = nullptr;
};

}  // namespace plicato
