#pragma once
// A disc's two directory trees (the primary one of 8-bit names and the Joliet one) list the
// same files at the same extents. Where directories of one tree lost sectors, their twins
// in the other tree list what they lack.
#include <cstdint>
#include <string>
#include <vector>

#include "recovery/Filelist.h"

// The directory or one below it lost sectors of its listing (UnreadSectors).
bool LacksEntries(const TExtractedFile& directory);
// The lost listing sectors of the directory and every one below it.
uint64_t LackingSectors(const TExtractedFile& directory);

// `mine` and `twin` are the same directory in the two trees, `mine` at `path` ("" the
// root). Each directory below `mine` that lost sectors gets the entries of its twin that
// it lacks, under the other tree's names, and no longer counts its lost sectors when the
// twin lost none. Directories pair up by the files they hold, those without readable
// files by name, then in order. The paths of the files that came in go into `taken`.
void FillFromTwin(TExtractedFile& mine, const TExtractedFile& twin, const std::string& path,
                  std::vector<std::string>& taken);

// The files of the twin tree whose extents no file of `mine`'s tree holds (such as those
// of a directory the other tree relocated, whose listing in `mine`'s tree was lost) come
// in at their place in the twin tree: below the directories of `mine` that pair with its
// own by their files or names, else below copies of the twin's. Empty files hold no
// extent and stay out. Their paths go into `taken`.
void AddUnheld(TExtractedFile& mine, const TExtractedFile& twin, std::vector<std::string>& taken);
