/*
 * Builds SCSI command blocks for a CD drive (inquiry, TOC, READ CD, READ CDDA, READ(10), MODE
 * SENSE and SELECT, speed, media lock) and passes each to the caller's TScsiExec together with its
 * buffer, length, direction and timeout. The mode helpers pick the six- or ten-byte form per
 * drive, find page 01 or the capabilities page behind the block descriptors, and check the
 * answer's own lengths before trusting them. Default error-recovery settings change by a read,
 * edit and write-back of page 01. Answer buffers are zeroed before use, so bytes a drive does not
 * send read as zero. Read builders check the frame range and count first and return an empty
 * result instead of issuing the command.
 */
#include "drive/Cdbbuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/ScsiCodes.h"
#include "sector/Address.h"
#include "sector/Bytes.h"
#include "sector/Datasector.h"
#include "sector/Krbuffer.h"

namespace {

// Page-format bit of MODE SELECT byte 1; both select builders always set it.
constexpr uint8_t kModeSelectPf = 0x10;
using scsi::kPageCapabilities;
using scsi::kPageErrorRecovery;
// Page code 01 with the default page-control bits, so the answer holds the drive's defaults rather
// than its current values.
constexpr uint8_t kPageErrorRecoveryDefaults = kPageErrorRecovery | scsi::kPageControlDefault;
// A page 01 request asks for header plus this much: 28 bytes in the six-byte form, 32 in the
// ten-byte form.
constexpr uint32_t kErrorRecoveryRoom = 24;  // asked for beyond the header
// The READ CD blocks below carry the count only in bytes 7 and 8, so larger counts are refused
// rather than truncated.
constexpr uint32_t kMaxReadCdCount = 0xFFFF;

// LUN goes in the top three bits of byte 1; only its low three bits are kept, so Lun 1 gives 0x20.
uint8_t LunBits(const TKrCdRom& drive) { return static_cast<uint8_t>((drive.Lun & 0x07) << 5); }

TCommandResult Execute(TScsiExec exec, const TKrCdRom& drive, const uint8_t* cdb, uint8_t cdbLength, void* data,
                       uint32_t dataLength, uint8_t direction, uint32_t timeoutMs) {
  return exec(drive, cdb, cdbLength, data, dataLength, direction, timeoutMs);
}

// Uses the common timeout and reduces the result to whether the command ended GOOD.
bool Run(TScsiExec exec, const TKrCdRom& drive, const uint8_t* cdb, uint8_t cdbLength, void* data,
         uint32_t dataLength, uint8_t direction) {
  return Execute(exec, drive, cdb, cdbLength, data, dataLength, direction, kCommandTimeoutMs).Good();
}

// Every frame of the read converts to consecutive LBAs.
bool IsReadableRun(int64_t frame, uint32_t count) {
  // A zero count checks only the first frame. Otherwise the last frame is checked as well, e.g.
  // frame 150 with count 16 checks 150 and 165.
  return IsConvertibleFrame(frame) && (count == 0 || IsConvertibleFrame(frame + count - 1));
}

// Writes the LBA big-endian into bytes 2 to 5; callers check the run with IsReadableRun first, so
// the conversion is valid.
void PutLba(uint8_t* cdb, int64_t frame) { PutBe32(cdb + 2, static_cast<uint32_t>(FramesToLba(frame))); }

// Size of the mode parameter header: 8 bytes in the ten-byte form, 4 in the six-byte form.
uint32_t HeaderSize(bool tenByte) { return tenByte ? 8 : 4; }

// The mode data length does not count its own one or two bytes, so callers add 1 or 2 to get the
// answer's full size.
uint32_t ModeDataLength(const uint8_t* answer, bool tenByte) {
  return tenByte ? GetBe16(answer) : answer[0];
}

// MODE SELECT is sent the sensed answer, so its mode data length is cleared before the write.
void ClearModeDataLength(uint8_t* answer, bool tenByte) {
  answer[0] = 0;
  if (tenByte) answer[1] = 0;
}

TCommandResult ModeSense(TScsiExec exec, const TKrCdRom& drive, bool tenByte, uint8_t page, uint8_t* buffer,
                         uint32_t length) {
  return tenByte ? CdbModeSense10(exec, drive, page, buffer, static_cast<uint16_t>(length))
                 : CdbModeSense6(exec, drive, page, buffer, static_cast<uint8_t>(length));
}

TCommandResult ModeSelect(TScsiExec exec, const TKrCdRom& drive, bool tenByte, const uint8_t* buffer,
                          uint32_t length) {
  return tenByte ? CdbModeSelect10(exec, drive, /*savePages=*/false, buffer, static_cast<uint16_t>(length))
                 : CdbModeSelect6(exec, drive, /*savePages=*/false, buffer, static_cast<uint8_t>(length));
}

// Where page 01 lies in an answer and how long the echo of it is; -1 offset when the
// answer's own lengths do not describe a page 01 inside the bytes asked for.
struct TErrorRecoveryAnswer {
  // Start of page 01 within the answer, or -1 when it was not found or failed the length checks.
  int Offset = -1;
  // End of page 01 measured from the start of the answer; this is also the number of bytes a MODE
  // SELECT sends back.
  uint32_t ListLength = 0;
};

// Rejects a page 01 that runs past the bytes asked for or past the length the drive claims.
// Example, six-byte form: 8 bytes of descriptors put the page at 12; a page length of 10 ends it
// at 24, which fits in 28 and matches a claimed 23+1.
TErrorRecoveryAnswer LocateErrorRecovery(const uint8_t* answer, bool tenByte) {
  const uint32_t allocation = HeaderSize(tenByte) + kErrorRecoveryRoom;
  TErrorRecoveryAnswer result;
  const int offset = LocateModePage(answer, allocation, tenByte, kPageErrorRecovery, 4);
  if (offset < 0) return result;
  // Byte 1 of a page counts the bytes after its first two.
  const uint32_t listLength = static_cast<uint32_t>(offset) + answer[offset + 1] + 2u;
  const uint32_t claimed = ModeDataLength(answer, tenByte) + (tenByte ? 2u : 1u);
  if (listLength > allocation || listLength > claimed) return result;
  result.Offset = offset;
  result.ListLength = listLength;
  return result;
}

// `result` of a command, kept for the caller when it asked; whether it ended GOOD.
bool Keep(const TCommandResult& result, TCommandResult* command) {
  if (command != nullptr) *command = result;
  return result.Good();
}

// Reads the drive's default page 01, lets `edit` change it, and writes it back.
template <typename Edit>
bool RewriteErrorRecoveryDefaults(TScsiExec exec, const TKrCdRom& drive, int form, Edit edit,
                                  TCommandResult* command) {
  // Both the sense and the select below use the same form, so the header layout found on reading
  // is the one written back.
  const bool tenByte = UsesTenByteMode(drive, form);
  TKrParagraphBoundaryBuffer area(kModeBufferSize);
  uint8_t* answer = area.GetBuffer();
  if (answer == nullptr) return false;
  std::memset(answer, 0, kModeBufferSize);
  if (!Keep(ModeSense(exec, drive, tenByte, kPageErrorRecoveryDefaults, answer, HeaderSize(tenByte) + kErrorRecoveryRoom),
            command))
    return false;
  const TErrorRecoveryAnswer located = LocateErrorRecovery(answer, tenByte);
  if (located.Offset < 0) return false;
  uint8_t* page = answer + located.Offset;
  // The header and block descriptors are sent back as received; only the length field is cleared.
  ClearModeDataLength(answer, tenByte);
  page[0] &= 0x7F;  // PS is reserved in MODE SELECT
  // The edit receives the page's real length (listLength minus offset, e.g. 24-12 = 12), so it can
  // avoid writing bytes the page lacks.
  edit(page, located.ListLength - static_cast<uint32_t>(located.Offset));
  // Pages are sent without the save flag.
  return Keep(ModeSelect(exec, drive, tenByte, answer, located.ListLength), command);
}

}  // namespace

