// Real-time priority of the communication thread: granted to that thread and to no other, changed
// while it runs, kept across a restart, and the exchanges go on throughout. Refusals and the
// environment variable need processes of their own (realtime/realtime-process-test.cpp).
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "link-fixture.h"
#include "morvik-lib/pacing.h"
#include "morvik-lib/realtime.h"

using namespace morvik;
using namespace morvik::testing;

namespace {

// Both scheduling fields start at -1, which is neither SCHED_OTHER (0 on Linux) nor a valid
// priority, so a thread that could not be queried is not mistaken for one at normal priority.
struct TaskSchedule {
  pid_t tid = 0;
  std::string name;
  int policy = -1;
  int priority = -1;
};

// Every thread of this process with its name and scheduling, as the kernel reports them.
std::vector<TaskSchedule> processThreads() {
  std::vector<TaskSchedule> tasks;
  // Without the directory the list stays empty, and a caller that counts threads finds none.
  DIR *dir = opendir("/proc/self/task");
  if (dir == nullptr) {
    return tasks;
  }
  while (const dirent *entry = readdir(dir)) {
    // Skips "." and "..": std::stol would throw on them, as the other entries are named by thread
    // id.
    if (entry->d_name[0] == '.') {
      continue;
    }
    TaskSchedule task;
    task.tid = static_cast<pid_t>(std::stol(entry->d_name));
    std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm") >> task.name;
    // On Linux both calls take a thread id, so each thread is asked about separately. One that
    // ended since readdir() named it keeps -1 for both values.
    task.policy = sched_getscheduler(task.tid);
    sched_param param{};
    if (sched_getparam(task.tid, &param) == 0) {
      task.priority = param.sched_priority;
    }
    tasks.push_back(task);
  }
  closedir(dir);
  return tasks;
}

// The communication thread's scheduling, read through its handle.
ThreadSchedule commSchedule() {
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. On
  // failure the caller still gets a default schedule.
  ThreadSchedule schedule;
  EXPECT_TRUE(commThreadSchedule(schedule)) << "no communication thread";
  return schedule;
}

class Realtime : public LinkTest {
protected:
  void SetUp() override {
    // Real-time scheduling needs CAP_SYS_NICE or an RLIMIT_RTPRIO; the refusals have tests of their own.
    rlimit limit{};
    // 30 is the highest priority these tests set successfully. A user other than root with a soft
    // limit of 29 therefore skips every test here, while root passes whatever the limit is.
    if (geteuid() != 0 && (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur < 30)) {
      // The skip returns before LinkTest::SetUp(), but googletest still calls TearDown().
      GTEST_SKIP() << "this user may not ask for real-time priority 30 (no root, RLIMIT_RTPRIO below it)";
    }
    LinkTest::SetUp();
  }
  void TearDown() override {
    LinkTest::TearDown();
    // The setting survives a stop, so it has to be put back by hand. Otherwise a test that expects
    // a start at normal priority would inherit the previous test's value.
    setRealtimePriority(0);
  }
};

} // namespace

TEST_F(Realtime, TheCommunicationThreadAloneRunsAtThePriority) {
  ASSERT_EQ(setRealtimePriority(12), 0);
  EXPECT_EQ(getRealtimePriority(), 0) << "nothing runs yet";
  // A packet group has four slots, so robots 10 to 13 fill group 0 and robot 14 alone makes up
  // group 1.
  const int32_t robots[5] = {10, 11, 12, 13, 14};
  startCommunication(robots, 5);
  EXPECT_EQ(getRealtimePriority(), 12);
  const ThreadSchedule comm = commSchedule();
  EXPECT_EQ(comm.policy, SCHED_FIFO);
  EXPECT_EQ(comm.priority, 12);

  // Counting the matches keeps the loop from passing when the name is never found. All other
  // threads, the test's own included, must still be SCHED_OTHER.
  int raised = 0;
  for (const TaskSchedule &task : processThreads()) {
    if (task.name == kCommThreadName) {
      ++raised;
      EXPECT_EQ(task.policy, SCHED_FIFO);
      EXPECT_EQ(task.priority, 12);
    } else {
      EXPECT_EQ(task.policy, SCHED_OTHER) << "thread " << task.tid << " " << task.name;
    }
  }
  EXPECT_EQ(raised, 1) << "the communication thread is found by its name";
  EXPECT_TRUE(exchangesPass(50));
  EXPECT_TRUE(deliveredOrAnswers(14)) << "both packet groups are served";
}

