/*
 * Helpers used around the sector reads: reading the lead-out, waking the drive, writing and
 * reading the error-recovery page, counting the good sectors before a medium error, and probing
 * read speeds. TDriveUtility holds the drive and setting given by Assign, which must run first,
 * and sends its commands through TransportFor(Setting). A spin-up or page write that meets a UNIT
 * ATTENTION sets MediumChanged, which stays set until TakeMediumChange reads and clears it.
 */
#include "drive/Driveutility.h"

#include <algorithm>
#include <cstring>

#include "drive/Cdbbuild.h"
#include "drive/Transport.h"
#include "platform/Clock.h"
#include "sector/Bytes.h"
#include "sector/Datasector.h"
#include "sector/Krbuffer.h"

namespace {

constexpr int64_t kSpinUpFrame = 300;
constexpr uint32_t kSpinUpBufferSize = kRawWithQSize;
constexpr uint32_t kMaxSpeedSteps = 72;
constexpr uint32_t kSingleSpeedBytes = 176400;  // bytes a second at 1x
constexpr uint32_t kCapabilityBytes = 16;

}  // namespace

void TDriveUtility::Assign(const TKrCdRom& drive, const TDriveSetting& setting) {
  CdRom = drive;
  Setting = setting;
}

int64_t TDriveUtility::GetLeadOut() {
  TDiscToc toc;
  if (!CdbReadToc(TransportFor(Setting), CdRom, Setting.UseBCD != 0, toc)) return 0;
  return PackedMsfToFrames(toc.LeadOut);
}

void TDriveUtility::SpinUp(uint32_t milliseconds) {
  TKrParagraphBoundaryBuffer area(kSpinUpBufferSize);
  // When no aligned buffer can be had, only the pause runs.
  if (uint8_t* data = area.GetBuffer()) {
    std::memset(data, 0, kSpinUpBufferSize);
    // A failed read is ignored; only a medium change it met is noted.
    Saw(CdbReadCdda(TransportFor(Setting), CdRom, kSpinUpFrame, 1, 0, data));
  }
  platform::Sleep(milliseconds);
}

bool WriteErrorRecovery(TScsiExec exec, const TKrCdRom& drive, const TDriveSetting& setting,
                        TCommandResult* command) {
  TErrorRecoveryFields fields;
  // Mask stays 0xFF, so every other bit of the byte is written as 0. WriteRetry stays empty, so
  // the drive's default is kept.
  if (setting.FastErrorSkip) fields.Value |= kErrorRecoveryDcr;
  if (setting.TransferBlock) fields.Value |= kErrorRecoveryTransferBlock;
  if (setting.RetryCountEnabled) fields.ReadRetry = static_cast<uint8_t>(setting.RetryCount);
  // Form 0 picks 6- or 10-byte MODE commands by IsAtapi.
  return CdbSetErrorRecovery(exec, drive, fields, /*form=*/0, command);
}

std::optional<uint8_t> CurrentErrorRecovery(TScsiExec exec, const TKrCdRom& drive, TCommandResult* command) {
  uint8_t current = 0;
  if (!CdbGetErrorRecovery(exec, drive, /*form=*/0, &current, nullptr, nullptr, command)) return std::nullopt;
  return current;
}

int64_t GoodBeforeFailure(const uint8_t* sense, int64_t start, int64_t count, uint8_t errorRecovery,
                          TFailingBlock failing) {
  const std::optional<int64_t> failed = MediumErrorFrame(sense);
  if (!failed) return 0;
  // A byte with any bit besides DCR and transfer block, 255 (unknown) among them, gives 0.
  if ((errorRecovery & ~(kErrorRecoveryDcr | kErrorRecoveryTransferBlock)) != 0) return 0;
  const bool transferBlock = (errorRecovery & kErrorRecoveryTransferBlock) != 0;
  // Example: reading 10 from 1000 with a medium error at 1004 gives 4, or 5 under transfer block
  // with the failing block Taken.
  const int64_t good = *failed - start + (transferBlock && failing == TFailingBlock::Taken ? 1 : 0);
  // good may equal count, but a block before start or past the read gives 0.
  return good < 0 || good > count ? 0 : good;
}

// Sticky: a later command without UNIT ATTENTION does not clear it.
void TDriveUtility::Saw(const TCommandResult& command) { MediumChanged = MediumChanged || command.MediumChanged(); }

bool TDriveUtility::ApplyErrorRecovery() {
  TCommandResult last;
  const bool written = WriteErrorRecovery(TransportFor(Setting), CdRom, Setting, &last);
  Saw(last);
  return written;
}

bool TDriveUtility::RestoreErrorRecovery() {
  TCommandResult last;
  const bool written = CdbResetErrorRecovery(TransportFor(Setting), CdRom, 0, &last);
  Saw(last);
  return written;
}

uint32_t TDriveUtility::DetectReadSpeeds(const TKrCdRom& drive, uint32_t capacity, uint32_t* speeds) {
  if (capacity == 0 || speeds == nullptr) return 0;
  // Without an ASPI layer the drive is reachable only by pass-through: it is asked
  // there, and nothing goes to the missing layer.
  const TScsiExec exec = TransportFor(Setting, TAspiMissing::UsePassThrough);

  uint8_t page[kCapabilityBytes] = {};
  uint16_t last = 0;
  uint32_t stored = 0;
  // Steps 1x to 72x while there is room. base is n × 176.4 kB/s truncated, e.g. 529 for n = 3.
  for (uint32_t n = 1; n <= kMaxSpeedSteps && stored < capacity; ++n) {
    const uint32_t base = n * kSingleSpeedBytes / 1000;
    // base + 1 is sent only when base left the reported speed unchanged.
    for (uint32_t request : {base, base + 1}) {
      // Both results are ignored. A failed page read leaves page as it was, so current equals last
      // and is skipped; the first page starts zeroed for the same reason.
      CdbSetCdSpeed(exec, drive, static_cast<uint16_t>(request));
      CdbGetCapabilitiesPage(exec, drive, 0, kCapabilityBytes, page);
      const uint16_t current = GetBe16(page + 14);
      if (current == last) continue;
      last = current;
      // A drive that falls back to a speed it reported before would make the list
      // unordered and repeat entries; each speed is kept once.
      if (std::find(speeds, speeds + stored, current) == speeds + stored) speeds[stored++] = current;
      // A new speed ends the tries for this step.
      break;
    }
  }
  return stored;
}