// Bytes per sector for the READ CD sub-channel selection: 1 and 4 give the same size, and unknown
// values give 0, which every caller treats as a refusal.
uint32_t ReadCdSectorSize(uint8_t subChannel) {
  switch (subChannel) {
    case 0: return kRawSectorSize;
    case 1: return kRawWithSubchannelSize;
    case 2: return kRawWithQSize;
    case 4: return kRawWithSubchannelSize;
    default: return 0;
  }
}

// READ CDDA sub-code values map to sizes in their own order; code 3 returns sub-channel bytes
// only.
uint32_t ReadCddaSectorSize(uint8_t subCode) {
  switch (subCode) {
    case 0: return kRawSectorSize;
    case 1: return kRawWithQSize;
    case 2: return kRawWithSubchannelSize;
    case 3: return kSubchannelSize;
    default: return 0;
  }
}

// Without user data the raw sector size is subtracted, leaving only sub-channel bytes, so
// selection 0 without user data asks for 0 bytes.
uint32_t ReadCdExSectorSize(bool userData, uint8_t subChannel) {
  const uint32_t size = ReadCdSectorSize(subChannel);
  if (size == 0) return 0;
  return userData ? size : size - static_cast<uint32_t>(kRawSectorSize);
}

// Form 1 forces six-byte commands and form 2 ten-byte ones; any other form follows whether the
// drive is ATAPI.
bool UsesTenByteMode(const TKrCdRom& drive, int form) {
  if (form == 1) return false;
  if (form == 2) return true;
  return drive.IsAtapi();
}

