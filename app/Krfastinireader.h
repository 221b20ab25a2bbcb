#pragma once
// Reads the program's ini text files. The whole file is held as lines; selecting a
// section moves its lines out, and reading a key consumes its line, so the n-th read of
// a key returns its n-th line. Loading and reading take time in proportion to the lines
// (the header lines are sorted once), whatever their number.
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TKrFastIniReader {
 public:
  // A larger file is not one of ours; refusing it keeps a mistaken choice from
  // filling the memory.
  static constexpr uintmax_t kMaxFileBytes = 16 * 1024 * 1024;

  // A missing file reads as empty. A file that cannot be read, or is too large, throws
  // std::runtime_error.
  explicit TKrFastIniReader(std::string fileName);

  // The next section of that exact header line, from the start or from the end.
  bool SelectSection(std::string_view name, bool fromEnd = false);
  // The rest of the first line of the section starting with key + "=", untrimmed.
  std::string ReadString(std::string_view key, std::string_view defaultValue);
  // Signed decimal; anything that does not convert whole gives the default.
  int64_t ReadInteger(std::string_view key, int64_t defaultValue);
  bool ReadBool(std::string_view key, bool defaultValue);

 private:
  // A line of the file. A section's header, once taken, keeps where the lines it took end,
  // so that a later section steps over them at once.
  struct TLine {
    std::string_view Text;
    size_t TakenTo = 0;  // 0: not taken
  };
  // A line of the selected section after its first "=", linked to the next line of its key.
  struct TKeyLine {
    std::string_view Value;
    size_t Next = kNoLine;
    bool Read = false;
  };
  // The lines of one key, first (not read) and last.
  struct TKeyChain {
    size_t First = kNoLine;
    size_t Last = kNoLine;
  };
  static constexpr size_t kNoLine = SIZE_MAX;
  using THeader = std::pair<std::string_view, size_t>;  // a header-like line and its place

  // Moves the lines after the header at `header` into Section, up to the next line that
  // ends a section.
  void TakeSection(size_t header);
  void AddKeyLine(std::string_view key, std::string_view value);

  std::string FileName;
  std::string Text;  // the whole file: the lines point into it
  // Empty lines are left out: they neither belong to a section nor end one.
  std::vector<TLine> Lines;
  std::vector<THeader> Headers;  // by text, then by place
  std::vector<TKeyLine> Section;  // in file order
  std::unordered_map<std::string_view, TKeyChain> Keys;  // the part before the first "="
};
