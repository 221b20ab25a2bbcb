/*
 * Merges two listings of one disc's directory tree by pairing their directories and copying into
 * the first what it lacks. Directories pair first by the files they share, keyed by first sector
 * and size, then by the common start of their folded names. FillFromTwin walks only into
 * directories that lost sectors and adds the twin's unlisted entries there. AddUnheld grafts every
 * twin file whose key the first tree lists nowhere. Each added entry gets a leaf name its folder
 * does not yet use, and the path of each added file is appended to `taken`.
 */
#include "recovery/Twintree.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recovery/Outputname.h"

namespace {

using TFileKey = std::pair<int64_t, uint32_t>;  // a file's first sector and size
constexpr int kUnpaired = -1;

bool IsDirectory(const TExtractedFile& node) { return node.DirRecord.IsDirectory() != 0; }

// Collects the key of every file below node, at any depth; directories give no key of their own.
void AddFileKeys(const TExtractedFile& node, std::vector<TFileKey>& keys) {
  for (const TExtractedFile& child : node.Children) {
    if (IsDirectory(child))
      AddFileKeys(child, keys);
    else
      keys.emplace_back(child.Start, child.Size);
  }
}

// How alike two names of the two trees are: the length of their common start once both
// are folded to the upper-case letters and digits an 8-bit name keeps.
size_t Likeness(const std::string& a, const std::string& b) {
  // Non-ASCII bytes and punctuation all fold to '_', so "readme.txt" and "README_T" become
  // "README_TXT" and "README_T" and share a start of 8.
  const auto fold = [](const std::string& s) {
    std::string out;
    for (const unsigned char c : s) out += c < 0x80 && std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
    return out;
  };
  const std::string x = fold(a), y = fold(b);
  const size_t n = std::min(x.size(), y.size());
  return static_cast<size_t>(std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin()).first -
                             x.begin());
}

// The paths of the files at and below `node`, which lies at `path`.
void NoteFiles(const TExtractedFile& node, const std::string& path, std::vector<std::string>& taken) {
  if (!IsDirectory(node)) return taken.push_back(path);
  for (const TExtractedFile& child : node.Children) NoteFiles(child, path + "/" + child.Name, taken);
}

// For each child of `mine`, the index of its twin among the children of `twin`; those
// that neither files nor names pair up pair in order when `byOrder`.
std::vector<int> PairDirectories(const TExtractedFile& mine, const TExtractedFile& twin, bool byOrder = true) {
  std::vector<int> pairs(mine.Children.size(), kUnpaired);
  std::vector<bool> taken(twin.Children.size(), false);
  std::map<TFileKey, size_t> holder;  // file -> the twin's subdirectory holding it
  for (size_t j = 0; j < twin.Children.size(); ++j) {
    if (!IsDirectory(twin.Children[j])) continue;
    std::vector<TFileKey> keys;
    AddFileKeys(twin.Children[j], keys);
    // emplace keeps the first holder, so a file listed in two of the twin's subdirectories votes
    // only for the lower index.
    for (const TFileKey& key : keys) holder.emplace(key, j);
  }
  // By the files they share.
  for (size_t k = 0; k < mine.Children.size(); ++k) {
    if (!IsDirectory(mine.Children[k])) continue;
    std::vector<TFileKey> keys;
    AddFileKeys(mine.Children[k], keys);
    std::map<size_t, size_t> votes;
    for (const TFileKey& key : keys)
      if (const auto it = holder.find(key); it != holder.end() && !taken[it->second]) ++votes[it->second];
    // Votes for directories an earlier child already took were never counted. Ties go to the lower
    // twin index: for example, three shared files with twin 2 and three with twin 5 pair with 2.
    const auto best = std::max_element(votes.begin(), votes.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best == votes.end()) continue;
    pairs[k] = static_cast<int>(best->first);
    taken[best->first] = true;
  }
  // The rest by name, then in order; those that lost sectors first.
  for (const bool lacking : {true, false}) {
    for (size_t k = 0; k < mine.Children.size(); ++k) {
      const TExtractedFile& m = mine.Children[k];
      if (!IsDirectory(m) || pairs[k] != kUnpaired || LacksEntries(m) != lacking) continue;
      int best = kUnpaired;
      size_t bestLikeness = 0;
      for (size_t j = 0; j < twin.Children.size(); ++j) {
        if (taken[j] || !IsDirectory(twin.Children[j])) continue;
        const size_t likeness = Likeness(m.Name, twin.Children[j].Name);
        // A later candidate wins only on a strictly greater likeness, so equals go to the first
        // untaken one. With byOrder, a likeness of 0 still pairs; without it, a name that shares
        // nothing stays unpaired.
        if ((best == kUnpaired && (byOrder || likeness > 0)) || likeness > bestLikeness)
          best = static_cast<int>(j), bestLikeness = likeness;
      }
      if (best == kUnpaired) continue;
      pairs[k] = best;
      taken[static_cast<size_t>(best)] = true;
    }
  }
  return pairs;
}

