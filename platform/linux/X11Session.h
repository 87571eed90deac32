#pragma once

#include <QString>

// Quorvane works through X11 (global keys, synthetic key presses, the clipboard): before Qt starts,
// this says why the session cannot give it a display, or nothing when it can. It also makes Qt use
// its X11 platform unless another one was asked for (tests run offscreen).
QString x11SessionProblem();
