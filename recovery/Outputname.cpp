/*
 * Turns names read from a disc into leaf names the output folder can hold. SafeLeafName replaces
 * bad bytes and shortens a name; TLeafNames::Take runs it, then numbers any leaf its folder
 * already uses.
 */
#include "recovery/Outputname.h"

#include "platform/OutputFile.h"

namespace {

constexpr size_t kMaxKeptExtension = 16;

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `bytes` bytes of s, not splitting a UTF-8 character.
std::string CutAtCharacter(const std::string& s, size_t bytes) {
  if (s.size() <= bytes) return s;
  while (bytes > 0 && IsUtf8Continuation(s[bytes])) --bytes;
  return s.substr(0, bytes);
}

}  // namespace

std::string SafeLeafName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F || c == '/' || c == '\\') ? '_' : c;
  }
  if (out.empty() || out == "." || out == "..") return "_" + out;
  if (out.size() <= kMaxLeafBytes) return out;
  const size_t dot = out.rfind('.');
  const size_t extensionBytes = dot == std::string::npos ? 0 : out.size() - dot;
  // A 300-byte name ending ".iso" keeps its extension: the stem is cut to 236 bytes, 240 in all. A
  // name with no dot, or with an extension over 16 bytes, is cut as a whole.
  if (extensionBytes == 0 || extensionBytes > kMaxKeptExtension) return CutAtCharacter(out, kMaxLeafBytes);
  return CutAtCharacter(out.substr(0, dot), kMaxLeafBytes - extensionBytes) + out.substr(dot);
}

std::string TLeafNames::Take(std::string_view name) {
  std::string leaf = SafeLeafName(name);
  if (Used.insert(leaf).second) return leaf;
  // n stays at the number last returned, so the next clash of this leaf resumes from there.
  unsigned& n = Next.try_emplace(leaf, platform::TNumbering{}.First).first->second;
  for (;; ++n) {
    std::string numbered = platform::NumberedName(leaf, n);
    if (Used.insert(numbered).second) return numbered;
  }
}
