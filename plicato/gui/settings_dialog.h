#pragma once

#include <QDialog>

class QSlider;

namespace plicato {

class PlicatoApp;

// The settings column of Plicato: folders, image quality, resize preset, manual
// and about. Every choice is written to the settings file at once.
class SettingsDialog final : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(PlicatoApp* parent);

    void set_open_folder();
    void set_save_folder();
    void set_quality();
    void save_quality(int value, QDialog* dialog);
    void set_pdf_resize_quality();
    void update_pdf_quality(const QString& quality);
    void close_pdf_quality_dialog(QDialog* quality_dialog);
    void show_about_window();

    QString pdf_quality;

private:
    PlicatoApp* app_;
};

}  // namespace plicato
