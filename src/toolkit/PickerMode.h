#pragma once

// The pickers keep one table entry per layout mode: 0 portrait, 1 landscape. A mode not yet
// set reads as portrait.

#include "toolkit/TouchItem.h"

inline int modeNumber(DisplayMode mode) { return mode == DisplayMode::Landscape ? 1 : 0; }
