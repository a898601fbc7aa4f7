// The operating system's side of the communication thread's priority: a handle other threads may
// use, and raising, restoring and reading its scheduling. POSIX threads (SCHED_FIFO) or Windows
// (THREAD_PRIORITY_TIME_CRITICAL), one source file each.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace morvik {

#if defined(_WIN32)
using NativeThread = void *; // a HANDLE of its own, valid on any thread until closeThread()
#else
using NativeThread = pthread_t;
#endif

// The scheduling a thread had before it was raised, to go back to.
struct SavedSchedule {
  int policy = 0;
  int priority = 0;
};

// On the thread itself: a handle to it that any thread may use until closeThread().
NativeThread openCurrentThread();
void closeThread(NativeThread thread);

// On the thread itself: the name tools show for it (top -H, ps -L, a debugger).
void nameCurrentThread(const char *name);

SavedSchedule readSchedule(NativeThread thread);

// Real-time scheduling at `priority` (1 to 99): 0, or the system's error code (errno, or
// GetLastError() on Windows) when it refused; the thread then keeps the scheduling it had.
int raiseToRealtime(NativeThread thread, int priority);

// Back to `saved`: 0 or the system's error code.
int restoreSchedule(NativeThread thread, const SavedSchedule &saved);

// The real-time priority the thread runs at now, 0 when it runs at a normal one. Windows has one
// real-time level for a thread: there `asked` is reported while the thread runs at it.
int realtimePriorityOf(NativeThread thread, int asked);

// Writes, for a refusal with `error` of `priority`, why the system refused (no terminating line
// break) into `text` of `size` bytes.
void describeRefusal(int error, int priority, char *text, size_t size);

} // namespace morvik
