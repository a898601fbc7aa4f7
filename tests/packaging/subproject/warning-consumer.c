/* A parent's program with code that -Wall -Wextra -Werror would refuse (an unused variable and an
 * unused parameter): the parent compiles it with its own flags, whatever morvik-link uses. */
#include <morvik-link.h>

static int answers(int unused_parameter) {
  int unused_variable;
  return getSelector(1) == 255;
}

int main(void) { return answers(0) ? 0 : 1; }
