// Every DDS listener of the bridge and its clients empties its reader the same way: take what is
// waiting in small batches, lent by the reader (no copies, and types with strings and sequences
// work alike), hand each batch over, give the loan back, until nothing is left.
#pragma once

#include <dds/dds.h>

namespace morvik::dds {

// One batch of samples taken from a reader; valid only inside the call that receives it.
template <typename Sample> class TakenBatch {
public:
  TakenBatch(void *const *samples, const dds_sample_info_t *infos, int count)
      : samples_(samples), infos_(infos), count_(count) {}

  // Calls each(sample, info) for every sample with data (not for the instance-state notices a
  // take also returns: disposed, no writers), in the order taken.
  template <typename Each> void forEachValid(Each &&each) const {
    for (int i = 0; i < count_; ++i) {
      if (infos_[i].valid_data) {
        each(*static_cast<const Sample *>(samples_[i]), infos_[i]);
      }
    }
  }

private:
  void *const *samples_;
  const dds_sample_info_t *infos_;
  int count_;
};

// Takes everything waiting in `reader` (whose samples are of type Sample) and calls
// onBatch(const TakenBatch<Sample> &) once per batch of up to 16; returns when the reader is empty
// or a take fails. For a listener: it runs on Cyclone's thread, which must not throw.
template <typename Sample, typename OnBatch> void takeAll(dds_entity_t reader, OnBatch &&onBatch) {
  constexpr int kBatch = 16;
  void *samples[kBatch];
  dds_sample_info_t infos[kBatch];
  for (;;) {
    for (void *&sample : samples) {
      sample = nullptr; // asks the reader to lend its own samples
    }
    const dds_return_t taken = dds_take(reader, samples, infos, kBatch, kBatch);
    if (taken <= 0) {
      return;
    }
    onBatch(TakenBatch<Sample>(samples, infos, static_cast<int>(taken)));
    dds_return_loan(reader, samples, taken);
  }
}

} // namespace morvik::dds
