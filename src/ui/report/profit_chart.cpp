#include "ui/report/profit_chart.h"

#include "ui/report/chart_axis.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <limits>
#include <optional>

namespace velmora::ui {
namespace {

const QColor kProfitColour(0x2f, 0x6f, 0xd6);
const QColor kBalanceColour(0xd9, 0x6a, 0x00);
const QColor kTextColour(0x1f, 0x2d, 0x3d);
const QColor kGridColour(0xe3, 0xe8, 0xf0);
const QColor kFrameColour(0x9a, 0xa8, 0xbc);

double units(Money amount) {
    return static_cast<double>(amount.hundredths()) / 100.0;
}

// One pixel column's share of a series.
struct Column {
    bool used = false;
    double first = 0, last = 0, low = 0, high = 0;
    void add(double value) {
        if (!used) {
            used = true;
            first = low = high = value;
        }
        last = value;
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

// The series reduced to its pixel columns.
template <typename Value>
std::vector<Column> columns(const std::vector<CurvePoint>& curve, std::int64_t fromMs,
                            std::int64_t spanMs, int width, Value value) {
    std::vector<Column> result(static_cast<std::size_t>(std::max(width, 1)));
    const auto last = static_cast<double>(result.size() - 1);
    for (const CurvePoint& point : curve) {
        const std::optional<double> v = value(point);
        if (!v) {
            continue;
        }
        const double share =
            spanMs > 0 ? static_cast<double>(point.timeMs - fromMs) / static_cast<double>(spanMs)
                       : 0.5;
        result[static_cast<std::size_t>(std::clamp(share * last, 0.0, last) + 0.5)].add(*v);
    }
    return result;
}

void range(const std::vector<Column>& series, double& low, double& high) {
    for (const Column& c : series) {
        if (c.used) {
            low = std::min(low, c.low);
            high = std::max(high, c.high);
        }
    }
}

// A line through the columns: into each at its first value, down and up its span, out at its
// last, so no extreme is lost between two drawn points.
QPolygonF line(const std::vector<Column>& series, const QRectF& plot, const AxisScale& scale) {
    QPolygonF polygon;
    auto y = [&](double v) {
        return plot.bottom() - (v - scale.low) / (scale.high - scale.low) * plot.height();
    };
    for (std::size_t i = 0; i < series.size(); ++i) {
        const Column& c = series[i];
        if (!c.used) {
            continue;
        }
        const double x = plot.left() + static_cast<double>(i);
        polygon << QPointF(x, y(c.first));
        if (c.low != c.high) {
            polygon << QPointF(x, y(c.first <= c.last ? c.low : c.high))
                    << QPointF(x, y(c.first <= c.last ? c.high : c.low));
        }
        polygon << QPointF(x, y(c.last));
    }
    if (polygon.size() == 1) {
        // One bet: a short mark, or nothing would show.
        polygon << polygon.front() + QPointF(2, 0);
        polygon.front() -= QPointF(2, 0);
    }
    return polygon;
}

}  // namespace

ProfitChart::ProfitChart(QWidget* parent) : QWidget(parent) {
    // Low enough that the window, with its lists' eight rows, fits a work area of 1366 x 768 at
    // 125 % with the task bar and the title bar; the splitter gives it more where there is room.
    setMinimumSize(320, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProfitChart::setCurve(std::vector<CurvePoint> curve) {
    curve_ = std::move(curve);
    update();
}

QImage ProfitChart::image(const QString& title) {
    const QPixmap chart = grab();
    const qreal ratio = chart.devicePixelRatio();
    const QFontMetrics metrics(font());
    const int band = metrics.height() + 12;
    QImage image(QSize(width(), height() + band) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(kTextColour);
    painter.drawText(QRect(8, 0, width() - 16, band), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(title, Qt::ElideRight, width() - 16));
    painter.drawPixmap(0, band, chart);
    return image;
}

bool ProfitChart::savePng(const QString& file, const QString& title) {
    // A new file is its owner's alone from its creation, whatever the process's creation mask
    // (the figures are the person's money); one chosen to be overwritten keeps its permissions.
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    return image(title).save(&out, "PNG") && out.flush();
}

void ProfitChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height();

    const bool hasBalance = std::any_of(curve_.begin(), curve_.end(),
                                        [](const CurvePoint& p) { return p.balance.has_value(); });
    // The profit above, the balance in a lower band of its own sharing the time axis: on one
    // plot the two lines would lie on each other whenever the balance moves with the profit.
    const int left = metrics.horizontalAdvance(QStringLiteral("-0000000.0")) + 10;
    const int right = 16;
    const int plotWidth = std::max(width() - left - right, 10);
    const int top = lineHeight + 10;
    const int usable = std::max(height() - top - lineHeight - 12, 20);
    const int gap = hasBalance ? lineHeight + 4 : 0;  // the two axes' end labels apart
    const int profitHeight = hasBalance ? (usable - gap) * 2 / 3 : usable;
    const QRectF profitPlot(left, top, plotWidth, profitHeight);
    const QRectF balancePlot(left, top + profitHeight + gap, plotWidth,
                             usable - profitHeight - gap);
    const QRectF& bottomPlot = hasBalance ? balancePlot : profitPlot;

    // The legend, above the plots.
    int legendX = left;
    auto legend = [&](const QColor& colour, const QString& text) {
        const int middle = 4 + lineHeight / 2;
        painter.setPen(QPen(colour, 2));
        painter.drawLine(legendX, middle, legendX + 18, middle);
        painter.setPen(kTextColour);
        painter.drawText(legendX + 24, 4, metrics.horizontalAdvance(text) + 2, lineHeight,
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        legendX += 24 + metrics.horizontalAdvance(text) + 20;
    };
    legend(kProfitColour, QStringLiteral("累计盈亏"));
    if (hasBalance) {
        legend(kBalanceColour, QStringLiteral("余额（下方）"));
    }
    if (curve_.empty()) {
        // Nothing to scale: no amounts made up along the axis, and the reason in the middle.
        painter.setPen(kFrameColour);
        painter.drawRect(profitPlot);
        painter.setPen(kTextColour);
        painter.drawText(profitPlot, Qt::AlignCenter, QStringLiteral("没有已结算的注单"));
        return;
    }

    const std::int64_t fromMs = curve_.front().timeMs;
    const std::int64_t toMs = curve_.back().timeMs;
    const std::vector<Column> profit =
        columns(curve_, fromMs, toMs - fromMs, plotWidth,
                [](const CurvePoint& p) { return std::optional<double>(units(p.profit)); });
    const std::vector<Column> balance =
        hasBalance ? columns(curve_, fromMs, toMs - fromMs, plotWidth,
                             [](const CurvePoint& p) {
                                 return p.balance ? std::optional<double>(units(*p.balance))
                                                  : std::nullopt;
                             })
                   : std::vector<Column>{};

    double low = 0, high = 0;  // zero always shows: the line where the play broke even
    range(profit, low, high);
    const AxisScale profitScale = niceScale(low, high, 5);
    double balanceLow = std::numeric_limits<double>::max();
    double balanceHigh = std::numeric_limits<double>::lowest();
    range(balance, balanceLow, balanceHigh);
    const AxisScale balanceScale = hasBalance ? niceScale(balanceLow, balanceHigh, 3) : AxisScale{};

    // Each plot's grid and numbers at the left.
    auto axis = [&](const QRectF& plot, const AxisScale& scale, const QColor& colour,
                    bool zeroLine) {
        for (double tick : scale.ticks) {
            const double y =
                plot.bottom() - (tick - scale.low) / (scale.high - scale.low) * plot.height();
            painter.setPen(zeroLine && tick == 0 ? QPen(kFrameColour, 1, Qt::DashLine)
                                                 : QPen(kGridColour));
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            painter.setPen(colour);
            painter.drawText(QRectF(0, y - lineHeight / 2.0, left - 6, lineHeight),
                             Qt::AlignRight | Qt::AlignVCenter, axisNumber(tick));
        }
    };
    axis(profitPlot, profitScale, kProfitColour.darker(130), true);
    if (hasBalance) {
        axis(balancePlot, balanceScale, kBalanceColour.darker(150), false);
    }
    // The time axis, under the lower plot; its marks run through both.
    const int marks = std::clamp(plotWidth / 140, 2, 6);
    for (const TimeTick& tick : timeTicks(fromMs, toMs, marks)) {
        const double share = toMs > fromMs ? static_cast<double>(tick.timeMs - fromMs) /
                                                 static_cast<double>(toMs - fromMs)
                                           : 0.5;
        const double x = left + share * (plotWidth - 1);
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(x, profitPlot.top()), QPointF(x, profitPlot.bottom()));
        if (hasBalance) {
            painter.drawLine(QPointF(x, balancePlot.top()), QPointF(x, balancePlot.bottom()));
        }
        painter.setPen(kTextColour);
        const int labelWidth = metrics.horizontalAdvance(tick.label) + 4;
        const double labelX =
            std::clamp(x - labelWidth / 2.0, 0.0, static_cast<double>(width() - labelWidth));
        painter.drawText(QRectF(labelX, bottomPlot.bottom() + 4, labelWidth, lineHeight),
                         Qt::AlignCenter, tick.label);
    }
    painter.setPen(kFrameColour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(profitPlot);
    if (hasBalance) {
        painter.drawRect(balancePlot);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    if (hasBalance) {
        painter.setClipRect(balancePlot.adjusted(-1, -2, 1, 2));
        painter.setPen(QPen(kBalanceColour, 1.5));
        painter.drawPolyline(line(balance, balancePlot, balanceScale));
    }
    painter.setClipRect(profitPlot.adjusted(-1, -2, 1, 2));
    painter.setPen(QPen(kProfitColour, 2));
    painter.drawPolyline(line(profit, profitPlot, profitScale));
}

}  // namespace velmora::ui
