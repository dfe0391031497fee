#pragma once

// What a person needs to read a control: its text fits it, it lies where its parent shows it, and
// the text stands out from what is behind it.
#include <QString>
#include <QWidget>

namespace velmora::testing {

// The contrast ratio that ordinary text needs to be read (WCAG's AA level).
inline constexpr double kReadableContrast = 4.5;

// The contrast ratio (1 to 21) of two colours by their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// Renders area inside its window as it is on screen and returns the contrast between the
// background (the most frequent colour) and the pixel that stands out from it most: white text on
// a light grey box scores about 1.2, dark text on white about 14.
double renderedContrast(QWidget* window, const QWidget* area);

// Whether text, shown in the control (QLabel, QLineEdit, QAbstractButton, QGroupBox title), fits
// it in full: not cut at the right or the bottom, not elided.
bool textFits(const QWidget* control, const QString& text);

// Whether control lies inside what its parent shows, and its parent inside its own, and so on up
// to the window (a tab page is only as tall as the tab widget's pane below its tab bar).
bool liesInsideVisibleArea(const QWidget* control, QString* why = nullptr);

}  // namespace velmora::testing
