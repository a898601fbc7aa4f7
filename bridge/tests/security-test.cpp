// The keystore as morvik-dds keystore makes it, the check every program runs on its enclave
// before DDS sees it, the permissions each role gets, and the emergency stop's rule.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/x509.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "access-documents.h"
#include "dds-config.h"
#include "emergency-stop.h"
#include "enclave.h"
#include "keystore.h"
#include "openssl-handles.h"

namespace {

namespace fs = std::filesystem;
using namespace morvik::dds;
using namespace morvik::dds::security;

// Makes throwaway keystores on disk and checks that sound enclaves pass and that each fault in a
// spoilt copy is reported by file and reason. One fixture builds two keystores for all its tests;
// the second supplies well-formed files signed by other authorities. The remaining tests look at
// generated access documents, at incomplete security configurations and at the rule that orders
// emergency stop words. Calls that report by message return an empty string for success. The
// helper slurp also gives an empty string for a file it cannot open.
std::string slurp(const fs::path &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the new content can be read back
// as soon as this returns.
void spit(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// Keeps the permission bits and drops the file type, so the result compares directly with 0600. If
// stat fails, the zeroed struct gives 0, which matches none of the modes expected below.
mode_t modeOf(const fs::path &path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// The keystores are made once and shared, so a test must leave the enclaves under keys() as they
// are and spoil only what copyOf returns.
class KeystoreTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/morvik-keystore-test-XXXXXX";
    // mkdtemp writes the chosen name into the array it is given, so the pattern cannot be a string
    // literal.
    root_ = new fs::path(mkdtemp(pattern));
    // Both keystores govern domain 0 and last 3650 days, well beyond the 30 days of the enclaves
    // enrolled in them.
    ASSERT_EQ(createKeystore(keys(), 0, 3650), "");
    ASSERT_EQ(createKeystore(other(), 0, 3650), "");
    for (const auto &[name, role] : {std::pair<const char *, Role>{"bridge", Role::Bridge},
                                     {"commander", Role::Commander}, {"observer", Role::Observer}}) {
      ASSERT_EQ(enrollEnclave(keys(), {name, role, {}, 30}), "");
    }
    // The same name as in the first keystore, so that when its files are swapped in, the name
    // matches and only the issuer or signer is wrong.
    ASSERT_EQ(enrollEnclave(other(), {"commander", Role::Commander, {}, 30}), "");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }
  static std::string keys() { return (*root_ / "keys").string(); }
  static std::string other() { return (*root_ / "other").string(); }
  static fs::path enclave(const std::string &name, const std::string &store = keys()) {
    return fs::path(store) / "enclaves" / name;
  }
  // A copy of an enclave to spoil.
  static fs::path copyOf(const std::string &name) {
    // The counter gives each copy a folder of its own, copy-1, copy-2 and so on, so no case sees
    // the damage done by another.
    static int copies = 0;
    const fs::path copy = *root_ / ("copy-" + std::to_string(++copies));
    fs::copy(enclave(name), copy);
    return copy;
  }
  // Owned by the suite: set before the first test, and deleted with the whole folder tree after
  // the last. It is static because the suite's setup and teardown are.
  static fs::path *root_;
};

fs::path *KeystoreTest::root_ = nullptr;

TEST_F(KeystoreTest, EnclavesHoldTheRos2FilesWithPrivateKeysForTheOwnerOnly) {
  for (const char *file : kEnclaveFiles) {
    EXPECT_TRUE(fs::is_regular_file(enclave("commander") / file)) << file;
  }
  EXPECT_EQ(modeOf(enclave("commander") / "key.pem"), 0600u);
  EXPECT_EQ(modeOf(fs::path(keys()) / "private" / "identity_ca.key.pem"), 0600u);
  EXPECT_EQ(modeOf(fs::path(keys()) / "private" / "permissions_ca.key.pem"), 0600u);
  EXPECT_EQ(modeOf(fs::path(keys()) / "private"), 0700u);
  // The CA certificates go out to every enclave; their keys never do.
  for (const auto &entry : fs::recursive_directory_iterator(fs::path(keys()) / "enclaves")) {
    if (entry.is_regular_file()) {
      const std::string text = slurp(entry.path());
      // Compares two truths, so it fails both when a private key turns up in another file and when
      // key.pem holds none.
      EXPECT_EQ(text.find("PRIVATE KEY") != std::string::npos, entry.path().filename() == "key.pem") << entry.path();
      for (const char *ca : {"identity_ca.key.pem", "permissions_ca.key.pem"}) {
        // The check above would accept a CA key stored under the name key.pem; comparing the whole
        // text catches that.
        EXPECT_NE(text, slurp(fs::path(keys()) / "private" / ca)) << entry.path();
      }
    }
  }
}

TEST_F(KeystoreTest, CertificatesAreP256AndValidFromADayBackForTheDaysAsked) {
  Cert cert = readCertificate((enclave("commander") / "cert.pem").string());
  ASSERT_TRUE(cert);
  // X509_get_pubkey returns a reference that the caller has to free, so it goes straight into a
  // handle.
  Key key(X509_get_pubkey(cert.get()));
  char group[32] = {};
  size_t length = 0;
  ASSERT_EQ(EVP_PKEY_get_group_name(key.get(), group, sizeof group, &length), 1);
  // OpenSSL's name for the curve P-256.
  EXPECT_STREQ(group, "prime256v1");
  const std::time_t now = std::time(nullptr);
  int days = 0, seconds = 0;
  // A null time means now to ASN1_TIME_diff, so this measures from the start of validity to the
  // present, split into days and seconds.
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()), nullptr), 1);
  const long back = days * 86400L + seconds;
  // The certificate was made when the suite was set up, so its age can only have grown since. That
  // is why the upper bound leaves an hour and the lower one just a minute.
  EXPECT_GE(back, kBackdateSeconds - 60);
  EXPECT_LE(back, kBackdateSeconds + 3600);
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert.get())), 1);
  // Thirty days are 2592000 seconds; the hour of slack covers the time since enrolment.
  EXPECT_NEAR(days * 86400.0 + seconds, 30 * 86400.0, 3600.0);
  // The permissions' own validity says the same.
  const std::string permissions = slurp(enclave("commander") / "permissions.xml");
  // The first 13 characters of a time end with the hour, as in 2027-01-02T12, which leaves out the
  // minutes and seconds that may have passed since enrolment.
  EXPECT_NE(permissions.find("<not_before>" + isoTime(now - kBackdateSeconds).substr(0, 13)), std::string::npos);
  EXPECT_NE(permissions.find("<subject_name>CN=commander</subject_name>"), std::string::npos);
}

