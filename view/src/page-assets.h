// The page's files, built into the library from view/page/ so the page needs nothing from outside.
#pragma once

#include <cstddef>

namespace morvik::view {

struct PageAsset {
  const char *path; // URL path, "/" for the page itself
  const char *contentType;
  const unsigned char *data;
  std::size_t size;
};

extern const PageAsset kPageAssets[];
extern const std::size_t kPageAssetCount;

} // namespace morvik::view
