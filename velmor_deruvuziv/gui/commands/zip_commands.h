#pragma once

#include "gui/commands/workspace.h"

#include <QStringList>

#include <optional>

namespace velmor {

class Prompter;
struct AppContext;

// The ZIP commands: compressing the selection into the other pane's folder,
// extracting archives there, and dropping one file into an open archive.
// Owned by the window.
class ZipCommands final {
public:
    ZipCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    ZipCommands(const ZipCommands&) = delete;
    ZipCommands& operator=(const ZipCommands&) = delete;

    void compress_selected();
    // Extracts the selected local archives. A selection inside an open archive
    // is a copy out of it: that is returned for the transfer command to run.
    std::optional<TransferRequest> extract_selected();
    // Extracts one archive; the paths left alone because they are special files.
    QStringList _safe_extract_zip(const QString& archive, const QString& dest_dir);
    void _drop_single_file_into_zip(PaneWidget* src, PaneWidget* dst, const QString& dest_path);

private:
    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
};

} // namespace velmor
