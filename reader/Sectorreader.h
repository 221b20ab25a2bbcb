#pragma once
// Gives the 2352-byte image of the sector at a frame address, with the DataType it was
// read as. Keeps a read-ahead cache of the last batch; reads before the disc end
// (DiscEndAddress) with DataReadCmd and at or after it with ExtReadCmd, locating the
// sectors of a batch there by their sync and header.
//
// What "good" vouches for depends on the strategy (DataReadCmd / ExtReadCmd):
//   2 raw READ CD and 3 READ CDDA: a data sector carries a sync and a header naming its
//     own address, and with SoftEccEnabled its EDC holds (Mode 1 after correction). An
//     audio sector carries neither: it is the drive's word. A header naming another mode
//     than asked stands only with that mode's EDC; formless Mode 2 only where asked or
//     where no mode is known. Asked as Form 1 or Form 2, a sector is the form its
//     subheader names and is reported so. Without SoftEccEnabled nothing is checked and
//     an asked mode stands, before the disc end and beyond it.
//   0 READ CD user data and 1 typed READ CD: the drive's own correction is trusted. The
//     reader checks only that the transfer holds sectors of the asked type's size: fully
//     where the transport tells how many bytes arrived; over ASPI, which does not, a
//     sector of another type whose extra bytes are silence goes unseen. With
//     FastErrorSkip the drive does not correct at all and hands back what it read:
//     nothing here can tell that from data. Asked as Form 1 or Form 2, a sector the drive
//     refuses as that form (ILLEGAL MODE FOR THIS TRACK) or sends at the other's size is
//     read as the other form and reported so.
// Never good: a failed command without usable sense, the failing block under transfer
// block, a cached sector asked for under another type than it was read for.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "drive/Driveutility.h"
#include "drive/Krcdrom.h"
#include "drive/Transport.h"
#include "reader/Failurerecord.h"
#include "sector/Datasector.h"
#include "sector/Errorcorrectmode1.h"

constexpr int32_t kBeyondAttempts = 10;

class TSectorReader {
 public:
  TSectorReader();
  ~TSectorReader();
  TSectorReader(const TSectorReader&) = delete;
  TSectorReader& operator=(const TSectorReader&) = delete;

  // Copies the drive and its settings, each setting held to its documented range. Ends
  // a prepared job first (Release): nothing read before is served afterwards. Another
  // drive, or other settings, drop the record of failing sectors.
  void SetDrive(const TKrCdRom& drive, const TDriveSetting& setting);
  // Starts a job: allocates the cache and sets the drive's error-recovery page.
  void Prepare();
  // Ends the job: frees the cache and writes the drive's default error-recovery page back.
  void Release();
  // The disc in the drive may have changed (a new Start, a track list loaded, a medium
  // change any command of the reader met): what was recorded of its failing sectors, and
  // what the job's retries read of them, is dropped.
  void ForgetDisc();

  // Reads the sector at `address` as `dataType` (its user-data geometry, and the
  // expected type of typed reads). `reportedType` is the DataType of the image, 0 on
  // failure. False: the sector could not be read. Before the disc end a sector the record
  // knows to fail is not read again: it fails at once, zeros.
  bool ReadSector(int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer);

  // The retry pass at the end of a job: the sectors before the disc end this job asked
  // for that failed and are owed their one more try on this disc, in address order...
  std::vector<int64_t> OwedRetries() const;
  // ...and that try: one read of the sector alone. A sector it reads is served as read for
  // the rest of the job. False when it fails again, or the job does not owe it a try.
  bool RetrySector(int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer);
  // No batch of this job that starts below `end` runs past it: what lies there is no
  // sector this job asks for.
  void LimitReadAhead(int64_t end);

  // DataType of a raw, descrambled sector by its mode byte and subheader.
  static uint8_t DetectSectorType(const uint8_t* sector);
  // Good sectors of a failed read of `count` at `start`, from its fixed-format sense.
  int64_t GetGoodCount(int64_t start, int64_t count, const uint8_t* sense) const;

  const TDriveSetting& GetSetting() const { return Setting; }
  int64_t GetCacheStart() const;
  int64_t GetCacheCount() const;
  // Slots the cache holds; 0 when no cache is allocated.
  uint32_t GetCacheCapacity() const;
  uint8_t GetErrorRecoveryByte() const;
  // The system refused a read command of this job (READ CDDA, to a process without the
  // raw-I/O right): the sectors asked with it failed without reaching the drive.
  bool ReadRefused() const;

