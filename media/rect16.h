// The picture and window rectangles live in core, where the file records that store them
// are kept; the picture code includes them from here.
#pragma once

#include "core/rect16.h"
