#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <string>
#include <utility>

namespace velmora::ui {

// Runs f on context's thread (the GUI thread) later, from any thread. Dropped when context is gone
// by then: its posted events go with it.
template <typename F>
void postTo(QObject* context, F&& f) {
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}

// The core's texts are UTF-8.
inline QString qtText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string coreText(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace velmora::ui
