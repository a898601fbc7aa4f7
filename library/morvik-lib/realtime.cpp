#include "realtime.h"

#include <morvik-link.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "thread-priority.h"

namespace morvik {

namespace {

// Guards everything below but the atomics: the thread's handle is valid only while `live`.
std::mutex realtimeMutex;
int32_t asked = 0;         // what was asked for last, 0 to 99
bool askedByCall = false;  // setRealtimePriority() was called: the environment no longer counts
bool live = false;         // the communication thread runs and `thread` names it
NativeThread thread{};
SavedSchedule startedWith; // the thread's scheduling before it was raised
bool raised = false;       // this library changed the thread's scheduling
std::atomic<bool> realtimeNow{false};

// Where the refusal line sends the user: the file the package installs beside its udev rule.
constexpr const char *kGrantHint =
    "grant it with the limits file morvik-link-realtime.conf (rtprio for the group plugdev, then log in "
    "again) or with CAP_SYS_NICE";

void refused(int error, int priority) {
  char why[160];
  describeRefusal(error, priority, why, sizeof why);
  const int now = realtimePriorityOf(thread, priority);
  char at[48];
  if (now > 0) {
    std::snprintf(at, sizeof at, "it stays at real-time priority %d", now);
  } else {
    std::snprintf(at, sizeof at, "it runs at normal priority");
  }
  std::fprintf(stderr, "real-time priority %d for the communication thread refused (%s): %s; %s\n", priority, why,
               at, kGrantHint);
}

// Brings the running thread to `asked`. Needs realtimeMutex and a live thread.
void applyAsked() {
  if (asked == 0) {
    if (raised && restoreSchedule(thread, startedWith) == 0) {
      raised = false;
    }
  } else if (const int error = raiseToRealtime(thread, asked); error == 0) {
    raised = true;
  } else {
    refused(error, asked);
  }
  realtimeNow.store(realtimePriorityOf(thread, asked > 0 ? asked : 1) > 0, std::memory_order_relaxed);
}

bool parsePriority(const char *text, int32_t &priority) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > kMaxRealtimePriority) {
    return false;
  }
  priority = static_cast<int32_t>(value);
  return true;
}

} // namespace

void realtimeFromEnvironment() {
  std::lock_guard lock(realtimeMutex);
  if (askedByCall) {
    return;
  }
  const char *text = std::getenv("MORVIK_REALTIME");
  if (text == nullptr || *text == '\0') {
    return;
  }
  int32_t priority = 0;
  if (!parsePriority(text, priority)) {
    std::fprintf(stderr, "MORVIK_REALTIME=%s ignored: not a priority from 0 (normal) to 99\n", text);
    return;
  }
  asked = priority;
}

void realtimeThreadStarts() {
  nameCurrentThread(kCommThreadName);
  std::lock_guard lock(realtimeMutex);
  thread = openCurrentThread();
  startedWith = readSchedule(thread);
  raised = false;
  live = true;
  applyAsked();
}

void realtimeThreadEnds() {
  std::lock_guard lock(realtimeMutex);
  if (!live) {
    return;
  }
  closeThread(thread);
  thread = NativeThread{};
  live = false;
  raised = false;
  realtimeNow.store(false, std::memory_order_relaxed);
}

bool commThreadRealtime() {
  return realtimeNow.load(std::memory_order_relaxed);
}

bool commThreadSchedule(ThreadSchedule &schedule) {
  std::lock_guard lock(realtimeMutex);
  if (!live) {
    return false;
  }
  const SavedSchedule now = readSchedule(thread);
  schedule.policy = now.policy;
  schedule.priority = now.priority;
  return true;
}

} // namespace morvik

using namespace morvik;

extern "C" {

int32_t setRealtimePriority(int32_t priority) {
  if (priority < 0 || priority > kMaxRealtimePriority) {
    return -1;
  }
  std::lock_guard lock(realtimeMutex);
  asked = priority;
  askedByCall = true;
  if (live) {
    applyAsked();
  }
  return 0;
}

int32_t getRealtimePriority(void) {
  std::lock_guard lock(realtimeMutex);
  return live ? realtimePriorityOf(thread, asked) : 0;
}

} // extern "C"
