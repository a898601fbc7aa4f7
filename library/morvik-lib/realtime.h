// Real-time scheduling of the communication thread, and of nothing else in the process: the
// priority the program asked for (setRealtimePriority(), or MORVIK_REALTIME), applied when the
// thread starts and at once while it runs. A refusal leaves the thread at normal priority, keeps
// it exchanging and says in one line why and how to grant it.
#pragma once

#include <cstdint>

namespace morvik {

inline constexpr int32_t kMaxRealtimePriority = 99;

// At startCommunication(), before the thread starts: MORVIK_REALTIME becomes the asked priority,
// unless the program has called setRealtimePriority().
void realtimeFromEnvironment();

// First and last thing on the communication thread: it names itself, keeps the scheduling it was
// started with (to go back to when 0 is asked) and takes the asked priority; at its end it is
// forgotten. realtimeThreadEnds() is safe without a start.
void realtimeThreadStarts();
void realtimeThreadEnds();

// True while the communication thread runs at a real-time priority, asked for or inherited from
// the thread that started it: its waits then sleep, as a real-time thread that polls takes its core
// from every normal thread there.
bool commThreadRealtime();

// The communication thread's scheduling as the system reports it (pthread_getschedparam; on
// Windows the policy is 0 and the priority GetThreadPriority()'s level). False while no thread runs.
struct ThreadSchedule {
  int policy = 0;
  int priority = 0;
};
bool commThreadSchedule(ThreadSchedule &schedule);

// The name the communication thread gives itself.
inline constexpr const char *kCommThreadName = "morvik-comm";

} // namespace morvik
