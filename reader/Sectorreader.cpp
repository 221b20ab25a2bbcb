#include "reader/Sectorreader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drive/Cdbbuild.h"
#include "drive/Driveutility.h"
#include "drive/Transport.h"
#include "platform/Clock.h"
#include "platform/ScsiCodes.h"
#include "reader/Discend.h"
#include "reader/SectorreaderJob.h"
#include "sector/Address.h"
#include "sector/Bytes.h"
#include "sector/Datasector.h"
#include "sector/Krbuffer.h"
#include "sector/Kredc.h"

namespace {

constexpr uint8_t kNoSubChannel = 0;
constexpr uint8_t kAnySectorType = 0;
constexpr uint8_t kAllHeaders = 0x60;

// Runs at memcmp's speed: the tail of every cooked batch is scanned.
bool IsAllZero(const uint8_t* data, size_t size) {
  return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

const TKrEdc& Edc() {
  static const TKrEdc edc;
  return edc;
}

bool SameDrive(const TKrCdRom& a, const TKrCdRom& b) {
  return a.HaId == b.HaId && a.Target == b.Target && a.Lun == b.Lun && a.Name == b.Name && a.Inquiry == b.Inquiry;
}

}  // namespace

uint8_t TSectorReader::XaForm(const uint8_t* sector, uint8_t dataType) {
  if (!IsXaForm(dataType)) return dataType;
  return (sector[kSubmodeOffset] & kSubmodeForm2) ? dtMode2Form2 : dtMode2Form1;
}

TSectorReader::TSectorReader() : Setting(Bounded(TDriveSetting{})) {}

TSectorReader::~TSectorReader() { Release(); }

void TSectorReader::SetDrive(const TKrCdRom& drive, const TDriveSetting& setting) {
  // What the cache holds was read from the old drive under the old settings, and a page
  // Prepare set belongs to the old drive: both go before the switch.
  Release();
  // Held to their ranges: no stored value may size a transfer past its buffers or stall
  // a job.
  const TDriveSetting bounded = Bounded(setting);
  // What failed on another drive, or under other settings, may read now.
  if (!SameDrive(drive, CdRom) || !(bounded == Setting)) Failures.Forget();
  CdRom = drive;
  Setting = bounded;
}

void TSectorReader::ForgetDisc() {
  Failures.ForgetFrames();
  // What the job read on its retries was read from the old disc.
  if (!Job) return;
  Job->Kept.clear();
  Job->Owed.clear();
}

bool TSectorReader::DiscChanged(const TCommandResult& command) {
  if (!command.MediumChanged()) return false;
  ForgetDisc();
  return true;
}

void TSectorReader::TJob::FreeCache() {
  CacheStart = CacheCount = 0;
  CacheData.reset();
  CacheStatus.reset();
  CacheSlots = 0;
}

bool TSectorReader::TJob::EnsureCache(uint32_t slots) {
  if (CacheData && CacheSlots >= slots) return true;
  FreeCache();
  try {
    CacheData = std::make_unique<uint8_t[]>(size_t{slots} * kRawSectorSize);
    CacheStatus = std::make_unique<int32_t[]>(slots);
    CacheSlots = slots;
  } catch (const std::bad_alloc&) {
    FreeCache();
    return false;
  }
  return true;
}

void TSectorReader::ClearCache() {
  Job->CacheStart = Job->CacheCount = 0;
  Job->CacheRequest = dtUnknown;
  if (!Job->CacheData) return;
  std::memset(Job->CacheData.get(), 0, size_t{Job->CacheSlots} * kRawSectorSize);
  std::fill_n(Job->CacheStatus.get(), Job->CacheSlots, 0);
}

uint8_t* TSectorReader::Slot(int64_t index) const { return Job->CacheData.get() + index * kRawSectorSize; }

int32_t* TSectorReader::Status() const { return Job->CacheStatus.get(); }

void TSectorReader::Prepare() {
  Job = std::make_unique<TJob>();
  Job->EnsureCache(std::max(Setting.DataReadAtOnce, Setting.ExtReadAtOnce));
  ApplyErrorRecovery();
}

bool TSectorReader::ApplyErrorRecovery() {
  const TScsiExec exec = TransportFor(Setting);
  // A command that meets a medium change does nothing else: it is sent once more.
  TCommandResult last;
  bool set = WriteErrorRecovery(exec, CdRom, Setting, &last);
  if (DiscChanged(last)) set = WriteErrorRecovery(exec, CdRom, Setting);
  std::optional<uint8_t> current = CurrentErrorRecovery(exec, CdRom, &last);
  if (DiscChanged(last)) current = CurrentErrorRecovery(exec, CdRom);
  Job->ErrorRecoveryByte = current.value_or(255);
  return set && current;
}

void TSectorReader::Release() {
  if (!Job) return;
  Job.reset();
  const TScsiExec exec = TransportFor(Setting);
  TCommandResult last;
  if (!CdbResetErrorRecovery(exec, CdRom, 0, &last) && DiscChanged(last)) CdbResetErrorRecovery(exec, CdRom, 0);
}

int64_t TSectorReader::GetCacheStart() const { return Job ? Job->CacheStart : 0; }

int64_t TSectorReader::GetCacheCount() const { return Job ? Job->CacheCount : 0; }

uint32_t TSectorReader::GetCacheCapacity() const { return Job && Job->CacheData ? Job->CacheSlots : 0; }

uint8_t TSectorReader::GetErrorRecoveryByte() const { return Job ? Job->ErrorRecoveryByte : 255; }

bool TSectorReader::ReadRefused() const { return Job && Job->Refused; }

void TSectorReader::LimitReadAhead(int64_t end) {
  if (Job) Job->ReadEnd = end;
}

void TSectorReader::Owe(int64_t address) {
  if (Failures.RetryDue(address)) Job->Owed.insert(address);
}

std::vector<int64_t> TSectorReader::OwedRetries() const {
  return Job ? std::vector<int64_t>(Job->Owed.begin(), Job->Owed.end()) : std::vector<int64_t>();
}

bool TSectorReader::RetrySector(int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer) {
  reportedType = dtUnknown;
  std::memset(buffer, 0, kRawSectorSize);
  if (!Job || Job->Owed.erase(address) == 0 || !Failures.RetryDue(address)) return false;
  Failures.RetryGiven(address);
  // A drive answers a re-read of the sector it read last from its cache, failed again.
  if (Job->LastFrame == address) ReadBeside(address, dataType);
  if (!Read(address, dataType, reportedType, buffer, TTry::Retry)) return false;
  TJob::TKept& kept = Job->Kept[address];
  kept.Asked = dataType;
  kept.Reported = reportedType;
  std::memcpy(kept.Image.data(), buffer, kRawSectorSize);
  return true;
}

void TSectorReader::ReadBeside(int64_t address, uint8_t dataType) {
  TKrParagraphBoundaryBuffer transfer(kRawSectorSize);
  if (transfer.GetBuffer() == nullptr) return;
  for (const int64_t other : {address - 1, address + 1}) {
    if (!IsConvertibleFrame(other) || !(other < DiscEndAddress) || Failures.Next(other) == other) continue;
    IssueRead(Setting.DataReadCmd, other, 1, dataType, transfer.GetBuffer());
    return;
  }
}

TReaderSession::TReaderSession(TSectorReader& reader, TDriveUtility* utility) : Reader(reader), Utility(utility) {
  TakeMediumChange();
  Reader.Prepare();
}

TReaderSession::~TReaderSession() {
  try {
    if (Utility != nullptr) Utility->RestoreErrorRecovery();
    Reader.Release();
    TakeMediumChange();
  } catch (...) {
  }
}

void TReaderSession::TakeMediumChange() {
  if (Utility != nullptr && Utility->TakeMediumChange()) Reader.ForgetDisc();
}

uint8_t TSectorReader::DetectSectorType(const uint8_t* sector) {
  return ClassifySector(sector);
}

bool TSectorReader::HoldsUp(uint8_t* sector, uint8_t dataType) {
  // Most sectors are whole: check before the corrector takes its copy.
  if (EdcHolds(sector, dataType)) return true;
  return dataType == dtMode1 && Corrector.CorrectOrRestore(sector, Setting.SoftEccRetryCount);
}

bool TSectorReader::EdcHolds(const uint8_t* sector, uint8_t dataType) {
  switch (dataType) {
    case dtMode1: return Edc().Calc(sector) == GetLe32(sector + kMode1EdcOffset);
    case dtMode2Form1:
      return Edc().CalcRange(sector + kSubheaderOffset, kForm1EdcOffset - kSubheaderOffset) ==
             GetLe32(sector + kForm1EdcOffset);
    case dtMode2Form2: {
      const uint32_t stored = GetLe32(sector + kForm2EdcOffset);  // 0: no EDC recorded
      return stored == 0 || Edc().CalcRange(sector + kSubheaderOffset, kForm2EdcOffset - kSubheaderOffset) == stored;
    }
    default: return true;
  }
}

int64_t TSectorReader::GetGoodCount(int64_t start, int64_t count, const uint8_t* sense) const {
  return GoodBeforeFailure(sense, start, count, GetErrorRecoveryByte(), TFailingBlock::LeftOut);
}

TSectorReader::TReadOutcome TSectorReader::OutcomeOf(const TCommandResult& result, int64_t start,
                                                     uint32_t count) const {
  TReadOutcome read;
  read.Count = count;
  read.Ended = result.Good();
  read.Reset = result.DriveReset();
  read.Refused = result.Refused;
  read.TimedOut = result.Scsi.TransportError && !result.Refused;
  const uint8_t key = read.Ended || result.Scsi.TransportError ? 0 : result.Scsi.SenseKey();
  read.DriveFailed = read.TimedOut || key == scsi::kKeyMediumError || key == scsi::kKeyHardwareError;
  read.MediumChanged = result.MediumChanged();
  read.OtherType = key == scsi::kKeyIllegalRequest && result.Scsi.Asc() == scsi::kIllegalModeForTrack.Asc;
  read.Residual = result.Scsi.TransportError ? 0 : result.Scsi.Residual;
  read.Named = result.FailingFrame();
  if (read.Ended)
    read.Good = count;
  else if (result.Scsi.SenseLength >= kTransportSenseBytes)
    read.Good = GetGoodCount(start, count, result.Scsi.Sense.data());
  return read;
}

TSectorReader::TReadOutcome TSectorReader::ReadCdUser(int64_t start, uint32_t count, uint8_t* buffer) {
  return OutcomeOf(CdbReadCd(TransportFor(Setting), CdRom, start, count, kNoSubChannel, buffer, kReadTimeoutMs),
                   start, count);
}

TSectorReader::TReadOutcome TSectorReader::ReadCdTyped(int64_t start, uint32_t count, uint8_t* buffer,
                                                       uint8_t expectedType) {
  const TCommandResult result =
      CdbReadCdEx(TransportFor(Setting), CdRom, start, count, expectedType, /*sync=*/false, /*edcEcc=*/false,
                  /*userData=*/true, 0, kNoSubChannel, buffer, kReadTimeoutMs);
  return OutcomeOf(result, start, count);
}

TSectorReader::TReadOutcome TSectorReader::ReadCdRaw(int64_t start, uint32_t count, uint8_t* buffer) {
  const TCommandResult result =
      CdbReadCdEx(TransportFor(Setting), CdRom, start, count, kAnySectorType, /*sync=*/true, /*edcEcc=*/true,
                  /*userData=*/true, kAllHeaders, kNoSubChannel, buffer, kReadTimeoutMs);
  return OutcomeOf(result, start, count);
}

TSectorReader::TReadOutcome TSectorReader::ReadCddaRaw(int64_t start, uint32_t count, uint8_t* buffer) {
  return OutcomeOf(CdbReadCdda(TransportFor(Setting), CdRom, start, count, kNoSubChannel, buffer, kReadTimeoutMs),
                   start, count);
}

TSectorReader::TReadOutcome TSectorReader::SendRead(uint32_t command, int64_t start, uint32_t count,
                                                    uint8_t dataType, uint8_t* buffer) {
  TReadOutcome read;
  if (count == 0) return read;
  std::memset(buffer, 0, size_t{count} * kRawSectorSize);
  switch (command) {
    case rcReadCdUser: read = ReadCdUser(start, count, buffer); break;
    case rcReadCdTyped: read = ReadCdTyped(start, count, buffer, GetExpectedSectorType(dataType)); break;
    case rcReadCdRaw: read = ReadCdRaw(start, count, buffer); break;
    case rcReadCdda: read = ReadCddaRaw(start, count, buffer); break;
    default: read.Count = count; return read;
  }
  const bool cooked = command == rcReadCdUser || command == rcReadCdTyped;
  if (cooked) read.Size = CookedSize(dataType);
  if (cooked && dataType == dtMode2Form2) LearnForm2Size(read);
  Job->Refused = Job->Refused || read.Refused;
  Job->ResidualTold = Job->ResidualTold || read.Residual != 0;
  platform::Sleep(Setting.Interval);
  read.Good = std::clamp<int64_t>(read.Good, 0, count);
  return read;
}

uint32_t TSectorReader::CookedSize(uint8_t dataType) const {
  uint32_t size = 0;
  GetUserDataLayout(dataType, &size, nullptr);
  return dataType == dtMode2Form2 && Job->Form2Short ? kForm2UserSize : size;
}

void TSectorReader::LearnForm2Size(TReadOutcome& read) {
  if (!read.Ended || read.Residual == 0) return;  // a transport that tells no residual: the layout's size
  const size_t all = size_t{read.Count} * kRawSectorSize;
  const size_t sent = all - std::min(all, read.Residual);
  const size_t shortBytes = size_t{read.Count} * kForm2UserSize;
  uint32_t full = 0;
  GetUserDataLayout(dtMode2Form2, &full, nullptr);
  // Anything else is not Form 2 sectors alone (a batch that ran into Form 1 ones).
  if (sent != shortBytes && sent != size_t{read.Count} * full) return;
  Job->Form2Short = sent == shortBytes;
  read.Size = CookedSize(dtMode2Form2);
}

TSectorReader::TReadOutcome TSectorReader::IssueRead(uint32_t command, int64_t start, uint32_t count,
                                                     uint8_t dataType, uint8_t* buffer) {
  TReadOutcome read = SendRead(command, start, count, dataType, buffer);
  if (read.Reset) {
    // The reset put page 01 back to the drive's defaults (retries, transfer block): reads
    // count only under the settings the user chose. The first command after the reset may
    // meet the reset's own UNIT ATTENTION, so the page is written twice at most. A read
    // that timed out ran under them and failed: it is not paid for twice.
    if (!ApplyErrorRecovery() && !ApplyErrorRecovery())
      read.Good = 0;
    else if (!read.TimedOut)
      read = SendRead(command, start, count, dataType, buffer);
  }
  Remember(read, start);
  return read;
}

void TSectorReader::Remember(const TReadOutcome& read, int64_t start) {
  if (read.MediumChanged) ForgetDisc();
  const int64_t end = start + read.Count;
  Job->LastFrame = read.Ended ? end - 1 : read.Named.value_or(start + read.Good);
  if (read.Ended) Failures.ReadGood(start, end);
  if (!read.DriveFailed) return;
  using TMark = TFailureRecord::TMark;
  if (read.Named && *read.Named >= start && *read.Named < end) {
    if (*read.Named > start) Failures.SawNaming(TFailureRecord::TNaming::FailingBlock);
    // A block named at the read's start is the failing one only from a drive that names
    // failing blocks, or when it was read alone.
    if (*read.Named > start || read.Count == 1 || Failures.Naming() == TFailureRecord::TNaming::FailingBlock)
      return Failures.Note(*read.Named, TMark::Failing);
  }
  if (read.Count == 1) return Failures.Note(start, TMark::Failing);
  for (int64_t frame = start; frame < end; ++frame) Failures.Note(frame, TMark::Suspect);
}

uint32_t TSectorReader::AroundFailures(int64_t start, uint32_t count, uint32_t least) const {
  int64_t stop = Failures.Next(start);
  const auto kept = Job->Kept.lower_bound(start);
  if (kept != Job->Kept.end()) stop = std::min(stop, kept->first);
  if (start < Job->ReadEnd) stop = std::min(stop, Job->ReadEnd);
  return static_cast<uint32_t>(std::min<int64_t>(count, std::max<int64_t>(stop - start, least)));
}

// Sectors a batch from `start` may span: it never leaves the run of frame addresses
// that convert to consecutive LBAs (the program area, or the lead-in area).
static uint32_t ClipToAddressRun(int64_t start, uint32_t count) {
  const int64_t runEnd = start < kLeadInFirstFrame ? kLeadInFirstFrame : kLeadInEndFrame;
  return static_cast<uint32_t>(std::clamp<int64_t>(runEnd - start, 0, count));
}

bool TSectorReader::ReadSector(int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer) {
  return Read(address, dataType, reportedType, buffer, TTry::First);
}

bool TSectorReader::Read(int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer, TTry attempt) {
  reportedType = dtUnknown;
  if (!IsConvertibleFrame(address)) {
    std::memset(buffer, 0, kRawSectorSize);
    return false;
  }
  if (!Job || !Job->CacheData) Prepare();
  if (!Job->CacheData) {
    std::memset(buffer, 0, kRawSectorSize);
    return false;
  }
  const auto kept = Job->Kept.find(address);
  if (kept != Job->Kept.end() && kept->second.Asked == dataType) {
    std::memcpy(buffer, kept->second.Image.data(), kRawSectorSize);
    reportedType = kept->second.Reported;
    return true;
  }
  if (Job->CacheCount != 0) {
    // A slot answers only the type it was read for: its bytes were cut to that geometry.
    if (address >= Job->CacheStart && address < Job->CacheStart + Job->CacheCount && dataType == Job->CacheRequest) {
      std::memcpy(buffer, Slot(address - Job->CacheStart), kRawSectorSize);
      reportedType = static_cast<uint8_t>(Status()[address - Job->CacheStart]);
      return true;
    }
    ClearCache();
  }
  const bool beyond = !(address < DiscEndAddress);
  const uint32_t command = beyond ? Setting.ExtReadCmd : Setting.DataReadCmd;
  if (command > rcReadCdda) return false;
  // Settings may have grown since the cache was sized.
  if (!Job->EnsureCache(std::max(Setting.DataReadAtOnce, Setting.ExtReadAtOnce))) {
    std::memset(buffer, 0, kRawSectorSize);
    return false;
  }
  if (beyond || command == rcReadCdda) return ReadBeyond(command, address, dataType, reportedType, buffer);
  return ReadBefore(command, address, dataType, reportedType, buffer, attempt);
}

bool TSectorReader::TransferFits(const TReadOutcome& read, const uint8_t* data, int64_t good) const {
  const size_t size = read.Size, fill = static_cast<size_t>(good) * size;
  // Under transfer block the failing block comes too.
  const size_t most = good < read.Count ? fill + size : fill;
  const size_t all = size_t{read.Count} * kRawSectorSize;
  // A transport that ever told a residual tells each one (0: all sent); ASPI and some
  // drivers never do, and the Linux ATAPI path tells 0 for a read that failed part-way.
  if (Job->ResidualTold && (read.Ended || read.Residual != 0)) {
    const size_t sent = all - std::min(all, read.Residual);
    if (sent < fill || sent > most) return false;
  }
  // The buffer was zeroed: bytes past what sectors of this size fill were sent for
  // sectors of another size (an audio sector in a batch of data).
  const size_t from = std::min(most, all);
  return IsAllZero(data + from, all - from);
}

int64_t TSectorReader::CheckRawBatch(uint8_t* data, int64_t address, int64_t good, uint8_t dataType, bool verify) {
  for (int64_t i = 0; i < good; ++i) {
    uint8_t* sector = data + i * kRawSectorSize;
    uint8_t checkAs = dataType;
    // Blocks of a failed read may never have been sent: only a sector that proves
    // itself counts, corrected or not, and audio carries nothing to prove itself by.
    if (verify && !HasSyncPattern(sector)) return i;
    if (dataType == dtAudio) {
      // Audio carries no header and no EDC; a data sector asked as audio still does.
      if (!HasSyncPattern(sector)) continue;
      checkAs = DetectSectorType(sector);
    }
    // Held to the EDC of the form its subheader names (a damaged subheader breaks either).
    checkAs = XaForm(sector, checkAs);
    // Corrected before the header is compared: Mode 1 correction repairs a header too.
    if (Setting.SoftEccEnabled && !HoldsUp(sector, checkAs)) return i;
    if (verify && !EdcHolds(sector, checkAs)) return i;
    // A drive that drifts returns whole, sound sectors of another address.
    if (!IsSectorAt(sector, address + i)) return i;
  }
  return good;
}

int64_t TSectorReader::Confirmed(uint32_t command, int64_t address, TReadOutcome& read, uint8_t dataType,
                                 uint8_t* data) {
  // A drive that fails part-way may leave the blocks before the failing one unsent or
  // stale, name another block in its sense, and (over ATAPI) tell no residual. Raw
  // blocks prove themselves by sync, header and EDC; cooked ones only by a read of
  // them alone that ends GOOD.
  const int64_t good = read.Good;
  if (command == rcReadCdRaw && CheckRawBatch(data, address, good, dataType, /*verify=*/true) == good) return good;
  const std::vector<uint8_t> sent(data, data + good * read.Size);
  read = IssueRead(command, address, static_cast<uint32_t>(good), dataType, data);
  if (!read.Ended) return 0;
  // Blocks of data as the failed read sent them: this drive's are sound (zeros may be a
  // buffer it left untouched).
  if (read.Good == good && std::equal(sent.begin(), sent.end(), data) && !IsAllZero(sent.data(), sent.size()))
    Failures.SawBlocksBefore();
  return read.Good;
}

bool TSectorReader::RestReads(uint32_t command, int64_t address, uint32_t count, uint8_t dataType, uint8_t* data) {
  const TReadOutcome rest = IssueRead(command, address + 1, count - 1, dataType, data);
  std::memset(data, 0, kRawSectorSize);  // none of it is the failed sector's
  if (!rest.Ended) return false;
  Failures.Note(address, TFailureRecord::TMark::Failing);
  return true;
}

int64_t TSectorReader::ReadBatch(uint32_t command, int64_t address, uint32_t count, uint8_t dataType,
                                 uint8_t* data, bool& otherType) {
  otherType = false;
  TReadOutcome read = IssueRead(command, address, count, dataType, data);
  if (read.Refused) return 0;
  int64_t good = read.Good;
  // Cooked blocks of a drive that showed it sends them as recorded are taken as sent.
  if (!read.Ended && good > 0 && (command == rcReadCdRaw || !Failures.SendsBlocksBefore()))
    good = Confirmed(command, address, read, dataType, data);
  // A bad sector, or a sector of another type, later in the batch must not fail this one;
  // a failure that named this one has told of it already.
  bool fits = command == rcReadCdRaw || TransferFits(read, data, good);
  if ((good == 0 || !fits) && count > 1 && !Failures.Failing(address)) {
    const bool namedFirst = good == 0 && read.Named == address;
    if (namedFirst && command != rcReadCdRaw && Failures.Naming() == TFailureRecord::TNaming::Unknown &&
        RestReads(command, address, count, dataType, data))
      return 0;
    read = IssueRead(command, address, 1, dataType, data);
    if (namedFirst && read.Ended) Failures.SawNaming(TFailureRecord::TNaming::FirstBlock);
    good = read.Good;
    fits = command == rcReadCdRaw || TransferFits(read, data, good);
  }
  if (command != rcReadCdRaw) {
    // Read alone, refused for its type or sent at another type's size: it is of another.
    otherType = read.Count == 1 && (read.OtherType || (read.Ended && !fits));
    return fits ? good : 0;
  }
  const int64_t sound = CheckRawBatch(data, address, good, dataType, /*verify=*/false);
  if (sound < good || read.Ended || sound >= read.Count) return sound;
  // Under transfer block the drive sends the block it could not correct: soft ECC may
  // still repair it, and then it proves itself like any block of a failed read.
  if (CheckRawBatch(data + sound * kRawSectorSize, address + sound, 1, dataType, /*verify=*/true) == 0) return sound;
  Failures.ReadGood(address + sound, address + sound + 1);
  return sound + 1;
}

bool TSectorReader::ReadBefore(uint32_t command, int64_t address, uint8_t dataType, uint8_t& reportedType,
                               uint8_t* buffer, TTry attempt) {
  if (attempt == TTry::First && Failures.Failing(address)) {
    // Known to fail on this disc: its retry, if it has one left, comes in the job's retry pass.
    Owe(address);
    std::memset(buffer, 0, kRawSectorSize);
    return false;
  }
  // A batch never runs past the disc end: drives refuse such a read as a whole.
  uint32_t count = attempt == TTry::Retry
                       ? 1
                       : static_cast<uint32_t>(std::min<int64_t>(Setting.DataReadAtOnce, DiscEndAddress - address));
  count = AroundFailures(address, ClipToAddressRun(address, count), 1);
  TKrParagraphBoundaryBuffer transfer(size_t{count} * kRawSectorSize);
  uint8_t* data = transfer.GetBuffer();
  if (data == nullptr || count == 0) return false;

  bool otherType = false;
  uint8_t readAs = dataType;
  int64_t good = ReadBatch(command, address, count, readAs, data, otherType);
  // A cooked read shows no form: a sector of an XA track that the drive refused as the
  // asked form, or sent at the other's size, is read as the other and reported so.
  if (good == 0 && otherType && IsXaForm(dataType)) {
    readAs = OtherXaForm(dataType);
    good = ReadBatch(command, address, count, readAs, data, otherType);
  }
  uint32_t size = kRawSectorSize, offset = 0;
  if (command != rcReadCdRaw) {
    GetUserDataLayout(readAs, nullptr, &offset);
    size = CookedSize(readAs);
  }
  Job->CacheStart = address;
  Job->CacheCount = good;
  Job->CacheRequest = dataType;
  for (int64_t i = 0; i < good; ++i) {
    std::memcpy(Slot(i) + offset, data + i * size, size);
    // A raw sector shows its form; a cooked one came as the form it was read as.
    Status()[i] = command == rcReadCdRaw ? XaForm(data + i * size, dataType) : readAs;
  }
  // A failed sector comes back as the drive sent it, marked failed.
  std::memcpy(buffer + offset, data, size);
  if (good == 0) {
    if (Failures.Failing(address)) Owe(address);
    return false;
  }
  reportedType = static_cast<uint8_t>(Status()[0]);
  return true;
}
