#pragma once

#include "gui/app/theme.h"

#include <functional>

class QDialog;
class QWidget;

namespace velmor {

// The help window: the program explained section by section, with the
// package download at the bottom. Not modal, deleted when closed; returns at
// once with the shown window. `download` empty: the download button is disabled.
QDialog* show_help(QWidget* parent, const UiColors& colors, const std::function<void()>& download);

// The about window: builds it (deleted on close) without showing it, so the
// caller runs it modally (and tests can look at it first).
QDialog* make_about_window(QWidget* parent, const UiColors& colors);

// The help window's section headings, in order.
QStringList help_section_titles();

}  // namespace velmor
