#pragma once

namespace morvik::bench {

// The exchange period of 100 robots with recording off and on, alternating in one run, each
// condition for `seconds` in all; the p99 difference and the file growth per minute.
void runRecordingPeriods(double seconds);

// 100 robots with 20 % reply loss, recorded for `minutes`, while an application keeps setting
// and reading. Prints the file growth every minute; at the end reads the file back and prints
// the exchanges recorded against those the base station saw, and the drops. Returns 0 when no
// record was dropped and every exchange is in the file.
int runRecordingSoak(double minutes);

} // namespace morvik::bench
