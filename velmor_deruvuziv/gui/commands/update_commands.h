#pragma once

#include "core/update/update_client.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velmor {

class Prompter;
class Workspace;
struct AppContext;

// The questions the update code puts to the user. Each one left empty shows
// the real dialog; tests answer them instead.
struct UpdateUi {
    // The start-up offer; true when the user chose "업데이트".
    std::function<bool(const CheckResponse& offer)> confirm_update;
    std::function<std::unique_ptr<DownloadProgress>(const QString& title, const QString& label, QWidget* parent)>
        make_progress;
    // The save dialog of the manual download, opened on `proposed`.
    std::function<std::optional<QString>(QWidget* parent, const QString& proposed)> choose_save_path;
    // The feedback form; nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title)> ask_feedback;
};

// The start-up check: asks the update server (1.3 s at most in all) and, when
// the user accepts a newer version, downloads, verifies and unpacks it and
// hands it to the installer. False only when an installer is now waiting for
// this process to end; every failure lets the start go on without a word.
bool startup_update_check(const AppContext& context, const UpdateUi& ui = {});

// Writes the installer for the unpacked package in `payload_dir` and starts it;
// `temp_root` is the download's folder, removed by the installer at its end.
// Raises UserError, with nothing started, when the package lacks the program.
void _schedule_update_install(const AppContext& context, const QString& payload_dir, const QString& temp_root);

// The help menu's entries that talk to the update server: the manual package
// download and feedback. Owned by the window.
class UpdateCommands final {
public:
    UpdateCommands(Workspace& workspace, const AppContext& context, Prompter& prompter);
    UpdateCommands(const UpdateCommands&) = delete;
    UpdateCommands& operator=(const UpdateCommands&) = delete;

    void download_latest_program_package();
    // `kind`: "feature" or "bug".
    void submit_feedback(const QString& kind);

    UpdateUi ui;

private:
    void download_package(const CheckResponse& info, const QString& target);

    Workspace& workspace_;
    const AppContext& context_;
    Prompter& ask_;
};

} // namespace velmor
