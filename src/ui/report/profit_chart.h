#pragma once

#include "client/client.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace velmora::ui {

// The report's profit curve over time, with the balance in a band of its own below it.
// However many bets, a paint draws at most a few points per pixel column: each column keeps the
// first, lowest, highest and last value of the bets that fall in it, so the curve's extremes stay
// visible and a paint costs the width, not the bet count.
class ProfitChart : public QWidget {
    Q_OBJECT
public:
    explicit ProfitChart(QWidget* parent = nullptr);

    void setCurve(std::vector<CurvePoint> curve);
    const std::vector<CurvePoint>& curve() const { return curve_; }

    // The chart as the screen shows it under a title line, so that the picture says what it
    // shows on its own.
    QImage image(const QString& title);
    // That picture as a PNG file; false when it could not be written.
    bool savePng(const QString& file, const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<CurvePoint> curve_;
};

}  // namespace velmora::ui
