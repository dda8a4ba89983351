#pragma once

#include <QString>
#include <QStringList>

namespace plicato {

// A Ghostscript PDFSETTINGS preset with its Korean name and image resolution.
struct GhostscriptPreset {
    QString name;
    QString display_name;
    int resolution;
};

// The preset for a stored text; an unknown one keeps its text, shows as
// "알 수 없음" and uses 300 dpi; an empty one means "/prepress".
GhostscriptPreset preset_for(const QString& stored);

// The arguments after the program, in Ghostscript's order; "%" in the output
// path is doubled so Ghostscript takes the name literally.
QStringList ghostscript_arguments(const QString& preset, int resolution, const QString& input, const QString& output);

// The Ghostscript console program: `gswin64c.exe` from the resource folders when
// shipped there; otherwise `gs` from the search path where there is one; otherwise
// the resource-folder path (whose start then fails and is reported).
QString ghostscript_program(const QString& shipped_path);

}  // namespace plicato
