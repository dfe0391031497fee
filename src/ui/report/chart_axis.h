#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The numbers along a chart's axes: a few round steps between the lowest and highest value, and
// time marks that say only as much of the date as the span needs.
namespace velmora::ui {

struct AxisScale {
    double low = 0;  // the axis' ends, widened to whole steps
    double high = 1;
    double step = 1;
    std::vector<double> ticks;  // low, low + step, ... high
};

// About `count` ticks at 1, 2 or 5 times a power of ten; a flat range gets one step either side.
AxisScale niceScale(double low, double high, int count);

// An amount for an axis label: no decimals for whole values ("-1500", "12.5").
QString axisNumber(double value);

// Marks along a time axis in ms since 1970: the label shows the time of day with seconds when the
// span is within ten minutes, without within a day, the date and time within a month, the date
// otherwise; never the same label twice.
struct TimeTick {
    std::int64_t timeMs = 0;
    QString label;
};
std::vector<TimeTick> timeTicks(std::int64_t fromMs, std::int64_t toMs, int count);

}  // namespace velmora::ui
