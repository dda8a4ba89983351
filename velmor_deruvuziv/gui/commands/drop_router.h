#pragma once

#include <QString>

namespace velmor {

class PaneWidget;
class TransferCommands;
class Workspace;
class ZipCommands;

// Sends a gesture that could belong to two command families to the right one,
// so the families never call each other: a drop into an open archive adds the
// file to it, any other drop transfers; extraction inside an open archive is a
// transfer out of it. Owned by the window.
class DropRouter final {
public:
    DropRouter(Workspace& workspace, TransferCommands& transfers, ZipCommands& zip);
    DropRouter(const DropRouter&) = delete;
    DropRouter& operator=(const DropRouter&) = delete;

    void handle_drop(PaneWidget* src, PaneWidget* dst, const QString& dest_path);
    void extract_selected();

private:
    Workspace& workspace_;
    TransferCommands& transfers_;
    ZipCommands& zip_;
};

} // namespace velmor
