// What the terminal named by TERM can do, asked of the terminal database before the screen opens.
#pragma once

namespace morvik::top {

// Whether TERM names a terminal that can move the cursor to any cell. A TERM the terminal database
// does not know answers true here: opening the screen then refuses it with its own reason.
bool canPlaceCursor();

} // namespace morvik::top
