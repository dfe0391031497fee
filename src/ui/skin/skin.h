#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

namespace velmora::ui {

// The one skin, carried in the program as a resource: nothing is loaded from a file.

// The designed font ("微软雅黑") where the system has it, else a CJK sans font close to it.
QFont designedFont(int pointSize);
// The main window's style sheet, applied when the main window is set up.
QString skinStyleSheet();
// The login window's own look.
QString loginStyleSheet();
// An icon of the skin by name ("login", "register", "phone", "lock", "tick", "cross").
QPixmap skinIcon(const char* name);

}  // namespace velmora::ui
