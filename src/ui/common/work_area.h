#pragma once

#include <QSize>

#include <functional>

class QWidget;

// A window and the work area of its screen (the screen less the task bar): what room it has
// there, and keeping it wholly inside.
namespace velmora::ui {

// The largest size the window's client area can take with its frame (title bar, borders) inside
// the work area; the designed size when the window has no screen yet.
QSize roomOnScreen(const QWidget* window, QSize designed);

// Shrinks the window to its room when larger (not below its minimum) and moves it, frame and all,
// into the work area when it reaches outside. A maximised or full-screen window is left alone.
void keepOnScreen(QWidget* window, QSize designed);

// Runs fit when the window is first shown, once more when the window manager has told the frame's
// size (on X11 only after the window is on screen, so the title bar would not count at first),
// and whenever the window moves to another screen or its screen's work area changes.
void followWorkArea(QWidget* window, std::function<void()> fit);

}  // namespace velmora::ui
