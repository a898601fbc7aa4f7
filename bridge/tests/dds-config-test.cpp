// Which DDS configuration a program takes, and what it says about it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dds-config.h"

namespace {

using morvik::dds::createParticipant;

// The tests change the process environment, so the variable is cleared after each one, even when
// an ASSERT leaves the body early; otherwise one test's configuration would leak into the next.
class DdsConfigTest : public ::testing::Test {
protected:
  void TearDown() override { unsetenv("CYCLONEDDS_URI"); }
};

TEST_F(DdsConfigTest, WithoutCycloneDdsUriTheBuiltInLoopbackOne) {
  // The null entry means the variable is absent; an empty value and one of three blanks must count
  // as unset too.
  for (const char *unset : {static_cast<const char *>(nullptr), "", "   "}) {
    if (unset == nullptr) {
      unsetenv("CYCLONEDDS_URI");
    } else {
      setenv("CYCLONEDDS_URI", unset, 1);
    }
    // A domain of its own: the built-in configuration is that domain's.
    auto participant = createParticipant(201);
    ASSERT_GT(participant.entity, 0) << participant.error;
    EXPECT_NE(participant.configuration.find("built-in loopback"), std::string::npos) << participant.configuration;
    dds_delete(participant.entity);
  }
  EXPECT_NE(std::string(morvik::dds::kLoopbackConfig).find("<NetworkInterface name=\"lo\"/>"), std::string::npos);
}

TEST_F(DdsConfigTest, ACycloneDdsUriTheUserSetWins) {
  const char *config = "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/>"
                       "</Interfaces><AllowMulticast>false</AllowMulticast></General></Domain></CycloneDDS>";
  setenv("CYCLONEDDS_URI", config, 1);
  auto participant = createParticipant(202);
  ASSERT_GT(participant.entity, 0) << participant.error;
  // The whole text is compared, so the user's value must be reported unchanged, with nothing of
  // the built-in one mixed in.
  EXPECT_EQ(participant.configuration, std::string("DDS configuration: CYCLONEDDS_URI=") + config);
  dds_delete(participant.entity);
}

TEST_F(DdsConfigTest, FailuresAreSaid) {
  setenv("CYCLONEDDS_URI", "file:///nonexistent/morvik.xml", 1);
  auto missing = createParticipant(203);
  EXPECT_EQ(missing.entity, 0);
  EXPECT_NE(missing.error.find("CYCLONEDDS_URI"), std::string::npos) << missing.error;
  unsetenv("CYCLONEDDS_URI");
  // 233 is one past the highest domain, 232. The variable is cleared first so that the bad file
  // cannot be what makes this second call fail.
  auto outOfRange = createParticipant(233);
  EXPECT_EQ(outOfRange.entity, 0);
  EXPECT_NE(outOfRange.error.find("0 to 232"), std::string::npos) << outOfRange.error;
}

} // namespace
