/*
 * Builds Ghostscript runs. preset_for turns a stored PDFSETTINGS name into its display name and
 * image resolution. ghostscript_arguments lays out a pdfwrite command for a preset and resolution,
 * and ghostscript_program picks the executable to start.
 */
#include "plicato/core/ghostscript.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace plicato {

GhostscriptPreset preset_for(const QString& stored)
{
    const QString name = stored.isEmpty() ? QStringLiteral("/prepress") : stored;
    if (name == QLatin1String("/screen"))
        return {name, QStringLiteral("저화질"), 72};
    if (name == QLatin1String("/ebook"))
        return {name, QStringLiteral("중화질"), 150};
    if (name == QLatin1String("/printer"))
        return {name, QStringLiteral("고화질"), 300};
    if (name == QLatin1String("/prepress"))
        return {name, QStringLiteral("최고화질(원본)"), 600};
    // Names are compared exactly, so a case variant such as /Screen lands here.
    return {name, QStringLiteral("알 수 없음"), 300};
}

QStringList ghostscript_arguments(const QString& preset, int resolution, const QString& input, const QString& output)
{
    // One resolution drives color, gray and mono images alike. With thresholds of 1.0, any image
    // above the target is downsampled: at 150 dpi, a 300 dpi photo becomes 150 dpi.
    const QString dpi = QString::number(resolution);
    return {QStringLiteral("-sDEVICE=pdfwrite"),
            QStringLiteral("-dCompatibilityLevel=1.4"),
            QStringLiteral("-dPDFSETTINGS=") + preset,
            QStringLiteral("-dNOPAUSE"),
            QStringLiteral("-dBATCH"),
            QStringLiteral("-dSAFER"),
            QStringLiteral("-dPDFSTOPONERROR=false"),
            QStringLiteral("-dOptimize=true"),
            QStringLiteral("-dColorImageResolution=") + dpi,
            QStringLiteral("-dGrayImageResolution=") + dpi,
            QStringLiteral("-dMonoImageResolution=") + dpi,
            QStringLiteral("-dColorImageDownsampleThreshold=1.0"),
            QStringLiteral("-dGrayImageDownsampleThreshold=1.0"),
            QStringLiteral("-dMonoImageDownsampleThreshold=1.0"),
            // Ghostscript reads "%" in the output name as a page-number format
            // (and "%pipe%" as a command); "%%" is a literal "%".
            QStringLiteral("-sOutputFile=") + QString(output).replace(QLatin1Char('%'), QStringLiteral("%%")),
            input};
}

QString ghostscript_program(const QString& shipped_path)
{
    // isFile rejects a missing path and a folder alike, so only an existing regular file counts as
    // shipped.
    if (QFileInfo(shipped_path).isFile())
        return shipped_path;
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("gs"));
    return on_path.isEmpty() ? shipped_path : on_path;
}

}  // namespace plicato
