#pragma once

#include <qcustomplot.h>

#include <vector>

/// The ticks of a log axis from low to high (both above 0): 1, 2 and 5
/// times the powers of ten within it, only the powers of ten where it spans
/// more than three decades and every digit where it spans less than the
/// step from one of those to the next. Ascending.
std::vector<double> NiceLogTicks(double low, double high);

/// A ticker labelling those ticks as numbers ("0.2", "50", "1e+04"), for an
/// axis whose coordinate is the value (a log-scaled axis).
QSharedPointer<QCPAxisTickerText> LogTicker(double low, double high);
