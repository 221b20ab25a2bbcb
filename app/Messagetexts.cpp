#include "app/Messagetexts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "app/Texts.h"

static_assert(std::size(txt::kFailureTexts) == fcCount, "a text for every failure code");

namespace {

std::string WithCount(const char* format, uint64_t count) {
  char text[256];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(count));
  return text;
}

}  // namespace

const char* FailureText(TFailureCode code) { return code < fcCount ? txt::kFailureTexts[code] : ""; }

namespace {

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

// The kind's count, its first `shown` names and how many more.
std::string NamesText(const TNamed& kind, size_t shown) {
  std::string text = WithCount(kind.Format, kind.Names.size());
  const size_t n = std::min(kind.Names.size(), shown);
  for (size_t i = 0; i < n; ++i) text += "\n  " + kind.Names[i];
  if (kind.Names.size() > n) text += "\n  " + WithCount(txt::kMsgMoreFilesN, kind.Names.size() - n);
  return text;
}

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
  if (failed.size() == 1)
    return (failed[0].Folder ? txt::kMsgFolderFailed : txt::kMsgCopyFailed) + failed[0].Path + reason(failed[0]);
  std::string text = WithCount(txt::kMsgCopiesFailedN, failed.size());
  const size_t n = std::min(failed.size(), shown);
  for (size_t i = 0; i < n; ++i) {
    std::string why = reason(failed[i]);
    if (!why.empty()) why.insert(1, "    ");
    text += "\n  " + failed[i].Path + why;
  }
  if (failed.size() > n) text += "\n  " + WithCount(txt::kMsgMoreFilesN, failed.size() - n);
  return text;
}
