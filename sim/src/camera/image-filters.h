// What a real camera does to an image: blur, dim light, sensor noise. On a float image, row-major.
#pragma once

#include <cstdint>
#include <vector>

namespace morvik::sim::camera {

// A separable Gaussian blur of standard deviation sigma pixels (edges repeat the border pixel).
void gaussianBlur(std::vector<float> &image, int width, int height, double sigma);

// Scale by brightness, add Gaussian noise of sigma grey levels drawn from seed, round and clamp
// into the caller's rows.
void toGreyBytes(const std::vector<float> &image, int width, int height, double brightness, double noiseSigma,
                 uint32_t seed, uint8_t *pixels, int stride);

} // namespace morvik::sim::camera
