/*
 * Chooses between the zip and transfer command objects for drops and extraction, and refuses drops
 * while a long command runs.
 */
#include "gui/commands/drop_router.h"

#include "gui/commands/transfer_commands.h"
#include "gui/commands/zip_commands.h"
#include "gui/panes/pane_widget.h"

namespace velmor {

DropRouter::DropRouter(Workspace& workspace, TransferCommands& transfers, ZipCommands& zip)
    : workspace_(workspace), transfers_(transfers), zip_(zip)
{
}

void DropRouter::handle_drop(PaneWidget* src, PaneWidget* dst, const QString& dest_path)
{
    if (workspace_.long_command_running())
        return;
    // Out of an archive is always an extraction, wherever it lands.
    if (src->zip_backend() == nullptr && dst->zip_backend() != nullptr)
        zip_._drop_single_file_into_zip(src, dst, dest_path);
    else
        transfers_.drop(src, dst, dest_path);
}

void DropRouter::extract_selected()
{
    // Extraction only produces a transfer request; nothing happens when zip_ returns none.
    if (const auto request = zip_.extract_selected())
        transfers_.perform_transfer(*request);
}

} // namespace velmor
