#pragma once

#include "core/navigation/external_tools.h"

#include <QToolButton>
#include <QWidget>

class QHBoxLayout;

namespace velmor {

class ToolCommands;

// One registered program in the top bar: a click starts it, files dropped on it
// are handed to it.
class ExternalProgramButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExternalProgramButton)

public:
    ExternalProgramButton(ToolCommands& commands, ToolRecord tool, const QIcon& icon, QWidget* parent = nullptr);
    const ToolRecord& tool() const { return tool_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ToolCommands& commands_;
    ToolRecord tool_;
};

// The row of tool buttons, rebuilt from the registered list on each change.
class ToolBoxRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolBoxRow)

public:
    ToolBoxRow(ToolCommands& commands, QStringList resources, QWidget* parent = nullptr);
    void _rebuild_tool_buttons();
    QList<ExternalProgramButton*> buttons() const;

private:
    QIcon tool_icon(const ToolRecord& tool) const;

    ToolCommands& commands_;
    QStringList resources_;
    QHBoxLayout* layout_ = nullptr;
};

}  // namespace velmor
