// morvik-dds-sim --track CONFIG --camera sim as a user runs it: the simulator's camera over the
// bridge's robots, and the odometry topic read over DDS; and the command lines it refuses.
#include <gtest/gtest.h>
#include <morvik-link.h>
#include <morvik-sim.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "isolated-dds.h"
#include "nav_msgs/msg/Odometry.h"
#include "qos.h"
#include "rendered-scene.h"
#include "topics.h"

extern char **environ;

namespace morvik::dds {
namespace {

constexpr auto kEventBound = std::chrono::seconds(60); // only a hang takes this long

// A program with its standard output and error on one pipe.
struct Spawned {
  pid_t pid = -1;
  std::FILE *output = nullptr;

  explicit Spawned(std::vector<std::string> words) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char *> argv;
    for (std::string &w : words) {
      argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    output = fdopen(pipeEnds[0], "r");
  }
  ~Spawned() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (output != nullptr) {
      std::fclose(output);
    }
  }
  Spawned(const Spawned &) = delete;
  Spawned &operator=(const Spawned &) = delete;

  // Reads lines until one starts with `start` (true) or the output ends (false); all read in `seen`.
  bool waitLine(const std::string &start, std::string &seen) {
    char line[1024];
    while (std::fgets(line, sizeof line, output) != nullptr) {
      seen += line;
      if (std::string(line).rfind(start, 0) == 0) {
        return true;
      }
    }
    return false;
  }
  // Ends it (SIGTERM unless it ended by itself) and gives its exit status, -1 for a signal.
  int end(bool terminate) {
    if (terminate) {
      kill(pid, SIGTERM);
    }
    int status = 0;
    const pid_t waited = waitpid(pid, &status, 0);
    pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

struct TempConfig {
  std::string dir = "/tmp/morvik-dds-track-XXXXXX";
  std::string path;
  explicit TempConfig(const std::string &json) {
    if (mkdtemp(dir.data()) != nullptr) {
      path = dir + "/arena.json";
      std::ofstream(path) << json;
    }
  }
  ~TempConfig() {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
};

struct Pose {
  double x, y, headingDeg;
};

// Where the simulator puts robots that stand where they first appear: the bridge's own simulator
// runs the same world, so this process's gives the truth of the robots the bridge serves at rest.
std::vector<Pose> restingPlaces(std::vector<int32_t> addresses) {
  startCommunication(addresses.data(), static_cast<int32_t>(addresses.size()));
  std::vector<Pose> places;
  for (const int32_t address : addresses) {
    MorvikSimRobot robot{};
    EXPECT_TRUE(morvik::testing::eventually([&] { return morvikSimGetRobot(address, &robot) == 0; }));
    places.push_back({robot.x, robot.y, robot.headingDeg});
  }
  stopCommunication();
  morvikSimReset();
  return places;
}

double headingDifference(double a, double b) {
  return std::abs(std::remainder(a - b, 360.0));
}

TEST(DdsCameraOdometry, TheOdomTopicGivesThePoseTheCameraSeesWithinMillimetres) {
  testing::useIsolatedLoopback(); // the bridge inherits the configuration
  const std::vector<int32_t> addresses{track::test::kFirstAddress, track::test::kFirstAddress + 1,
                                       track::test::kFirstAddress + 2};
  const std::vector<Pose> truth = restingPlaces(addresses);
  const TempConfig config(track::test::configJson(3, track::test::cornersAt(50)));
  ASSERT_FALSE(config.path.empty());

  std::vector<std::string> words{MORVIK_DDS_SIM_PROGRAM, "--track", config.path, "--camera", "sim", "--rate", "20"};
  for (const int32_t a : addresses) {
    words.push_back(std::to_string(a));
  }
  Spawned bridge(words);
  ASSERT_GT(bridge.pid, 0);
  std::string seen;
  ASSERT_TRUE(bridge.waitLine("morvik-dds: serving", seen)) << seen;

  const dds_entity_t participant = dds_create_participant(0, nullptr, nullptr);
  ASSERT_GT(participant, 0);
  for (size_t i = 0; i < addresses.size(); ++i) {
    const dds_entity_t topic = dds_create_topic(participant, &nav_msgs_msg_dds__Odometry__desc,
                                                robotTopicName(addresses[i], RobotTopic::Odom).c_str(), nullptr,
                                                nullptr);
    Qos qos = stateQos();
    const dds_entity_t reader = dds_create_reader(participant, topic, qos.get(), nullptr);
    ASSERT_GT(reader, 0);
    // Until the camera has seen the robot its odometry is published: at rest where it started, 0.
    Pose camera{};
    std::string frame, child;
    ASSERT_TRUE(morvik::testing::eventually(
        [&] {
          void *samples[1] = {nullptr};
          dds_sample_info_t info;
          bool fromCamera = false;
          while (!fromCamera && dds_take(reader, samples, &info, 1, 1) == 1) {
            const auto &sample = *static_cast<const nav_msgs_msg_dds__Odometry_ *>(samples[0]);
            if (info.valid_data && (sample.pose.pose.position.x != 0.0 || sample.pose.pose.position.y != 0.0)) {
              camera = {sample.pose.pose.position.x * 1000.0, sample.pose.pose.position.y * 1000.0,
                        2.0 * std::atan2(sample.pose.pose.orientation.z, sample.pose.pose.orientation.w) * 180.0 / M_PI};
              frame = sample.header.frame_id;
              child = sample.child_frame_id;
              fromCamera = true;
            }
            dds_return_loan(reader, samples, 1);
          }
          return fromCamera;
        },
        kEventBound))
        << "no pose from the camera for robot " << addresses[i];
    EXPECT_NEAR(camera.x, truth[i].x, 3.0) << addresses[i];
    EXPECT_NEAR(camera.y, truth[i].y, 3.0) << addresses[i];
    EXPECT_LT(headingDifference(camera.headingDeg, truth[i].headingDeg), 2.0) << addresses[i];
    EXPECT_EQ(frame, "arena");
    EXPECT_EQ(child, "robot_" + std::to_string(addresses[i]));
  }
  dds_delete(participant);
  EXPECT_EQ(bridge.end(true), 0);
}

TEST(DdsCameraOdometry, RefusesATrackerItCannotOpenInOneLineBeforeServing) {
  const TempConfig bad(R"({"dictionary": "5X5_250", "robots": []})");
  const struct Case {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"--track", "/nonexistent/arena.json", "--camera", "sim"}, 2},
      {{"--track", bad.path, "--camera", "sim"}, 2},
      {{"--track", bad.path}, 2},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words{MORVIK_DDS_SIM_PROGRAM};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.emplace_back("3000");
    Spawned program(words);
    ASSERT_GT(program.pid, 0);
    std::string seen;
    EXPECT_FALSE(program.waitLine("morvik-dds: serving", seen)) << seen;
    EXPECT_EQ(program.end(false), c.status) << seen;
    EXPECT_EQ(seen.rfind("morvik-dds: ", 0), 0u) << seen;
  }
}

} // namespace
} // namespace morvik::dds
