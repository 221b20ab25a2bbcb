/*
 * Builds the message texts that report failure codes, damage found in a volume and failed copies,
 * from the formats in Texts. Long name lists are cut to a few names followed by a count of the
 * rest.
 */
#include "app/Messagetexts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "app/Texts.h"

// With a text for each code below fcCount, FailureText's index always stays inside the array.
static_assert(std::size(txt::kFailureTexts) == fcCount, "a text for every failure code");

namespace {

std::string WithCount(const char* format, uint64_t count) {
  char text[256];
  // The count is passed as unsigned long long, so each format's conversion must take that type;
  // longer texts are cut to 255 characters.
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(count));
  return text;
}

}  // namespace

const char* FailureText(TFailureCode code) { return code < fcCount ? txt::kFailureTexts[code] : ""; }

namespace {

// Holds a reference into a TDamage, so it must not outlive the damage it was made from.
struct TNamed {
  const char* Format;
  const std::vector<std::string>& Names;
};

std::vector<TNamed> NamedKinds(const TIsoExtracter::TDamage& d) {
  return {{txt::kMsgDamagedFilesN, d.Files},
          {txt::kMsgLostFoldersN, d.LostFolders},
          {txt::kMsgUnlistedFoldersN, d.Unlisted},
          {txt::kMsgOtherNamesN, d.OtherNames}};
}

// How many lines, the first `shown` of them and how many more.
std::string ListText(const char* format, const std::vector<std::string>& lines, size_t shown) {
  // Example: 7 names with shown 5 give the count line, 5 indented names and a line counting 2
  // more.
  std::string text = WithCount(format, lines.size());
  const size_t n = std::min(lines.size(), shown);
  for (size_t i = 0; i < n; ++i) text += "\n  " + lines[i];
  if (lines.size() > n) text += "\n  " + WithCount(txt::kMsgMoreFilesN, lines.size() - n);
  return text;
}

std::string NamesText(const TNamed& kind, size_t shown) { return ListText(kind.Format, kind.Names, shown); }

}  // namespace

std::string DamageText(const TIsoExtracter::TDamage& damage) {
  if (!damage.Any()) return {};
  std::string text = txt::kMsgDamage;
  if (damage.DirectorySectors != 0) text += "\n" + WithCount(txt::kMsgLostDirectorySectorsN, damage.DirectorySectors);
  for (const TNamed& kind : NamedKinds(damage))
    if (!kind.Names.empty()) text += "\n" + NamesText(kind, kDamagedNamesShown);
  return text;
}

std::string DamageDetails(const TIsoExtracter::TDamage& damage) {
  const std::vector<TNamed> kinds = NamedKinds(damage);
  // Empty unless some kind has more names than DamageText showed, so the details appear only when
  // the short text cut names.
  if (std::none_of(kinds.begin(), kinds.end(), [](const TNamed& k) { return k.Names.size() > kDamagedNamesShown; }))
    return {};
  std::string text;
  for (const TNamed& kind : kinds)
    if (!kind.Names.empty()) text += (text.empty() ? "" : "\n") + NamesText(kind, SIZE_MAX);
  return text;
}

std::string CopyFailureText(const std::vector<TFileCopyJob::TFailed>& failed, size_t shown) {
  const auto reason = [](const TFileCopyJob::TFailed& f) {
    const char* why = FailureText(f.Why);
    return *why != '\0' ? std::string("\n") + why : std::string();
  };
  // A single failure gets no count line, only its message, path and reason.
  if (failed.size() == 1)
    return (failed[0].Folder ? txt::kMsgFolderFailed : txt::kMsgCopyFailed) + failed[0].Path + reason(failed[0]);
  std::vector<std::string> lines;
  for (const TFileCopyJob::TFailed& f : failed) {
    std::string why = reason(f);
    // Indents the reason under its path: the insert goes after the leading newline.
    if (!why.empty()) why.insert(1, "    ");
    lines.push_back(f.Path + why);
  }
  return ListText(txt::kMsgCopiesFailedN, lines, shown);
}