 private:
  // What lives only while a job runs (SectorreaderJob.h).
  struct TJob;
  // What one read command did.
  struct TReadOutcome {
    int64_t Good = 0;                 // leading sectors that arrived good
    uint32_t Count = 0;               // sectors asked
    uint32_t Size = kRawSectorSize;   // bytes of each as asked
    size_t Residual = 0;              // bytes not transferred, when the transport told
    bool Ended = false;               // GOOD
    bool Reset = false;               // the drive was reset under it (time-out, UNIT ATTENTION 29)
    bool Refused = false;             // the system refused it: no repeat of it reaches the drive
    bool TimedOut = false;            // it ran past its time-out (the host then reset the drive)
    bool DriveFailed = false;         // a medium or hardware error, a time-out
    bool MediumChanged = false;       // UNIT ATTENTION 28: the disc may be another one
    bool OtherType = false;           // ILLEGAL MODE FOR THIS TRACK: a sector of another type than asked
    std::optional<int64_t> Named;     // the block a MEDIUM ERROR named
  };
  // Alone: the batch is to be read again as its first sector alone.
  enum class TLocate : uint8_t { Located, NotLocated, Failed, Alone };
  // A first read, or the one retry of a failing sector.
  enum class TTry : uint8_t { First, Retry };

  bool Read(int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer, TTry attempt);
  void ClearCache();
  uint8_t* Slot(int64_t index) const;
  int32_t* Status() const;
  // A sector the job asked for failed: it is owed its retry when the record has one due.
  void Owe(int64_t address);
  // One read of a sector beside `address` that the record does not hold, so that the
  // drive's cache no longer holds the outcome of `address`.
  void ReadBeside(int64_t address, uint8_t dataType);
  TReadOutcome OutcomeOf(const TCommandResult& result, int64_t start, uint32_t count) const;
  // The four read commands: `count` sectors into `buffer` (count x 2352 bytes).
  TReadOutcome ReadCdUser(int64_t start, uint32_t count, uint8_t* buffer);
  TReadOutcome ReadCdTyped(int64_t start, uint32_t count, uint8_t* buffer, uint8_t expectedType);
  TReadOutcome ReadCdRaw(int64_t start, uint32_t count, uint8_t* buffer);
  TReadOutcome ReadCddaRaw(int64_t start, uint32_t count, uint8_t* buffer);
  // The cooked transfer holds `good` sectors of the asked size and nothing more (a batch
  // that ran into sectors of another type returns them at their own size).
  bool TransferFits(const TReadOutcome& read, const uint8_t* data, int64_t good) const;
  // Sectors of a raw batch that hold up and carry the header of their own address.
  // verify: the batch failed, so each sector must also show its sync and a matching EDC.
  int64_t CheckRawBatch(uint8_t* data, int64_t address, int64_t good, uint8_t dataType, bool verify);
  static bool EdcHolds(const uint8_t* sector, uint8_t dataType);
  // An XA track interleaves Form 1 and Form 2 sectors: a raw sector asked as either is
  // the form its subheader names. Any other type stays.
  static uint8_t XaForm(const uint8_t* sector, uint8_t dataType);
  // User data a cooked read of `dataType` brings a sector: a Form 2 sector's comes with
  // its EDC field (2,328 bytes) from some drives, without it (2,324) from others.
  uint32_t CookedSize(uint8_t dataType) const;
  // A whole GOOD cooked read of Form 2 sectors tells which the drive sends; `read` takes it.
  void LearnForm2Size(TReadOutcome& read);
  // One data-area read, cut to the sectors it can vouch for; alone when the batch failed
  // and named no block of its own. `otherType`: a cooked read showed the first sector to
  // be of another type than asked.
  int64_t ReadBatch(uint32_t command, int64_t address, uint32_t count, uint8_t dataType, uint8_t* data,
                    bool& otherType);
  // A failed batch named its own first block, from a drive not known to name the failing
  // one: that block is, when the rest of the batch reads (which costs no failed read
  // where it is the only bad one).
  bool RestReads(uint32_t command, int64_t address, uint32_t count, uint8_t dataType, uint8_t* data);
  // A raw sector with a sync whose header names `address`.
  static bool IsSectorAt(const uint8_t* sector, int64_t address);
  TReadOutcome IssueRead(uint32_t command, int64_t start, uint32_t count, uint8_t dataType, uint8_t* buffer);
  // Records what a read showed of the frames it asked for.
  void Remember(const TReadOutcome& read, int64_t start);
  // Sectors of a read of up to `count` from `start` that stops before the first recorded
  // frame, a sector kept from its retry and the job's read-ahead limit, but takes at least
  // `least` (beyond the disc end two, so that an answer shifted by bytes still holds a
  // whole sector).
  uint32_t AroundFailures(int64_t start, uint32_t count, uint32_t least) const;
  TReadOutcome SendRead(uint32_t command, int64_t start, uint32_t count, uint8_t dataType, uint8_t* buffer);
  // Writes page 01 as the settings ask and reads back what the drive took.
  bool ApplyErrorRecovery();
  // ForgetDisc when `command` met a medium change; whether it did.
  bool DiscChanged(const TCommandResult& command);
  // Sectors of a failed batch that a read of them alone vouches for, or all of them when
  // the drive showed it sends such blocks as recorded. `read` becomes the read that vouched.
  int64_t Confirmed(uint32_t command, int64_t address, TReadOutcome& read, uint8_t dataType, uint8_t* data);