// The first page starts right after the block descriptors: offset 16 for a ten-byte header with 8
// bytes of descriptors. The sum is taken in 64 bits so a large descriptor length cannot wrap. At
// least max(minPageBytes, 2) bytes must lie within `valid`. Only the low six bits hold the page
// code.
int LocateModePage(const uint8_t* answer, uint32_t valid, bool tenByte, uint8_t pageCode, uint32_t minPageBytes) {
  const uint32_t header = HeaderSize(tenByte);
  if (valid < header) return -1;
  const uint32_t descriptors = tenByte ? GetBe16(answer + 6) : answer[3];
  const uint64_t offset = uint64_t{header} + descriptors;
  if (offset + std::max<uint32_t>(minPageBytes, 2) > valid) return -1;
  if ((answer[offset] & 0x3F) != pageCode) return -1;
  return static_cast<int>(offset);
}

// The inquiry data is stored on the drive only when the command ended GOOD.
bool CdbInquiry(TScsiExec exec, TKrCdRom& drive) {
  TKrParagraphBoundaryBuffer area(kInquiryLength);
  uint8_t* data = area.GetBuffer();
  if (data == nullptr) return false;
  std::memset(data, 0, kInquiryLength);
  const uint8_t cdb[6] = {scsi::kOpInquiry, 0x00, 0x00, 0x00, static_cast<uint8_t>(kInquiryLength), 0x00};
  if (!Run(exec, drive, cdb, sizeof cdb, data, kInquiryLength, kDirIn)) return false;
  drive.SetInquiryData(data, static_cast<uint8_t>(kInquiryLength));
  return true;
}

bool CdbReadRawToc(TScsiExec exec, const TKrCdRom& drive, uint8_t session, bool convertBcd, uint8_t* buffer) {
  const uint8_t allocHigh = static_cast<uint8_t>(kRawTocSize >> 8);
  const uint8_t allocLow = static_cast<uint8_t>(kRawTocSize & 0xFF);
  // Older drives take the format from the control byte; a drive that ignores it may
  // answer GOOD with another format, so the answer's shape decides, not the status.
  const uint8_t legacy[10] = {scsi::kOpReadToc, 0x00, 0x00, 0x00, 0x00, 0x00, session, allocHigh, allocLow, 0x80};
  // Asks for the same full TOC by the MMC format field in byte 2; this is tried second.
  const uint8_t mmc[10] = {scsi::kOpReadToc, 0x00, 0x02, 0x00, 0x00, 0x00, session, allocHigh, allocLow, 0x00};
  bool ok = false;
  for (const uint8_t* cdb : {legacy, mmc}) {
    // The buffer is cleared before each attempt so that leftovers from the first cannot pass the
    // shape check on the second.
    std::memset(buffer, 0, kRawTocSize);
    if (Run(exec, drive, cdb, 10, buffer, kRawTocSize, kDirIn) && IsFullTocShape(buffer, kRawTocSize)) {
      ok = true;
      break;
    }
  }
  if (!ok) return false;
  // BCD conversion runs only after an answer with the full-TOC shape was accepted.
  if (convertBcd) ConvertRawTocBcd(buffer, kRawTocSize);
  return true;
}

