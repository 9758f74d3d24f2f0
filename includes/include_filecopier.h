// File copier: the installer window and its faces, the drawn progress bar and the bar gauges.
#pragma once

#include "platform/ui/ui.h"

// Draws the gradient progress bar at value / total into the canvas. A negative value draws the
// hatched, empty bar without a label; a total of 0 or less draws no fill.
void DrawProgressBar(ui::Canvas &canvas, int x, int y, int width, int height, double value, double total);

// Puts a bar of the gadget's own size, at value / total, into an image gadget.
void ShowBarGauge(int gadget, double value, double total);
