/*
 * Builds the top bar's row of program buttons from the list ToolCommands holds, and lets each
 * button start its program by a click or with dropped files. ToolBoxRow owns the layout. On each
 * rebuild it discards every button and creates one ExternalProgramButton per record, with an icon
 * chosen by tool_icon. A button keeps its own copy of the record and forwards clicks and drops to
 * ToolCommands, which supplies the dropped paths and any reason a tool cannot run here.
 */
#include "gui/navigation/tool_box.h"

#include "core/app/app_constants.h"
#include "core/app/app_paths.h"
#include "gui/commands/tool_commands.h"

#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QStyle>

namespace velmor {
namespace {

// A drag is offered to a button only when it carries pane items (MIME_PANE) or URLs. Null mime
// data counts as nothing to drop.
bool carries_files(const QMimeData* data)
{
    return data != nullptr && (data->hasFormat(MIME_PANE) || data->hasUrls());
}

// The lookup is exact and case-sensitive. Keys not in the table give an empty string, which
// tool_icon reads as "no bundled icon".
QString builtin_icon_file(const QString& key)
{
    static const struct {
        const char* name;
        const char* file;
    } table[] = {{"notepad", "notepad.png"}, {"wordpad", "wordpad.png"}, {"paint", "paint.png"},
                 {"putty", "putty.png"},     {"plicato", "pdf.png"}};
    for (const auto& entry : table)
        if (key == QLatin1String(entry.name))
            return QLatin1String(entry.file);
    return {};
}

}  // namespace

ExternalProgramButton::ExternalProgramButton(ToolCommands& commands, ToolRecord tool, const QIcon& icon,
                                             QWidget* parent)
    : QToolButton(parent), commands_(commands), tool_(std::move(tool))
{
    setAcceptDrops(true);
    setIcon(icon);
    setIconSize(QSize(24, 24));
    setFixedSize(32, 28);
    // An unnamed tool shows a fixed fallback name in its tooltip.
    const QString name = tool_.name.isEmpty() ? QStringLiteral("도구") : tool_.name;
    const QString reason = commands_.unavailable_reason(tool_);
    // An empty reason means the tool can run here. Otherwise the button stays in the row but is
    // disabled and refuses drops, with the reason shown under the name.
    if (reason.isEmpty()) {
        setToolTip(name + QStringLiteral("\n파일을 이 아이콘 위에 놓으면 이 프로그램으로 엽니다."));
    } else {
        // A Windows program on another system stays registered but cannot run here.
        setToolTip(name + QLatin1Char('\n') + reason);
        setEnabled(false);
        setAcceptDrops(false);
    }
    // A click launches the tool with an empty file list.
    connect(this, &QToolButton::clicked, this, [this] { commands_.launch_tool(tool_, {}); });
}

// Both enter and move accept only file-carrying drags, so the drop cursor stays consistent as the
// pointer moves over the button.
void ExternalProgramButton::dragEnterEvent(QDragEnterEvent* event)
{
    if (carries_files(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ExternalProgramButton::dragMoveEvent(QDragMoveEvent* event)
{
    if (carries_files(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ExternalProgramButton::dropEvent(QDropEvent* event)
{
    // Entering only checked the formats. Whether anything usable was dropped is decided here by
    // drop_paths, and an empty list ignores the drop without launching.
    const QStringList paths = commands_.drop_paths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    commands_.launch_tool(tool_, paths);
}

ToolBoxRow::ToolBoxRow(ToolCommands& commands, QStringList resources, QWidget* parent)
    : QWidget(parent), commands_(commands), resources_(std::move(resources))
{
    layout_ = new QHBoxLayout(this);
    // With no margins and 2-pixel spacing, the fixed 32 × 28 buttons sit close together.
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
    _rebuild_tool_buttons();
}

// Tries three sources in order: a bundled icon for a known tool key, found under "icons" in the
// resource folders; the system icon of the program file, if the file exists and yields one; and
// the style's generic file icon. For example, a key of "paint" looks for icons/paint.png first and
// falls through to tool.path when it is not found.
QIcon ToolBoxRow::tool_icon(const ToolRecord& tool) const
{
    const QString file = builtin_icon_file(tool_key(tool.name));
    if (!file.isEmpty()) {
        const auto found = resource_file(resources_, {QStringLiteral("icons"), file});
        if (found)
            return QIcon(*found);
    }
    if (QFileInfo::exists(tool.path)) {
        const QIcon icon = QFileIconProvider().icon(QFileInfo(tool.path));
        if (!icon.isNull())
            return icon;
    }
    return style()->standardIcon(QStyle::SP_FileIcon);
}

void ToolBoxRow::_rebuild_tool_buttons()
{
    // Each item is taken out of the layout. Its widget is hidden at once and deleted through
    // deleteLater, which waits for the event loop, so a rebuild reached from inside a button's own
    // handler does not destroy that button mid-call.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const ToolRecord& tool : commands_.tools())
        layout_->addWidget(new ExternalProgramButton(commands_, tool, tool_icon(tool), this));
}

// Reads the buttons back from the layout in order. Buttons already removed by a rebuild are out of
// the layout and are not returned.
QList<ExternalProgramButton*> ToolBoxRow::buttons() const
{
    QList<ExternalProgramButton*> result;
    for (int i = 0; i < layout_->count(); ++i)
        if (auto* button = qobject_cast<ExternalProgramButton*>(layout_->itemAt(i)->widget()))
            result.append(button);
    return result;
}

}  // namespace velmor