bool CdbReadToc(TScsiExec exec, const TKrCdRom& drive, bool convertBcd, TDiscToc& toc) {
  TKrParagraphBoundaryBuffer area(kRawTocSize);
  uint8_t* raw = area.GetBuffer();
  if (raw == nullptr) return false;
  // Only session 1 is asked for.
  if (!CdbReadRawToc(exec, drive, 1, convertBcd, raw)) return false;
  return ParseRawToc(raw, kRawTocSize, toc);
}

// Byte 9 is fixed at 0x10 and byte 10 carries the sub-channel selection; the transfer is count
// times the size of the selected sector. Invalid input yields an empty result without a command.
TCommandResult CdbReadCd(TScsiExec exec, const TKrCdRom& drive, int64_t frame, uint32_t count, uint8_t subChannel,
                         void* buffer, uint32_t timeoutMs) {
  const uint32_t size = ReadCdSectorSize(subChannel);
  if (size == 0 || count > kMaxReadCdCount || !IsReadableRun(frame, count)) return {};
  uint8_t cdb[12] = {scsi::kOpReadCd, LunBits(drive), 0, 0, 0, 0, 0, static_cast<uint8_t>(count >> 8),
                     static_cast<uint8_t>(count), 0x10, subChannel, 0x00};
  PutLba(cdb, frame);
  return Execute(exec, drive, cdb, sizeof cdb, buffer, count * size, kDirIn, timeoutMs);
}

// READ CDDA carries a 32-bit count in bytes 6 to 9, so the byte total is computed in 64 bits and
// refused if it would not fit the 32-bit transfer length.
TCommandResult CdbReadCdda(TScsiExec exec, const TKrCdRom& drive, int64_t frame, uint32_t count, uint8_t subCode,
                           void* buffer, uint32_t timeoutMs) {
  const uint32_t size = ReadCddaSectorSize(subCode);
  if (size == 0 || !IsReadableRun(frame, count)) return {};
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes > UINT32_MAX) return {};
  uint8_t cdb[12] = {scsi::kOpReadCdda, LunBits(drive), 0, 0, 0, 0, static_cast<uint8_t>(count >> 24),
                     static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 8),
                     static_cast<uint8_t>(count), subCode, 0x00};
  PutLba(cdb, frame);
  return Execute(exec, drive, cdb, sizeof cdb, buffer, static_cast<uint32_t>(bytes), kDirIn, timeoutMs);
}

TCommandResult CdbReadCdEx(TScsiExec exec, const TKrCdRom& drive, int64_t frame, uint32_t count,
                           uint8_t sectorType, bool sync, bool edcEcc, bool userData, uint8_t flagsBase,
                           uint8_t subChannel, void* buffer, uint32_t timeoutMs) {
  // The sub-channel value is checked with the full size first, so the user-data subtraction below
  // is never applied to an unsupported selection.
  if (ReadCdSectorSize(subChannel) == 0 || count > kMaxReadCdCount || !IsReadableRun(frame, count)) return {};
  const uint32_t size = ReadCdExSectorSize(userData, subChannel);
  // Sync adds 0x80, user data 0x10 and EDC/ECC 0x08 to the caller's base flags; byte 1 keeps only
  // sector-type bits 0x1C beside the LUN.
  uint8_t flags = flagsBase;
  if (sync) flags |= 0x80;
  if (userData) flags |= 0x10;
  if (edcEcc) flags |= 0x08;
  uint8_t cdb[12] = {scsi::kOpReadCd, static_cast<uint8_t>(LunBits(drive) | (sectorType & 0x1C)), 0, 0, 0, 0, 0,
                     static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), flags, subChannel, 0x00};
  PutLba(cdb, frame);
  return Execute(exec, drive, cdb, sizeof cdb, buffer, count * size, kDirIn, timeoutMs);
}

