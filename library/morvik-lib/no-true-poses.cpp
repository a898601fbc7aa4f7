// The hardware packings: no ground truth, so recordings carry no true poses.
#include "true-poses.h"

namespace morvik {

size_t sampleTruePoses(recording::Pose * /*out*/, size_t /*capacity*/) {
  return 0;
}

} // namespace morvik
