#pragma once
// Inside the sector reader: what lives only while a job runs, from Prepare to Release.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "reader/Sectorreader.h"

struct TSectorReader::TJob {
  // The read-ahead cache: slots 0..CacheCount-1 hold the sectors from CacheStart on, as
  // read for CacheRequest, with their DataTypes.
  int64_t CacheStart = 0;
  int64_t CacheCount = 0;
  std::unique_ptr<uint8_t[]> CacheData;
  std::unique_ptr<int32_t[]> CacheStatus;
  uint32_t CacheSlots = 0;
  uint8_t CacheRequest = 0;
  // The error-recovery byte the drive took from Prepare; 255 when it could not be read.
  uint8_t ErrorRecoveryByte = 255;
  // The drive's transport has told a residual: it tells each one (0: all sent).
  bool ResidualTold = false;
  // The drive sends a Form 2 sector's user data without its EDC field.
  bool Form2Short = false;
  // Beyond the disc end: the frame after one no read got anything from.
  int64_t SilentFrom = -1;
  enum class TAudioView : uint8_t { Unknown, Answered, Refused };
  TAudioView AudioView = TAudioView::Unknown;  // AudioReadsRefused, once asked
  bool Refused = false;                        // ReadRefused
  // LimitReadAhead: no batch from below it runs past it.
  int64_t ReadEnd = INT64_MAX;
  // The sector the drive read last: the last of a read, or the one it failed on.
  int64_t LastFrame = -1;
  // Sectors asked that failed and are owed their retry.
  std::set<int64_t> Owed;
  // Sectors that read on their retry, kept for the rest of the job: asked again, they come
  // from here and not from a drive that may fail them again.
  struct TKept {
    uint8_t Asked;
    uint8_t Reported;
    std::array<uint8_t, kRawSectorSize> Image;
  };
  std::map<int64_t, TKept> Kept;

  // Slots for `slots` sectors, zeroed; false when they cannot be had.
  bool EnsureCache(uint32_t slots);
  void FreeCache();
};