TCommandResult CdbRead10(TScsiExec exec, const TKrCdRom& drive, int64_t frame, uint16_t count, void* buffer,
                         uint32_t timeoutMs) {
  if (!IsReadableRun(frame, count)) return {};
  uint8_t cdb[10] = {scsi::kOpRead10, LunBits(drive), 0, 0, 0, 0, 0, static_cast<uint8_t>(count >> 8),
                     static_cast<uint8_t>(count), 0x00};
  PutLba(cdb, frame);
  // The buffer length is count times the raw sector size, whatever block length the drive is set
  // to.
  return Execute(exec, drive, cdb, sizeof cdb, buffer, uint32_t{count} * kRawSectorSize, kDirIn, timeoutMs);
}

TCommandResult CdbModeSense6(TScsiExec exec, const TKrCdRom& drive, uint8_t page, void* buffer, uint8_t length) {
  // Zeroed first so that bytes the drive leaves unsent read as zero in the checks that follow.
  std::memset(buffer, 0, length);
  const uint8_t cdb[6] = {scsi::kOpModeSense6, LunBits(drive), page, 0x00, length, 0x00};
  return Execute(exec, drive, cdb, sizeof cdb, buffer, length, kDirIn, kCommandTimeoutMs);
}

TCommandResult CdbModeSense10(TScsiExec exec, const TKrCdRom& drive, uint8_t page, void* buffer, uint16_t length) {
  std::memset(buffer, 0, length);
  const uint8_t cdb[10] = {scsi::kOpModeSense10, LunBits(drive), page, 0, 0, 0, 0, static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length), 0x00};
  return Execute(exec, drive, cdb, sizeof cdb, buffer, length, kDirIn, kCommandTimeoutMs);
}

TCommandResult CdbModeSelect6(TScsiExec exec, const TKrCdRom& drive, bool savePages, const void* buffer,
                              uint8_t length) {
  // The save-pages bit is bit 0 of byte 1, next to the page-format bit and the LUN.
  const uint8_t byte1 = static_cast<uint8_t>(LunBits(drive) | kModeSelectPf | (savePages ? 1 : 0));
  const uint8_t cdb[6] = {scsi::kOpModeSelect6, byte1, 0x00, 0x00, length, 0x00};
  return Execute(exec, drive, cdb, sizeof cdb, const_cast<void*>(buffer), length, kDirOut, kCommandTimeoutMs);
}

TCommandResult CdbModeSelect10(TScsiExec exec, const TKrCdRom& drive, bool savePages, const void* buffer,
                               uint16_t length) {
  const uint8_t byte1 = static_cast<uint8_t>(LunBits(drive) | kModeSelectPf | (savePages ? 1 : 0));
  const uint8_t cdb[10] = {scsi::kOpModeSelect10, byte1, 0, 0, 0, 0, 0, static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length), 0x00};
  return Execute(exec, drive, cdb, sizeof cdb, const_cast<void*>(buffer), length, kDirOut, kCommandTimeoutMs);
}

