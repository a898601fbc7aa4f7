// The console program: asks for one robot address, then steers that robot from the keyboard and
// redraws everything it reports until the user quits.
#include "console-program.h"
#include "process-signals.h"

int main() {
  const int status = runConsole();
  endAsSignalled();
  return status;
}
