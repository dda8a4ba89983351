#pragma once

#include <QPoint>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace velmor {

// The geometry of the pane view's check strokes.

inline constexpr int STROKE_SAMPLE_STEP = 4;

// Calls `paint(point)` for every 4-pixel sample of the segment after `from` up to
// `to` that lies inside the viewport's height (each coordinate rounded down), with
// x kept 2 pixels inside the viewport when `clamp_x`.
template <typename Paint>
void sample_stroke(const QPoint& from, const QPoint& to, bool clamp_x, int width, int height, Paint paint)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    const int distance = std::max(std::abs(dx), std::abs(dy));
    const int steps = std::max(1, static_cast<int>(std::ceil(distance / double(STROKE_SAMPLE_STEP))));
    const auto floor_div = [](int n, int d) { return static_cast<int>(std::floor(static_cast<double>(n) / d)); };
    for (int i = 1; i <= steps; ++i) {
        int x = from.x() + floor_div(dx * i, steps);
        const int y = from.y() + floor_div(dy * i, steps);
        if (clamp_x)
            x = std::clamp(x, 2, std::max(2, width - 2));
        if (y >= 0 && y < height)
            paint(QPoint(x, y));
    }
}

// One tick of the right stroke's auto-scroll with the pointer at `pos`: one row
// more per 24 pixels beyond the edge, at most 12; nothing while inside the view.
struct AutoScrollStep {
    int direction;  // -1 up, +1 down
    int amount;     // single steps this tick
    QPoint paint_at;
};

inline std::optional<AutoScrollStep> auto_scroll_step(const QPoint& pos, int width, int height)
{
    const int h = std::max(1, height);
    const int x = std::clamp(pos.x(), 2, std::max(2, width - 2));
    if (pos.y() < 0)
        return AutoScrollStep{-1, std::min(12, 1 + std::abs(pos.y()) / 24), QPoint(x, 2)};
    if (pos.y() >= h)
        return AutoScrollStep{1, std::min(12, 1 + (pos.y() - h) / 24), QPoint(x, h - 2)};
    return std::nullopt;
}

// A right-stroke move from `from` to `to` in a viewport of the given size: paints
// the samples and keeps the auto-scroll timer running exactly while the pointer
// is above or below the viewport.
template <typename Paint>
void right_stroke_move(const QPoint& from, const QPoint& to, int width, int height, QTimer& timer, Paint paint_at)
{
    sample_stroke(from, to, true, width, height, paint_at);
    if (to.y() < 0 || to.y() >= height) {
        if (!timer.isActive())
            timer.start();
    } else {
        timer.stop();
    }
}

// One auto-scroll tick with the pointer last seen at `pos`: scrolls step by step,
// painting the row at the edge after each step, until the amount is done or the
// scroll bar stops moving. False when the pointer is back inside (stop the timer).
template <typename Paint>
bool right_stroke_tick(QScrollBar* bar, const QPoint& pos, int width, int height, Paint paint_at)
{
    const auto tick = auto_scroll_step(pos, width, height);
    if (!tick)
        return false;
    const int step = std::max(1, bar->singleStep());
    for (int i = 0; i < tick->amount; ++i) {
        const int before = bar->value();
        bar->setValue(before + tick->direction * step);
        paint_at(tick->paint_at);
        if (bar->value() == before)
            break;
    }
    return true;
}

}  // namespace velmor
