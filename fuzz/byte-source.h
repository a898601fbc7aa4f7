// The fuzz input read front to back. Past its end every read gives 0, so any input is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvik::fuzz {

class ByteSource {
public:
  ByteSource(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t word() {
    uint32_t w = 0;
    for (int n = 0; n < 4; ++n) {
      w = (w << 8) | byte();
    }
    return w;
  }
  // Copies up to `count` bytes into `out`, zeros past the end of the input.
  void bytes(uint8_t *out, size_t count) {
    const size_t have = pos_ < size_ ? size_ - pos_ : 0;
    const size_t take = count < have ? count : have;
    if (take > 0) {
      std::memcpy(out, data_ + pos_, take);
    }
    std::memset(out + take, 0, count - take);
    pos_ += take;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

} // namespace morvik::fuzz
