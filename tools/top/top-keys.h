// What each key does to the screen: pure, on the choices the layout reads.
#pragma once

#include "screen-layout.h"

namespace morvik::top {

enum class Key { Quit, Sort, Up, Down, PageUp, PageDown, Home, End, Help, EstopEngage, EstopRelease, Other };

// Applies the key; `pageRows` and `rowCount` bound the scrolling. Returns false for the key that
// quits.
bool applyKey(Key key, ViewChoices &choices, int pageRows, int rowCount);

} // namespace morvik::top