// The twin's files that `mine` does not list and its directories without a pair in `mine`.
void AddMissing(TExtractedFile& mine, const TExtractedFile& twin, const std::vector<int>& pairs,
                const std::string& path, std::vector<std::string>& taken) {
  // A multiset, so two listed files of one key each cancel one of the twin's, and a third such
  // file there is still added.
  std::multiset<TFileKey> listed;
  TLeafNames used;
  for (const TExtractedFile& child : mine.Children) {
    used.Add(child.Name);
    if (!IsDirectory(child)) listed.emplace(child.Start, child.Size);
  }
  std::set<size_t> paired;
  for (const int j : pairs)
    if (j != kUnpaired) paired.insert(static_cast<size_t>(j));
  for (size_t j = 0; j < twin.Children.size(); ++j) {
    const TExtractedFile& t = twin.Children[j];
    if (IsDirectory(t) && paired.count(j)) continue;
    if (!IsDirectory(t)) {
      const auto it = listed.find({t.Start, t.Size});
      if (it != listed.end()) {
        listed.erase(it);
        continue;
      }
    }
    // A directory is copied with its whole subtree, under a name no other child of mine has,
    // counting those added here.
    TExtractedFile copy = t;
    copy.Name = used.Take(t.Name);
    NoteFiles(copy, path + "/" + copy.Name, taken);
    mine.Children.push_back(std::move(copy));
  }
  // When the twin's directory lost no sectors, all its entries now stand in mine, so mine counts
  // as complete.
  if (twin.UnreadSectors == 0) mine.UnreadSectors = 0;
}

using TFileKeys = std::set<TFileKey>;

// A file of size 0 is never unheld, so empty files are never grafted.
bool Unheld(const TExtractedFile& file, const TFileKeys& held) {
  return file.Size != 0 && !held.count({file.Start, file.Size});
}

bool HoldsUnheld(const TExtractedFile& directory, const TFileKeys& held) {
  return std::any_of(directory.Children.begin(), directory.Children.end(), [&](const TExtractedFile& c) {
    return IsDirectory(c) ? HoldsUnheld(c, held) : Unheld(c, held);
  });
}

// The directory with only its unheld files and the directories that hold such.
TExtractedFile UnheldPart(const TExtractedFile& directory, const TFileKeys& held) {
  TExtractedFile part = directory;
  part.Children.clear();
  for (const TExtractedFile& c : directory.Children) {
    if (IsDirectory(c) && HoldsUnheld(c, held)) part.Children.push_back(UnheldPart(c, held));
    if (!IsDirectory(c) && Unheld(c, held)) part.Children.push_back(c);
  }
  return part;
}

void Graft(TExtractedFile& mine, const TExtractedFile& twin, const std::string& path, const TFileKeys& held,
           std::vector<std::string>& taken) {
  // Without byOrder, only shared files or a name likeness above 0 pair directories, so an
  // unmatched twin directory arrives as a new folder.
  const std::vector<int> pairs = PairDirectories(mine, twin, /*byOrder=*/false);
  std::map<size_t, size_t> mineOf;  // a twin's directory -> its pair in `mine`
  for (size_t k = 0; k < pairs.size(); ++k)
    if (pairs[k] != kUnpaired) mineOf[static_cast<size_t>(pairs[k])] = k;
  TLeafNames used;
  for (const TExtractedFile& child : mine.Children) used.Add(child.Name);
  for (size_t j = 0; j < twin.Children.size(); ++j) {
    const TExtractedFile& t = twin.Children[j];
    // Skips files mine holds already and directories with none unheld below them.
    if (IsDirectory(t) ? !HoldsUnheld(t, held) : !Unheld(t, held)) continue;
    if (const auto pair = mineOf.find(j); pair != mineOf.end()) {
      TExtractedFile& m = mine.Children[pair->second];
      Graft(m, t, path + "/" + m.Name, held, taken);
      continue;
    }
    TExtractedFile copy = IsDirectory(t) ? UnheldPart(t, held) : t;
    copy.Name = used.Take(t.Name);
    NoteFiles(copy, path + "/" + copy.Name, taken);
    mine.Children.push_back(std::move(copy));
  }
}

}  // namespace

// True when the directory or any directory below it has unread sectors; the counts of its files
// play no part.
bool LacksEntries(const TExtractedFile& directory) {
  return directory.UnreadSectors != 0 ||
         std::any_of(directory.Children.begin(), directory.Children.end(),
                     [](const TExtractedFile& c) { return IsDirectory(c) && LacksEntries(c); });
}

// Sums UnreadSectors over the directory and each subdirectory, files excluded: 2 here and 3 in a
// child give 5.
uint64_t LackingSectors(const TExtractedFile& directory) {
  uint64_t sectors = directory.UnreadSectors;
  for (const TExtractedFile& child : directory.Children)
    if (IsDirectory(child)) sectors += LackingSectors(child);
  return sectors;
}

void FillFromTwin(TExtractedFile& mine, const TExtractedFile& twin, const std::string& path,
                  std::vector<std::string>& taken) {
  const std::vector<int> pairs = PairDirectories(mine, twin);
  // The recursion runs before AddMissing appends, so the pair indexes still match mine's children,
  // and the appended copies, taken whole from the twin, are not walked.
  for (size_t k = 0; k < pairs.size(); ++k)
    if (pairs[k] != kUnpaired && LacksEntries(mine.Children[k]))
      FillFromTwin(mine.Children[k], twin.Children[static_cast<size_t>(pairs[k])], path + "/" + mine.Children[k].Name,
                   taken);
  // Only a directory that itself lost sectors takes the twin's missing entries; one whose loss
  // lies deeper only passes the walk down.
  if (mine.UnreadSectors != 0) AddMissing(mine, twin, pairs, path, taken);
}

void AddUnheld(TExtractedFile& mine, const TExtractedFile& twin, std::vector<std::string>& taken) {
  std::vector<TFileKey> keys;
  AddFileKeys(mine, keys);
  // Held keys cover every file anywhere in mine, so a twin file counts as present wherever mine
  // lists it; the empty path makes the noted paths begin with "/".
  Graft(mine, twin, "", TFileKeys(keys.begin(), keys.end()), taken);
}
