#pragma once

#include "core/app/json_io.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmor {

// One registered program of the tool box.
struct ToolRecord {
    QString name;
    QString path;
};

// Where the default programs are looked for. `real()` reads the environment
// and the disk; tests give their own folders and answers.
struct ToolSearchEnv {
    QString program_dir;
    QString home_dir;
    QString system_root;     // empty: "C:\Windows"
    QString local_app_data;  // empty: AppData\Local in the home folder
    bool windows = false;    // the running system compares paths case-insensitively
    std::function<QString(const QString&)> find_on_path;
    std::function<bool(const QString&)> exists;

    static ToolSearchEnv real(const QString& program_dir, const QString& home_dir);
};

// The five default tools, in their fixed order, each with a path (existing or not).
QList<ToolRecord> default_tools(const ToolSearchEnv& env);

// The registered tools: the records of `external_tools` with a non-empty path.
QList<ToolRecord> registered_tools(const Json& settings);
void store_tools(Json& settings, const QList<ToolRecord>& tools);

// Restores every default (a removed one comes back, one pointed elsewhere is
// pointed back). True when the settings changed or had no tool list at all,
// that is when they must be written.
bool ensure_default_tools(Json& settings, const QList<ToolRecord>& defaults, bool windows);

// The two paths name the same file as the system compares them.
bool same_tool_path(const QString& a, const QString& b, bool windows);

// Trimmed and case-folded, as names select icons and the PDF tool's handling.
QString tool_key(const QString& name);
bool is_pdf_tool(const ToolRecord& tool);

// Of `paths`, the existing files the PDF tool takes (.pdf, .jpg, .jpeg, .png), made absolute, in order.
QStringList pdf_tool_arguments(const QStringList& paths);

// Why a tool cannot run on this system at all (a Windows program elsewhere);
// empty when it can be tried.
QString tool_unavailable_reason(const ToolRecord& tool, bool windows);

// The line the remove chooser shows for a tool.
QString tool_choice_line(const ToolRecord& tool);

}  // namespace velmor
