#include "recovery/Filelist.h"

#include <algorithm>

// The node's copy, move and destruction are the member-wise ones: the children vector
// holds its subtree by value, so a copy is deep and self-assignment keeps the children.
static_assert(std::is_copy_constructible_v<TExtractedFile> && std::is_nothrow_move_constructible_v<TExtractedFile>);

std::vector<TExtent> ExtentsOf(const TExtractedFile& file) {
  return file.Extents.empty() ? std::vector<TExtent>{{file.Start, file.Size}} : file.Extents;
}

void SetExtents(TExtractedFile& file, const std::vector<TExtent>& extents) {
  if (extents.empty()) return;
  uint64_t size = 0;
  for (const TExtent& e : extents) size += e.Size;
  file.Start = extents.front().Start;
  file.Size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  file.Extents = extents.size() > 1 ? extents : std::vector<TExtent>{};
}
