#include "gui/panes/pane_drag.h"

#include "core/app/app_constants.h"
#include "core/backends/backend.h"
#include "core/selection/selection_rules.h"
#include "gui/panes/pane_widget.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace velmor {

std::unique_ptr<QMimeData> make_pane_payload(const QString& side, const SelectionRules& rules)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(MIME_PANE, side.toUtf8());
    if (rules.backend().kind() == QLatin1String("local")) {
        QList<QUrl> urls;
        for (const QString& root : rules.selected_roots())
            if (rules.backend().exists(root))
                urls.append(QUrl::fromLocalFile(QFileInfo(root).absoluteFilePath()));
        if (!urls.isEmpty())
            data->setUrls(urls);
    }
    return data;
}

QString pane_payload_side(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(MIME_PANE))
        return QString();
    // Bytes that are not UTF-8 are dropped rather than guessed at.
    const QByteArray raw = data->data(MIME_PANE);
    QString side;
    for (const QChar c : QString::fromUtf8(raw))
        if (c != QChar::ReplacementCharacter)
            side.append(c);
    return side;
}

PaneWidget* pane_drop_source(const QMimeData* data, const PaneWidget* target)
{
    if (data == nullptr || !data->hasFormat(MIME_PANE))
        return nullptr;
    // Only the other pane of the same window can be the source: a pane's own
    // drag dropped on itself, or a payload naming no pane, does nothing.
    PaneWidget* other = target->partner();
    return other != nullptr && other != target && other->side() == pane_payload_side(data) ? other : nullptr;
}

}  // namespace velmor
