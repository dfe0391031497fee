/*
 * Steps a value along an easing curve, one timer tick at a time, until progress reaches 1000 per
 * mille. start() hands out the first value at once, without counting it as a frame.
 */
#include "ui/common/stepped_animation.h"

#include <algorithm>
#include <utility>

namespace velmora::ui {

SteppedAnimation::SteppedAnimation(Settings settings, std::function<void(double)> onStep,
                                   QObject* parent)
    : QObject(parent), settings_(settings), onStep_(std::move(onStep)), curve_(settings.easing) {
    timer_.setInterval(settings_.frameMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SteppedAnimation::frame);
}

void SteppedAnimation::start() {
    perMille_ = 0;
    frames_ = 0;
    onStep_(settings_.from);
    timer_.start();
}

void SteppedAnimation::stop() {
    timer_.stop();
}

void SteppedAnimation::frame() {
    // With a step of 30, frame 33 reaches 990 and frame 34 is capped at 1000, not 1020.
    perMille_ = std::min(1000, perMille_ + settings_.stepPerMille);
    ++frames_;
    const double eased = curve_.valueForProgress(perMille_ / 1000.0);
    onStep_(settings_.from + (settings_.to - settings_.from) * eased);
    if (perMille_ >= 1000) {
        // Stopped before the signal, so a handler of finished() can call start() again and keep
        // its timer running.
        timer_.stop();
        Q_EMIT finished();
    }
}

}  // namespace velmora::ui
