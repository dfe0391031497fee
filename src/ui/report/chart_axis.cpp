#include "ui/report/chart_axis.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace velmora::ui {

AxisScale niceScale(double low, double high, int count) {
    if (high < low) {
        std::swap(low, high);
    }
    if (high - low < 1e-9) {
        // One value: a whole step either side keeps it mid-axis. Asked for more ticks, a flat
        // line at 0 would get an axis of -1, -0.5, 0, 0.5, 1: halves of an amount nobody had.
        const double pad = std::max(1.0, std::abs(low) * 0.1);
        low -= pad;
        high += pad;
        count = 2;
    }
    const double rough = (high - low) / std::max(1, count);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= rough) {
            break;
        }
    }
    AxisScale scale;
    scale.step = step;
    scale.low = std::floor(low / step) * step;
    scale.high = std::ceil(high / step) * step;
    for (double tick = scale.low; tick <= scale.high + step / 2; tick += step) {
        // Rounded to the step, so that 0.1 + 0.2 reads "0.3" and zero has no sign.
        const double clean = std::round(tick / step) * step;
        scale.ticks.push_back(clean == 0 ? 0.0 : clean);
    }
    return scale;
}

QString axisNumber(double value) {
    const double cents = std::round(value * 100);
    if (std::fmod(cents, 100) == 0) {
        return QString::number(static_cast<qint64>(cents / 100));
    }
    return QString::number(cents / 100, 'f', std::fmod(cents, 10) == 0 ? 1 : 2);
}

std::vector<TimeTick> timeTicks(std::int64_t fromMs, std::int64_t toMs, int count) {
    std::vector<TimeTick> ticks;
    if (toMs < fromMs || count < 1) {
        return ticks;
    }
    constexpr std::int64_t kDay = 24LL * 3600 * 1000;
    const std::int64_t span = toMs - fromMs;
    constexpr std::int64_t kMinute = 60 * 1000;
    const QString format = span <= 10 * kMinute ? QStringLiteral("HH:mm:ss")
                           : span <= kDay       ? QStringLiteral("HH:mm")
                           : span <= 31 * kDay  ? QStringLiteral("MM-dd HH:mm")
                                                : QStringLiteral("yyyy-MM-dd");
    const int marks = span == 0 ? 1 : count;
    for (int i = 0; i < marks; ++i) {
        const std::int64_t at = marks == 1 ? fromMs : fromMs + span * i / (marks - 1);
        QString label = QDateTime::fromMSecsSinceEpoch(at).toString(format);
        // Marks closer than the label's unit would repeat a label: one of each.
        if (ticks.empty() || ticks.back().label != label) {
            ticks.push_back({at, std::move(label)});
        }
    }
    return ticks;
}

}  // namespace velmora::ui
