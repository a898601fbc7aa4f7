/*
 * Softens a float grey image in place, then turns it into the bytes the caller receives. The two
 * steps share no state but the image, whose pixel (x, y) is at y * width + x. Values stay
 * unrounded floats until the last step, so blur, brightness and noise add no rounding to bytes
 * between them.
 */
#include "image-filters.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace morvik::sim::camera {

void gaussianBlur(std::vector<float> &image, int width, int height, double sigma) {
  // Zero means no blur, and would divide by zero in the kernel below.
  if (sigma <= 0.0) {
    return;
  }
  // Three sigmas to each side: sigma 1.5 gives radius 5 and 11 weights.
  const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
  float sum = 0.0F;
  for (int i = -radius; i <= radius; ++i) {
    kernel[static_cast<size_t>(i + radius)] = static_cast<float>(std::exp(-(i * i) / (2.0 * sigma * sigma)));
    sum += kernel[static_cast<size_t>(i + radius)];
  }
  // Weights summing to 1 keep an even area at its own grey level.
  for (float &k : kernel) {
    k /= sum;
  }
  // The row pass needs its own buffer: written in place, blurred pixels would feed into their
  // neighbours.
  std::vector<float> pass(image.size());
  const auto at = [](int v, int limit) { return std::clamp(v, 0, limit - 1); };
  for (int y = 0; y < height; ++y) {
    const float *row = &image[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int x = 0; x < width; ++x) {
      float acc = 0.0F;
      for (int i = -radius; i <= radius; ++i) {
        acc += kernel[static_cast<size_t>(i + radius)] * row[at(x + i, width)];
      }
      pass[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = acc;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float acc = 0.0F;
      for (int i = -radius; i <= radius; ++i) {
        acc += kernel[static_cast<size_t>(i + radius)] *
               pass[static_cast<size_t>(at(y + i, height)) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      }
      image[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = acc;
    }
  }
}

void toGreyBytes(const std::vector<float> &image, int width, int height, double brightness, double noiseSigma,
                 uint32_t seed, uint8_t *pixels, int stride) {
  // Seeded afresh on each call, so equal input and seed repeat the same noise.
  std::mt19937 generator(seed);
  std::normal_distribution<float> noise(0.0F, static_cast<float>(std::max(noiseSigma, 0.0)));
  const bool noisy = noiseSigma > 0.0;
  for (int y = 0; y < height; ++y) {
    uint8_t *out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      float v = image[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] *
                static_cast<float>(brightness);
      if (noisy) {
        v += noise(generator);
      }
      // Clamped before the cast, as 256 would otherwise wrap to 0.
      out[x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

} // namespace morvik::sim::camera
