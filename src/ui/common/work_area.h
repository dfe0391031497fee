#pragma once

#include <QSize>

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

}  // namespace velmora::ui