TEST_F(Realtime, ChangedWhileRunningItAppliesAtOnce) {
  const int32_t robot = 10;
  startCommunication(&robot, 1);
  EXPECT_EQ(getRealtimePriority(), 0);
  EXPECT_EQ(commSchedule().policy, SCHED_OTHER);
  // Covers raising from normal, lowering and raising between real-time values, and returning to
  // normal twice. SCHED_OTHER reports priority 0, so the same comparison holds for every value.
  for (int32_t priority : {20, 5, 30, 0, 7, 0}) {
    SCOPED_TRACE(priority);
    ASSERT_EQ(setRealtimePriority(priority), 0);
    EXPECT_EQ(getRealtimePriority(), priority);
    const ThreadSchedule now = commSchedule();
    EXPECT_EQ(now.policy, priority == 0 ? SCHED_OTHER : SCHED_FIFO);
    EXPECT_EQ(now.priority, priority);
    EXPECT_TRUE(exchangesPass(10));
  }
  // -1 and 100 lie just outside the accepted range 0 to 99.
  for (int32_t outOfRange : {-1, 100, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(setRealtimePriority(outOfRange), -1) << outOfRange;
  }
  EXPECT_EQ(getRealtimePriority(), 0) << "a refused value changes nothing";
  // Repeated from a setting other than 0, since a refusal that reset the priority to 0 would go
  // unnoticed above.
  ASSERT_EQ(setRealtimePriority(9), 0);
  EXPECT_EQ(setRealtimePriority(120), -1);
  EXPECT_EQ(getRealtimePriority(), 9);
  EXPECT_EQ(waitForUpdate(robot, 1'000'000), 0);
}

TEST_F(Realtime, TheSettingOutlivesAStopAndTheThreadTakesItAtItsStart) {
  ASSERT_EQ(setRealtimePriority(15), 0);
  const int32_t robot = 10;
  // The priority is set once, before the loop, so only the second run shows that it outlived a
  // stop.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    startCommunication(&robot, 1);
    EXPECT_EQ(getRealtimePriority(), 15);
    EXPECT_TRUE(exchangesPass(10));
    stopCommunication();
    EXPECT_EQ(getRealtimePriority(), 0) << "no thread, no priority";
    ThreadSchedule none;
    EXPECT_FALSE(commThreadSchedule(none));
  }
}

TEST_F(Realtime, WithBusyPollingAskedARealtimeThreadStillSleepsThroughItsWaits) {
  setLowCpuPacing(0);
  ASSERT_EQ(setRealtimePriority(10), 0);
  const int32_t robot = 10;
  // Taken before the start so that sleeps from earlier tests are not counted: with 40 at this
  // point, the wait below needs at least 46.
  const PacingSleeps atStart = pacingSleeps();
  startCommunication(&robot, 1);
  EXPECT_TRUE(commThreadRealtime());
  EXPECT_TRUE(eventually([&] { return pacingSleeps().exchange > atStart.exchange + 5; }));
  stopTransferData();
  ASSERT_TRUE(communicationPaused());
  EXPECT_TRUE(eventually([&] { return pacingSleeps().pause > atStart.pause; })) << "a polled pause would hold a core";
  resumeTransferData();
  EXPECT_TRUE(exchangesPass(5));

  ASSERT_EQ(setRealtimePriority(0), 0);
  EXPECT_FALSE(commThreadRealtime());
  EXPECT_TRUE(exchangesPass(3)); // a wait that began before the change has ended
  // Read only after the three exchanges above. The comparison is exact, so a single sleep during
  // the next ten exchanges fails it.
  const uint64_t sleeps = pacingSleeps().exchange;
  EXPECT_TRUE(exchangesPass(10));
  EXPECT_EQ(pacingSleeps().exchange, sleeps) << "at normal priority busy polling polls again";
  EXPECT_EQ(waitForUpdate(robot, 1'000'000), 0);
}