  // The answer to an audio-view read holds data sectors as data: user data of the asked
  // mode without a sync, or raw sectors that are not scrambled.
  bool AnsweredAsData(const TReadOutcome& read, const uint8_t* data, int64_t bytes, uint8_t dataType) const;
  // The drive refuses audio-type reads of data sectors (ILLEGAL MODE FOR THIS TRACK), as
  // one READ CD of the CD-DA type at `start` tells; asked once a job.
  bool AudioReadsRefused(int64_t start);
  bool ReadBefore(uint32_t command, int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer,
                  TTry attempt);
  bool ReadBeyond(uint32_t command, int64_t address, uint8_t dataType, uint8_t& reportedType, uint8_t* buffer);
  TLocate LocateCooked(const TReadOutcome& read, uint8_t* data, int64_t bytes, int32_t& offset, int64_t address,
                       uint8_t dataType, bool readAtAddress);
  TLocate LocateRaw(const uint8_t* data, int64_t bytes, int32_t& offset, int64_t address, uint8_t dataType);
  TLocate LocateAsAudio(const uint8_t* data, int64_t bytes, int32_t& offset, int64_t address, uint8_t dataType);
  // The locate step of the command: as audio, raw or cooked.
  TLocate LocateBatch(uint32_t command, bool asAudio, const TReadOutcome& read, uint8_t* data, int64_t bytes,
                      int32_t& offset, int64_t address, uint8_t dataType, bool readAtAddress);
  enum class TDescramble : uint8_t { All, OnlyScrambled };
  TLocate LocateBySync(const uint8_t* data, int64_t bytes, int32_t sync, int32_t& offset, int64_t address,
                       uint8_t dataType, TDescramble descramble);
  // Corrects a raw sector of the type (Mode 1) or checks its EDC (Form 1, Form 2);
  // false when it does not hold up. Other types carry nothing to check.
  bool HoldsUp(uint8_t* sector, uint8_t dataType);
  // Classifies and corrects slot i as the settings say; true when it may be reported.
  bool CheckSlot(int64_t index, uint8_t dataType);
  // The mode a raw sector proves itself as when read for `asked`; dtUnknown for none.
  uint8_t ProvenType(uint8_t* sector, uint8_t asked);
  // The sector carries a matching EDC of that mode (a Form 2 sector without one does not).
  static bool ShowsEdcOf(const uint8_t* sector, uint8_t type);

  TKrCdRom CdRom;
  TDriveSetting Setting;
  // What the reader knows of the disc: the one thing that outlives a job.
  TFailureRecord Failures;
  std::unique_ptr<TJob> Job;
  TMode1ErrorCorrect Corrector;
};

// One job of the sector reader: Prepare when it starts, Release on every way out, so
// that the drive's error-recovery page never stays changed and nothing of the job but
// the record of failing sectors outlives it. Given the engine's drive utility, the utility
// writes the default page back too, before the release, and a medium change its commands
// met (a spin-up or a page write of the job) drops the record at the start and the end.
class TReaderSession {
 public:
  explicit TReaderSession(TSectorReader& reader, TDriveUtility* utility = nullptr);
  ~TReaderSession();
  TReaderSession(const TReaderSession&) = delete;
  TReaderSession& operator=(const TReaderSession&) = delete;

 private:
  void TakeMediumChange();

  TSectorReader& Reader;
  TDriveUtility* Utility;
};
