/*
 * Turns a base station state into the console's closing line; the printing function asks the
 * lookup and writes nothing when it returns nullptr.
 */
#include "base-station-report.h"

const char *baseStationEndLine(int32_t state) {
  switch (state) {
  case 1:
    return "The base station was never opened: none was found, or it could not be opened.";
  case 2:
    return "The base station was lost while the console ran: it was unplugged.";
  default:
    return nullptr;
  }
}

void reportBaseStation(int32_t state, std::FILE *out) {
  if (const char *line = baseStationEndLine(state)) {
    std::fprintf(out, "%s\n", line);
  }
}
