// The communication thread's priority on POSIX threads: SCHED_FIFO, which needs CAP_SYS_NICE or an
// RLIMIT_RTPRIO of at least the priority (a limits file grants it at login).
#include "thread-priority.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace morvik {

NativeThread openCurrentThread() {
  return pthread_self();
}

void closeThread(NativeThread) {}

void nameCurrentThread(const char *name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

SavedSchedule readSchedule(NativeThread thread) {
  SavedSchedule saved;
  sched_param param{};
  if (pthread_getschedparam(thread, &saved.policy, &param) == 0) {
    saved.priority = param.sched_priority;
  }
  return saved;
}

int raiseToRealtime(NativeThread thread, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(thread, SCHED_FIFO, &param);
}

int restoreSchedule(NativeThread thread, const SavedSchedule &saved) {
  sched_param param{};
  param.sched_priority = saved.priority;
  return pthread_setschedparam(thread, saved.policy, &param);
}

int realtimePriorityOf(NativeThread thread, int) {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(thread, &policy, &param) != 0) {
    return 0;
  }
  return policy == SCHED_FIFO || policy == SCHED_RR ? param.sched_priority : 0;
}

void describeRefusal(int error, int priority, char *text, size_t size) {
  if (error != EPERM) {
    std::snprintf(text, size, "%s", std::strerror(error));
    return;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(priority)) {
    std::snprintf(text, size, "no CAP_SYS_NICE and RLIMIT_RTPRIO is %llu",
                  static_cast<unsigned long long>(limit.rlim_cur));
    return;
  }
  // The limit allows it, yet the kernel said no: a container or a control group without
  // real-time time of its own.
  std::snprintf(text, size, "not permitted here although RLIMIT_RTPRIO allows it: a container or a control "
                            "group without real-time time");
}

} // namespace morvik
