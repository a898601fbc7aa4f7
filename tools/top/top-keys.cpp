#include "top-keys.h"

#include <algorithm>

namespace morvik::top {

bool applyKey(Key key, ViewChoices &choices, int pageRows, int rowCount) {
  const int last = std::max(0, rowCount - pageRows);
  const int page = std::max(1, pageRows);
  int scroll = std::clamp(choices.scroll, 0, last);
  switch (key) {
  case Key::Quit:
    return false;
  case Key::Sort:
    choices.sort = nextSortKey(choices.sort);
    scroll = 0; // a new order starts at its top, where its worst (or first) rows are
    break;
  case Key::Up:
    scroll = std::max(0, scroll - 1);
    break;
  case Key::Down:
    scroll = std::min(last, scroll + 1);
    break;
  case Key::PageUp:
    scroll = std::max(0, scroll - page);
    break;
  case Key::PageDown:
    scroll = std::min(last, scroll + page);
    break;
  case Key::Home:
    scroll = 0;
    break;
  case Key::End:
    scroll = last;
    break;
  case Key::Help:
    choices.help = !choices.help;
    break;
  case Key::EstopEngage: // said by the program, not a change of the screen
  case Key::EstopRelease:
  case Key::Other:
    break;
  }
  choices.scroll = scroll;
  return true;
}

} // namespace morvik::top