bool CdbSetCdSpeed(TScsiExec exec, const TKrCdRom& drive, uint16_t readSpeed) {
  // Bytes 4 and 5, the write speed, are always 0xFFFF; the command moves no data.
  const uint8_t cdb[12] = {scsi::kOpSetCdSpeed, LunBits(drive), static_cast<uint8_t>(readSpeed >> 8),
                           static_cast<uint8_t>(readSpeed), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  return Run(exec, drive, cdb, sizeof cdb, nullptr, 0, kDirIn);
}

bool CdbPreventAllow(TScsiExec exec, const TKrCdRom& drive, bool prevent) {
  // Byte 4 is 1 to lock the media and 0 to release it.
  const uint8_t cdb[6] = {scsi::kOpPreventAllow, LunBits(drive), 0x00, 0x00, static_cast<uint8_t>(prevent ? 1 : 0), 0x00};
  return Run(exec, drive, cdb, sizeof cdb, nullptr, 0, kDirOut);
}

// Reads current values: page byte 2 goes to errorRecovery, byte 3 to readRetry, byte 8 to
// writeRetry; a null pointer skips its field.
bool CdbGetErrorRecovery(TScsiExec exec, const TKrCdRom& drive, int form, uint8_t* errorRecovery,
                         uint8_t* writeRetry, uint8_t* readRetry, TCommandResult* command) {
  const bool tenByte = UsesTenByteMode(drive, form);
  TKrParagraphBoundaryBuffer area(kModeBufferSize);
  uint8_t* answer = area.GetBuffer();
  if (answer == nullptr) return false;
  std::memset(answer, 0, kModeBufferSize);
  if (!Keep(ModeSense(exec, drive, tenByte, kPageErrorRecovery, answer, HeaderSize(tenByte) + kErrorRecoveryRoom),
            command))
    return false;
  const int offset = LocateErrorRecovery(answer, tenByte).Offset;
  if (offset < 0) return false;
  const uint8_t* page = answer + offset;
  if (errorRecovery) *errorRecovery = page[2];
  if (writeRetry) *writeRetry = page[8];
  if (readRetry) *readRetry = page[3];
  return true;
}

// Value and mask are always stored; each retry count is set only when its flag asks for it and
// stays empty otherwise.
TErrorRecoveryFields ErrorRecoveryFields(uint8_t value, uint8_t mask, bool setWriteRetry, uint8_t writeRetry,
                                         bool setReadRetry, uint8_t readRetry) {
  TErrorRecoveryFields fields;
  fields.Value = value;
  fields.Mask = mask;
  if (setReadRetry) fields.ReadRetry = readRetry;
  if (setWriteRetry) fields.WriteRetry = writeRetry;
  return fields;
}

bool CdbSetErrorRecovery(TScsiExec exec, const TKrCdRom& drive, const TErrorRecoveryFields& fields, int form,
                         TCommandResult* command) {
  const auto edit = [&](uint8_t* page, uint32_t pageLength) {
    // Bits outside the mask keep the drive's default, e.g. default 0x20 with mask 0x01 and value
    // 0x01 gives 0x21.
    page[2] = static_cast<uint8_t>((page[2] & ~fields.Mask) | (fields.Value & fields.Mask));
    if (fields.ReadRetry) page[3] = *fields.ReadRetry;
    // The write retry count is written only when the page is longer than 8 bytes.
    if (fields.WriteRetry && pageLength > 8) page[8] = *fields.WriteRetry;
  };
  return RewriteErrorRecoveryDefaults(exec, drive, form, edit, command);
}

bool CdbResetErrorRecovery(TScsiExec exec, const TKrCdRom& drive, int form, TCommandResult* command) {
  // An edit that changes nothing writes the defaults back unchanged.
  return RewriteErrorRecoveryDefaults(exec, drive, form, [](uint8_t*, uint32_t) {}, command);
}

// Sends a header and a single 8-byte block descriptor with no mode page; the block length fills
// descriptor bytes 5 to 7, so 2048 becomes 00 08 00 and anything above 24 bits is refused.
bool CdbSetBlockLength(TScsiExec exec, const TKrCdRom& drive, uint8_t density, uint32_t blockLength, int form) {
  if (blockLength > 0xFFFFFF) return false;
  const bool tenByte = UsesTenByteMode(drive, form);
  TKrParagraphBoundaryBuffer area(kModeBufferSize);
  uint8_t* list = area.GetBuffer();
  if (list == nullptr) return false;
  std::memset(list, 0, kModeBufferSize);
  const uint32_t header = HeaderSize(tenByte);
  if (tenByte) {
    list[7] = 8;
  } else {
    list[3] = 8;
  }
  uint8_t* descriptor = list + header;
  descriptor[0] = density;
  PutBe24(descriptor + 5, blockLength);
  return ModeSelect(exec, drive, tenByte, list, header + 8).Good();
}

bool CdbGetBlockLength(TScsiExec exec, const TKrCdRom& drive, int form, uint8_t& density, uint32_t& blockLength) {
  const bool tenByte = UsesTenByteMode(drive, form);
  TKrParagraphBoundaryBuffer area(kModeBufferSize);
  uint8_t* answer = area.GetBuffer();
  if (answer == nullptr) return false;
  const uint32_t header = HeaderSize(tenByte);
  // Room for one 8-byte block descriptor is asked for besides page 01.
  if (!ModeSense(exec, drive, tenByte, kPageErrorRecovery, answer, header + 8 + kErrorRecoveryRoom)) return false;
  const uint32_t descriptors = tenByte ? (uint32_t{answer[6]} << 8) | answer[7] : answer[3];
  // Fails when the drive returned no complete block descriptor; only the first descriptor is read.
  if (descriptors < 8) return false;
  const uint8_t* descriptor = answer + header;
  density = descriptor[0];
  blockLength = uint32_t{descriptor[5]} << 16 | uint32_t{descriptor[6]} << 8 | descriptor[7];
  return true;
}

// Copies up to `count` bytes from the start of the capabilities page, bounded by what remains of
// the buffer after it.
bool CdbGetCapabilitiesPage(TScsiExec exec, const TKrCdRom& drive, int form, uint32_t count, uint8_t* buffer) {
  const bool tenByte = UsesTenByteMode(drive, form);
  TKrParagraphBoundaryBuffer area(kModeBufferSize);
  uint8_t* answer = area.GetBuffer();
  if (answer == nullptr) return false;
  std::memset(answer, 0, kModeBufferSize);
  if (!ModeSense(exec, drive, tenByte, kPageCapabilities, answer, kModeBufferSize)) return false;
  const int offset = LocateModePage(answer, kModeBufferSize, tenByte, kPageCapabilities, 2);
  if (offset < 0) return false;
  const uint32_t copied = std::min<uint32_t>(count, kModeBufferSize - static_cast<uint32_t>(offset));
  if (copied > 0) std::memcpy(buffer, answer + offset, copied);
  return true;
}

// The sample is reset first, so a failed read never leaves values from an earlier call.
bool CdbReadSubQ(TScsiExec exec, const TKrCdRom& drive, int64_t frame, TSubQSector& sample,
                 TCommandResult* command) {
  sample = TSubQSector{};
  TKrParagraphBoundaryBuffer area(kFormattedQSize);
  uint8_t* q = area.GetBuffer();
  if (q == nullptr) return false;
  std::memset(q, 0, kFormattedQSize);
  // The status is not trusted either way: a rejected read leaves the zeroed area.
  const TCommandResult r =
      CdbReadCdEx(exec, drive, frame, 1, 0, /*sync=*/false, /*edcEcc=*/false, /*userData=*/false, 0, 2, q);
  if (command != nullptr) *command = r;
  // How the Q bytes are decoded depends on whether the drive is a Plextor.
  return DecodeSubQ(q, drive.IsPlextor(), sample);
}

bool CdbReadSubQCdda(TScsiExec exec, const TKrCdRom& drive, int64_t frame, TSubQSector& sample,
                     TCommandResult* command) {
  sample = TSubQSector{};
  TKrParagraphBoundaryBuffer area(kRawWithQSize);
  uint8_t* data = area.GetBuffer();
  if (data == nullptr) return false;
  std::memset(data, 0, kRawWithQSize);
  // Sub-code 1 returns the raw sector followed by its Q bytes, so decoding starts at
  // kRawSectorSize; as with the READ CD form, a rejected read leaves zeros.
  const TCommandResult r = CdbReadCdda(exec, drive, frame, 1, /*subCode=*/1, data);
  if (command != nullptr) *command = r;
  return DecodeSubQ(data + kRawSectorSize, /*plainValues=*/false, sample);
}