TEST_F(KeystoreTest, NothingIsOverwrittenAndBadInputIsRefused) {
  EXPECT_NE(createKeystore(keys(), 0, 10).find("already holds a keystore"), std::string::npos);
  EXPECT_NE(enrollEnclave(keys(), {"commander", Role::Commander, {}, 10}).find("exists already"), std::string::npos);
  for (const char *name : {"", "../escape", "a/b", ".hidden", "with space", "semi;colon"}) {
    EXPECT_NE(enrollEnclave(keys(), {name, Role::Observer, {}, 10}).find("not an enclave name"), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(fs::path(keys()).parent_path() / "escape"));
  // The name x is acceptable, so the refusal must come from the folder, which has no CA
  // certificate to offer.
  const std::string notKeystore = enrollEnclave((*root_ / "nowhere").string(), {"x", Role::Observer, {}, 10});
  EXPECT_NE(notKeystore.find("identity_ca.cert.pem: missing"), std::string::npos) << notKeystore;
}

TEST_F(KeystoreTest, AGoodEnclavePassesForItsDomainOnly) {
  for (const char *name : {"bridge", "commander", "observer"}) {
    EXPECT_EQ(checkEnclave(enclave(name).string(), 0), "") << name;
  }
  // The very enclave that passed for domain 0 is refused for domain 7, so the domain asked for is
  // the only difference.
  EXPECT_EQ(checkEnclave(enclave("commander").string(), 7),
            (enclave("commander") / "governance.p7s").string() + ": governs DDS domain 0, not 7");
}

// Each spoilt enclave is refused with one line naming the file and why.
TEST_F(KeystoreTest, AFaultyEnclaveIsRefusedNamingTheFileAndTheReason) {
  // An empty file means that the folder itself is at fault, and the message must then start with
  // the folder's path.
  struct Case {
    const char *what;
    std::function<void(const fs::path &)> spoil;
    const char *file;
    const char *reason;
  };
  // Each case breaks one thing and leaves the rest sound, so that a single check can answer for
  // it. The permissions taken from the observer, for instance, carry a valid signature from the
  // same keystore, and only the subject they grant is wrong.
  const Case cases[] = {
      {"no folder", [](const fs::path &dir) { fs::remove_all(dir); }, "", "no such enclave folder"},
      {"no key", [](const fs::path &dir) { fs::remove(dir / "key.pem"); }, "key.pem", "missing"},
      {"no permissions", [](const fs::path &dir) { fs::remove(dir / "permissions.p7s"); }, "permissions.p7s", "missing"},
      {"no governance", [](const fs::path &dir) { fs::remove(dir / "governance.p7s"); }, "governance.p7s", "missing"},
      {"garbage certificate", [](const fs::path &dir) { spit(dir / "cert.pem", "not a certificate\n"); }, "cert.pem",
       "not a PEM certificate"},
      {"tampered permissions",
       [](const fs::path &dir) {
         std::string text = slurp(dir / "permissions.p7s");
         // The signed document can be read as plain text inside the p7s file, which is why the
         // topic can be found and changed there.
         const size_t at = text.find("rt/morvik/estop");
         // Both texts are 15 characters long, so the layout of the file stays intact and only the
         // signed content differs. If the topic were not found, replace would throw and the test
         // would fail.
         text.replace(at, 15, "rt/robot_*/comm");
         spit(dir / "permissions.p7s", text);
       },
       "permissions.p7s", "signature not valid"},
      {"permissions of another keystore",
       [](const fs::path &dir) { fs::copy_file(enclave("commander", other()) / "permissions.p7s", dir / "permissions.p7s",
                                               fs::copy_options::overwrite_existing); },
       "permissions.p7s", "signature not valid"},
      {"identity of another keystore",
       [](const fs::path &dir) {
         // Certificate and key are swapped together so that they still belong to each other;
         // otherwise the mismatch between them could be reported instead of the foreign issuer.
         for (const char *f : {"cert.pem", "key.pem"}) {
           fs::copy_file(enclave("commander", other()) / f, dir / f, fs::copy_options::overwrite_existing);
         }
       },
       "cert.pem", "not issued by identity_ca.cert.pem"},
      {"another enclave's key",
       [](const fs::path &dir) { fs::copy_file(enclave("observer") / "key.pem", dir / "key.pem",
                                               fs::copy_options::overwrite_existing); },
       "key.pem", "does not belong to cert.pem"},
      {"another enclave's permissions",
       [](const fs::path &dir) { fs::copy_file(enclave("observer") / "permissions.p7s", dir / "permissions.p7s",
                                               fs::copy_options::overwrite_existing); },
       "permissions.p7s", "grants 'CN=observer', but cert.pem is /CN=commander"},
  };
  for (const Case &c : cases) {
    const fs::path dir = copyOf("commander");
    c.spoil(dir);
    const std::string said = checkEnclave(dir.string(), 0);
    const std::string file = *c.file != '\0' ? (dir / c.file).string() : dir.string();
    // Searching backwards from position 0 can only match at the very start, so the message has to
    // begin with the path.
    EXPECT_EQ(said.rfind(file + ": ", 0), 0u) << c.what << ": " << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << c.what;
  }
}

TEST_F(KeystoreTest, APartyWithAFaultyEnclaveGetsNoParticipant) {
  const fs::path dir = copyOf("commander");
  fs::remove(dir / "governance.p7s");
  // The refusal shows as entity 0 with the reason in error, and the enclave check's message
  // follows the prefix "security: ".
  const Participant refused = createParticipant(0, dir.string());
  EXPECT_EQ(refused.entity, 0);
  EXPECT_EQ(refused.error.rfind("security: " + (dir / "governance.p7s").string() + ": missing", 0), 0u) << refused.error;
}

// Gives the text from the first opening tag up to its closing tag, or an empty string if the tag
// is absent, so a role without such a section counts as not having the topic.
std::string section(const std::string &xml, const std::string &tag) {
  const size_t start = xml.find("<" + tag + ">"), end = xml.find("</" + tag + ">");
  return start == std::string::npos ? "" : xml.substr(start, end - start);
}

TEST(AccessDocuments, EachRoleMayDoWhatItIsFor) {
  struct Row {
    Role role;
    // With no robots listed, the grant uses the wildcard robot_*. With 3000 and 3005 listed, it
    // names robot_3005 itself and the wildcard must be gone, or the list would limit nothing.
    std::vector<int32_t> robots;
    const char *topic;
    bool publish, subscribe;
  };
  const Row rows[] = {
      {Role::Bridge, {}, "rt/robot_*/state", true, false},
      {Role::Bridge, {}, "rt/robot_*/odom", true, false},
      {Role::Bridge, {}, "rt/robot_*/cmd_vel", false, true},
      {Role::Bridge, {}, "rt/robot_*/command", false, true},
      {Role::Bridge, {}, "rt/morvik/base_station", true, false},
      {Role::Bridge, {}, "rt/morvik/estop", true, true},
      {Role::Commander, {}, "rt/robot_*/state", false, true},
      {Role::Commander, {}, "rt/robot_*/cmd_vel", true, false},
      {Role::Commander, {}, "rt/morvik/estop", true, true},
      {Role::Commander, {3000, 3005}, "rt/robot_3005/command", true, false},
      {Role::Commander, {3000, 3005}, "rt/robot_*/cmd_vel", false, false},
      {Role::Observer, {}, "rt/robot_*/state", false, true},
      {Role::Observer, {}, "rt/robot_*/odom", false, true},
      {Role::Observer, {}, "rt/morvik/base_station", false, true},
      {Role::Observer, {}, "rt/morvik/estop", false, true},
      {Role::Observer, {}, "rt/robot_*/cmd_vel", false, false},
  };
  for (const Row &row : rows) {
    // The 4 is the DDS domain, read back from the document at the end of the loop.
    Grant grant{"pc", row.role, row.robots, 4, 0, 86400};
    const std::string xml = permissionsXml(grant);
    const std::string topic = std::string("<topic>") + row.topic + "</topic>";
    // Checked in both directions: a topic the role may not publish has to be absent, not merely
    // unmentioned by the test.
    EXPECT_EQ(section(xml, "publish").find(topic) != std::string::npos, row.publish) << roleName(row.role) << " " << row.topic;
    EXPECT_EQ(section(xml, "subscribe").find(topic) != std::string::npos, row.subscribe) << roleName(row.role) << " " << row.topic;
    // Leaving a topic out forbids it only because the default is to deny.
    EXPECT_NE(xml.find("<default>DENY</default>"), std::string::npos);
    EXPECT_TRUE(covers(domainsIn(xml), 4));
  }
  const std::string governance = governanceXml(9);
  for (const char *rule : {"<allow_unauthenticated_participants>false", "<enable_join_access_control>true",
                           "<discovery_protection_kind>ENCRYPT", "<data_protection_kind>ENCRYPT",
                           "<metadata_protection_kind>ENCRYPT"}) {
    EXPECT_NE(governance.find(rule), std::string::npos) << rule;
  }
  // The governance was written for domain 9 alone, so even the default domain 0 must fall outside
  // it.
  EXPECT_FALSE(covers(domainsIn(governance), 0));
  EXPECT_TRUE(covers(domainsIn(governance), 9));
}

TEST(AccessDocuments, DomainsAndTimesAreReadBack) {
  const auto ranges = domainsIn("<domains><id>3</id><id_range><min>10</min><max>20</max></id_range>"
                                "<id>x</id></domains>");
  // The single id 3 and the range 10 to 20 make two entries; the id that is not a number is
  // dropped without spoiling the others.
  ASSERT_EQ(ranges.size(), 2u);
  for (uint32_t d : {3u, 10u, 20u}) {
    EXPECT_TRUE(covers(ranges, d)) << d;
  }
  // 9 and 21 lie just outside the range, while 10 and 20 above belong to it, so both ends are
  // inclusive.
  for (uint32_t d : {0u, 4u, 9u, 21u}) {
    EXPECT_FALSE(covers(ranges, d)) << d;
  }
  EXPECT_TRUE(domainsIn("<dds></dds>").empty());
  // Times are written in UTC whatever the machine's zone: 1798891200 seconds are 20820 days and 12
  // hours after the start of 1970.
  const std::time_t when = 1798891200; // 2027-01-02T12:00:00
  EXPECT_EQ(isoTime(when), "2027-01-02T12:00:00");
  EXPECT_EQ(parseIsoTime(isoTime(when)), when);
  EXPECT_EQ(parseIsoTime("yesterday"), -1);
}

TEST(PartialSecurity, ASecuritySectionNeedsAllThreeParts) {
  const std::string all = "<Security><Authentication/><AccessControl/><Cryptographic/></Security>";
  // No security section at all is as acceptable as a complete one; only a section with some of its
  // parts missing draws a message.
  EXPECT_EQ(partialSecurity("<CycloneDDS><Domain/></CycloneDDS>"), "");
  EXPECT_EQ(partialSecurity("<CycloneDDS><Domain>" + all + "</Domain></CycloneDDS>"), "");
  const std::string noCrypto = partialSecurity("<Domain><Security><Authentication/><AccessControl/></Security></Domain>");
  EXPECT_NE(noCrypto.find("lacks Cryptographic"), std::string::npos) << noCrypto;
  const std::string onlyAuth = partialSecurity("<Domain><Security><Authentication/></Security></Domain>");
  EXPECT_NE(onlyAuth.find("lacks AccessControl and Cryptographic"), std::string::npos) << onlyAuth;
  // From a file, as CYCLONEDDS_URI usually names it.
  char pattern[] = "/tmp/morvik-partial-XXXXXX";
  // mkstemp creates the file and opens it, but only the name is wanted here, so the descriptor is
  // closed before spit writes by path.
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  spit(pattern, "<CycloneDDS><Domain><Security><Authentication/><Cryptographic/></Security></Domain></CycloneDDS>");
  EXPECT_NE(partialSecurity(std::string("file://") + pattern).find("lacks AccessControl"), std::string::npos);
  fs::remove(pattern);
}

TEST(PartialSecurity, AProgramWhoseConfigurationHasPartOfItGetsNoParticipant) {
  setenv("CYCLONEDDS_URI",
         "<CycloneDDS><Domain id=\"any\"><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces>"
         "</General><Security><Authentication><IdentityCA>file:/x</IdentityCA></Authentication></Security>"
         "</Domain></CycloneDDS>",
         1);
  // No enclave is named, so the environment is the only source of security settings in this call.
  const Participant refused = createParticipant(204);
  // Cleared before the expectations, so the broken configuration cannot reach later tests in the
  // same process, whatever the outcome.
  unsetenv("CYCLONEDDS_URI");
  EXPECT_EQ(refused.entity, 0);
  EXPECT_NE(refused.error.find("lacks AccessControl and Cryptographic"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("(CYCLONEDDS_URI)"), std::string::npos) << refused.error;
}

TEST(EmergencyStopRule, TheHighestGenerationHoldsAndAnEngageWinsATie) {
  struct Row {
    EstopWord candidate, current;
    bool outranks;
  };
  // Rows four and five hold the same pair in both orders, and exactly one of them outranks the
  // other. Programs that hear the two words in different orders therefore settle on the same one.
  const Row rows[] = {
      {{true, 5, "a"}, {false, 0, ""}, true},   // the first word
      {{false, 6, "b"}, {true, 5, "a"}, true},  // a later release clears an engage, whoever said it
      {{true, 4, "c"}, {false, 6, "b"}, false}, // an engage said before that release stays cleared
      {{true, 6, "c"}, {false, 6, "b"}, true},  // at the same generation the engage wins
      {{false, 6, "b"}, {true, 6, "c"}, false},
      {{true, 6, "a"}, {true, 6, "c"}, false},  // the same word again changes nothing
  };
  for (const Row &row : rows) {
    EXPECT_EQ(outranks(row.candidate, row.current), row.outranks)
        << row.candidate.engaged << row.candidate.generation << " over " << row.current.engaged << row.current.generation;
  }
  // The result is the larger of the generation heard plus one and the clock: 101 against 50 gives
  // 101, and 101 against 500 gives 500.
  EXPECT_EQ(nextGeneration(100, 50), 101u);  // a clock behind still counts up
  EXPECT_EQ(nextGeneration(100, 500), 500u); // a writer that heard nothing still outranks older words
}

} // namespace
