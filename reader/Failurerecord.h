#pragma once
// The frames of the disc in the drive that failed to read, kept across the jobs of a
// rescue (the volume read, each copy, the scan), so that a slow failure is paid once per
// disc and not once per job: no batch runs over a recorded frame, a frame known to fail is
// not read again, and each one gets one more try, once, in a retry pass at the end of a
// job that needs it. Dropped when the disc may have changed.
#include <cstdint>
#include <map>

class TFailureRecord {
 public:
  // Failing: the drive failed it, as the block a failed read named or as a read of it
  // alone. Suspect: in a failed batch whose failure named no block of its own; it counts
  // only once read alone.
  enum class TMark : uint8_t { Suspect, Failing };

  // Another drive, or other settings: the frames and what the drive showed.
  void Forget();
  // Another disc: the frames.
  void ForgetFrames() { Frames.clear(); }
  void Note(int64_t frame, TMark mark);
  // Frames first..end-1 read good: no longer recorded.
  void ReadGood(int64_t first, int64_t end);
  bool Failing(int64_t frame) const;
  // The first recorded frame at or after `frame`; none: INT64_MAX.
  int64_t Next(int64_t frame) const;
  // The frame's one retry of the rescue is still to come.
  bool RetryDue(int64_t frame) const;
  void RetryGiven(int64_t frame);

  // What failed reads showed of the drive. The block its sense names: the failing one, as
  // a failure naming a block past its read's start shows; or the read's first one whatever
  // failed, as such a block that then reads alone suggests (until a failing one is named).
  enum class TNaming : uint8_t { Unknown, FailingBlock, FirstBlock };
  TNaming Naming() const { return Named; }
  void SawNaming(TNaming naming) {
    if (Named != TNaming::FailingBlock) Named = naming;
  }
  // It sends the blocks before the failing one as recorded, as a read of them alone
  // showed (a drive may leave them unsent or send garbage instead).
  bool SendsBlocksBefore() const { return SendsBefore; }
  void SawBlocksBefore() { SendsBefore = true; }

 private:
  struct TEntry {
    TMark Mark = TMark::Suspect;
    bool Retried = false;
  };
  std::map<int64_t, TEntry> Frames;
  TNaming Named = TNaming::Unknown;
  bool SendsBefore = false;
};
