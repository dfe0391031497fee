#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QTimer>

#include <functional>

namespace velmora::ui {

// An easing task as the designed windows run it: a fixed frame delay, and on every frame the
// progress moves a fixed number of per-mille of the way; each frame hands the eased position
// (from..to) to onStep. Frames come from a timer on the GUI thread; nothing waits.
class SteppedAnimation : public QObject {
    Q_OBJECT
public:
    struct Settings {
        double from = 0;
        double to = 0;
        QEasingCurve::Type easing = QEasingCurve::Linear;
        int frameMs = 25;
        int stepPerMille = 30;
    };

    SteppedAnimation(Settings settings, std::function<void(double)> onStep,
                     QObject* parent = nullptr);

    void start();  // from the beginning; a running one starts again
    void stop();
    bool running() const { return timer_.isActive(); }
    int frames() const { return frames_; }  // frames run since the last start
    // Frames from start to end: ceil(1000 / step).
    int framesToEnd() const { return (1000 + settings_.stepPerMille - 1) / settings_.stepPerMille; }

Q_SIGNALS:
    void finished();

private:
    void frame();

    Settings settings_;
    std::function<void(double)> onStep_;
    QEasingCurve curve_;
    QTimer timer_;
    int perMille_ = 0;
    int frames_ = 0;
};

}  // namespace velmora::ui
