/*
 * Supplies the fonts, style sheets and icons of the windows from resources compiled into the
 * program. Both style sheets go through one reader, which gives an empty string when the resource
 * cannot be opened.
 */
#include "ui/skin/skin.h"

#include <QFile>
#include <QStringList>

namespace velmora::ui {
namespace {

QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};  // cannot happen for a compiled-in resource; the system look remains
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QFont designedFont(int pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("sans-serif")});
    font.setPointSize(pointSize);
    return font;
}

QString skinStyleSheet() {
    return resourceText(QStringLiteral(":/velmora/skin/velmora.qss"));
}

QString loginStyleSheet() {
    return resourceText(QStringLiteral(":/velmora/skin/login.qss"));
}

QPixmap skinIcon(const char* name) {
    // An unknown name raises no error: QPixmap is then null, which callers can test with isNull().
    return QPixmap(QStringLiteral(":/velmora/icons/%1.png").arg(QLatin1String(name)));
}

}  // namespace velmora::ui
