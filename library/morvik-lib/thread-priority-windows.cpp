// The communication thread's priority on Windows: THREAD_PRIORITY_TIME_CRITICAL, the highest a
// thread of a process of normal priority class can have; it needs no privilege.
#include "thread-priority.h"

#include <windows.h>

#include <cstdio>

namespace morvik {

NativeThread openCurrentThread() {
  HANDLE own = nullptr;
  // GetCurrentThread() is a pseudo handle that names the calling thread wherever it is used.
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return own;
}

void closeThread(NativeThread thread) {
  if (thread != nullptr) {
    CloseHandle(thread);
  }
}

void nameCurrentThread(const char *) {}

SavedSchedule readSchedule(NativeThread thread) {
  SavedSchedule saved;
  const int priority = thread != nullptr ? GetThreadPriority(thread) : THREAD_PRIORITY_ERROR_RETURN;
  saved.priority = priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
  return saved;
}

int raiseToRealtime(NativeThread thread, int) {
  if (thread == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  return SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL) ? 0 : static_cast<int>(GetLastError());
}

int restoreSchedule(NativeThread thread, const SavedSchedule &saved) {
  if (thread == nullptr) {
    return ERROR_INVALID_HANDLE;
  }
  return SetThreadPriority(thread, saved.priority) ? 0 : static_cast<int>(GetLastError());
}

int realtimePriorityOf(NativeThread thread, int asked) {
  return thread != nullptr && GetThreadPriority(thread) == THREAD_PRIORITY_TIME_CRITICAL ? asked : 0;
}

void describeRefusal(int error, int, char *text, size_t size) {
  std::snprintf(text, size, "SetThreadPriority failed with error %d", error);
}

} // namespace morvik
