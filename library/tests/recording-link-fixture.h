// Fixtures for tests that record on the simulator: every test leaves no recording running and its
// files removed.
#pragma once

#include <morvik-link.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link-fixture.h"
#include "morvik-lib/recorder.h"
#include "recording-fixture.h"

namespace morvik::testing {

// `Base` is LinkTest or ManualExchangeTest.
// The simulator's true poses stay out of these files, so that a test counts exactly the records of
// its exchanges; a test of the true poses switches them on.
template <class Base> class RecordingFilesTest : public Base {
protected:
  void SetUp() override {
    Base::SetUp();
    recorder::recordTruePoses(false);
  }
  void TearDown() override {
    stopRecording();
    recorder::holdWriter(false);
    recorder::recordTruePoses(true);
    for (const auto &p : paths_) {
      std::remove(p.c_str());
    }
    Base::TearDown();
  }
  // A temporary file name, removed after the test.
  std::string path(const std::string &name) {
    paths_.push_back(tempRecordingPath(name));
    return paths_.back();
  }

private:
  std::vector<std::string> paths_;
};

using RecordingTest = RecordingFilesTest<LinkTest>;
using ManualRecordingTest = RecordingFilesTest<ManualExchangeTest>;

} // namespace morvik::testing
