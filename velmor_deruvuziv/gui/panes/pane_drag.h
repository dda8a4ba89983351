#pragma once

#include <QString>

#include <memory>

class QMimeData;

namespace velmor {

class SelectionRules;
class Backend;
class PaneWidget;

// The payload of a drag between panes: the source side under the pane MIME type,
// plus file URLs of the selection's existing roots when the source is local.
std::unique_ptr<QMimeData> make_pane_payload(const QString& side, const SelectionRules& rules);

// The side named by a payload, or an empty text when it carries none.
QString pane_payload_side(const QMimeData* data);

// The pane a drop onto `target` comes from, or nothing when the drop is to be
// refused: no pane payload, a side naming no pane, or the target's own drag.
PaneWidget* pane_drop_source(const QMimeData* data, const PaneWidget* target);

}  // namespace velmor
