#pragma once
// Names that come from a disc become one safe leaf name of the output folder.
#include <map>
#include <set>
#include <string>
#include <string_view>

// Longest leaf we make: room is left for the "~N" a second file of the same name gets.
constexpr size_t kMaxLeafBytes = 240;

// '/', '\\', control characters and NUL become '_'; "", "." and ".." become "_", "_." and
// "_.."; an overlong name is cut at a character boundary, keeping a short extension.
std::string SafeLeafName(std::string_view name);

// The leaves of one folder. Each name from a disc becomes a safe leaf that none of the
// others has ("~N" numbered on a clash); the numbers of a name go on where they stopped,
// so that naming stays linear in the entries however many share a name.
class TLeafNames {
 public:
  // A leaf that is taken already.
  void Add(const std::string& leaf) { Used.insert(leaf); }
  std::string Take(std::string_view name);

 private:
  std::set<std::string> Used;
  std::map<std::string, unsigned> Next;  // a safe name -> its number to try next
};
