#pragma once

#include <qcustomplot.h>

#include <QColor>
#include <vector>

/// The colours of a sequential quantity: dark violet through teal and green
/// to yellow, with a lightness that rises evenly, so that equal steps of the
/// quantity look like equal steps and the map still reads in grey.
QCPColorGradient SequentialGradient();

/// The colours of a signed quantity: blue below zero, near-white at zero, red
/// above, each side as dark at its end.
QCPColorGradient DivergingGradient();

/// Colours for a few lines in one chart, told apart also by those who do not
/// see red and green apart.
const std::vector<QColor>& LineColours();

/// The colour of a cell without a result: a light grey, which neither map
/// uses.
QColor GapColour();

/// The colour of a finished point whose event never came (a run never
/// trapped): a solid dark grey, unlike a gap's hatching, the grey of the
/// foot line's text and either map's colours.
QColor NeverColour();
