// Writes an image set: streams the .img and .sub sector by sector from the inputs, then
// the .ccd and .flt, all under temporary names that are renamed into place at the end.
#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "emulator/DiscBuilder.h"
#include "emulator/ImageSet.h"
#include "sector/Address.h"
#include "sector/Datasector.h"
#include "sector/SectorEncoder.h"

namespace emu {

namespace {

namespace fs = std::filesystem;

// Each sector's 96-byte sub-channel block is stored channel by channel: the twelve P bytes come
// first (WritePregapSub sets them), then the twelve Q bytes starting here.
constexpr size_t kQOffset = 12;
// Sectors gathered in memory before one write to each stream, so the .img gets 256 × 2352-byte
// writes rather than one write per sector.
constexpr size_t kBatchSectors = 256;
constexpr uint8_t kLeadOutTrack = 0xAA;
constexpr uint8_t kPointFirstTrack = 0xA0;
constexpr int32_t kLeadInRepeats = 3;  // each TOC entry fills three frames in a row

// A file written under a temporary name; removed unless moved into place.
class PendingFile {
 public:
  // The temporary name is the final path plus ".part-" and the process id (for example
  // "disc.img.part-4242"), so two builds of the same set in different processes never write into
  // the same temporary file.
  explicit PendingFile(fs::path final) : Final(std::move(final)) {
    Temp = Final;
    Temp += ".part-" + std::to_string(::getpid());
  }
  // Every early return in BuildImageSet ends here: a file that was never placed has its temporary
  // removed, so a failed build leaves no partial files behind.
  ~PendingFile() {
    if (!Placed) {
      std::error_code ec;
      fs::remove(Temp, ec);
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const fs::path& TempPath() const { return Temp; }
  const fs::path& FinalPath() const { return Final; }

  // Without overwrite, renameat2 with RENAME_NOREPLACE fails with EEXIST if the final name exists
  // by then; with overwrite, a plain rename replaces it in one step.
  bool Place(bool overwrite, std::string& error) {
    int rc = overwrite ? ::rename(Temp.c_str(), Final.c_str())
                       : ::renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, Final.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && !overwrite && (errno == EINVAL || errno == ENOSYS)) {
      // The file system cannot rename without replacing: a hard link never replaces either.
      rc = ::link(Temp.c_str(), Final.c_str());
      // The temporary name is removed only after the link succeeded, because the data now also
      // lives under the final name.
      if (rc == 0) ::unlink(Temp.c_str());
    }
    if (rc != 0) {
      // errno comes from the last call that failed (rename, renameat2 or link); EEXIST gets a
      // fixed wording, and main looks for that wording to suggest --force.
      error = Final.string() + (errno == EEXIST ? ": already exists" : ": " + std::string(std::strerror(errno)));
      return false;
    }
    Placed = true;
    return true;
  }

  // Takes a placed file back out (a later file of the set could not be placed).
  void Withdraw() {
    // Only a file that this object placed is removed; a failed or never-tried Place leaves the
    // final name alone.
    if (!Placed) return;
    std::error_code ec;
    fs::remove(Final, ec);
  }

 private:
  fs::path Final, Temp;
  bool Placed = false;
};

class ImageStreams {
 public:
  ImageStreams(const fs::path& img, const fs::path& sub)
      : Img(img, std::ios::binary | std::ios::trunc), Sub(sub, std::ios::binary | std::ios::trunc) {
    // Reserving a full batch up front means the vectors never reallocate, because Put flushes as
    // soon as a batch is full.
    MainBatch.reserve(kBatchSectors * kRawSectorSize);
    SubBatch.reserve(kBatchSectors * kSubchannelSize);
  }
  bool Open() const { return Img.is_open() && Sub.is_open(); }
  void Put(const uint8_t* main, const uint8_t* sub) {
    MainBatch.insert(MainBatch.end(), main, main + kRawSectorSize);
    SubBatch.insert(SubBatch.end(), sub, sub + kSubchannelSize);
    // Both batches grow by one sector per Put, so they always hold the same number of sectors;
    // checking the main batch alone is enough to flush both.
    if (MainBatch.size() >= kBatchSectors * kRawSectorSize) Flush();
  }
  bool Finish() {
    // Writes the last partial batch (fewer than 256 sectors). A stream's fail state stays set once
    // set, so this one check also covers errors from every earlier Flush.
    Flush();
    Img.close();
    Sub.close();
    return !Img.fail() && !Sub.fail();
  }

 private:
  void Flush() {
    // Write errors are not checked here; they stay in the stream state until Finish reads it.
    Img.write(reinterpret_cast<const char*>(MainBatch.data()), static_cast<std::streamsize>(MainBatch.size()));
    Sub.write(reinterpret_cast<const char*>(SubBatch.data()), static_cast<std::streamsize>(SubBatch.size()));
    MainBatch.clear();
    SubBatch.clear();
  }
  std::ofstream Img, Sub;
  std::vector<uint8_t> MainBatch, SubBatch;
};

// Produces the sectors of the image in LBA order.
class SectorSource {
 public:
  // Holds references only: the spec, the layout and the streams must outlive the source.
  SectorSource(const DiscSpec& spec, const DiscLayout& layout, ImageStreams& out)
      : Spec(spec), Layout(layout), Out(out) {}

  bool Run(std::string& error) {
    // The image is written strictly in LBA order: each session's tracks, then the gap before the
    // next session. No gap follows the last session, so the image ends where the last session's
    // lead-out begins.
    for (size_t s = 0; s < Layout.Sessions.size(); ++s) {
      const SessionLayout& session = Layout.Sessions[s];
      for (int t = session.FirstTrack; t <= session.LastTrack; ++t)
        if (!WriteTrack(Layout.Tracks[t], Spec.Sessions[s].Tracks[t - session.FirstTrack], error)) return false;
      if (s + 1 < Layout.Sessions.size()) WriteGap(s);
    }
    return true;
  }

 private:
  bool WriteTrack(const TrackLayout& track, const TrackSpec& spec, std::string& error) {
    // A recorded pregap comes first: zero user data encoded as the track's kind, with index 0 Q
    // frames. It never sets the end-of-file bits.
    if (track.PregapRecorded) {
      std::array<uint8_t, kRawSectorSize> zero{};
      for (int32_t lba = track.PregapLba; lba < track.StartLba; ++lba) {
        ClearSector();
        EncodeData(track.Kind, lba, zero.data(), false);
        WritePregapSub(track, lba);
        Emit(lba);
      }
    }
    std::ifstream in(spec.File, std::ios::binary);
    // DataOffset skips to the start of the payload, which for a WAV file is its data chunk.
    if (!in || !in.seekg(static_cast<std::streamoff>(track.DataOffset))) {
      error = spec.File.string() + ": cannot read the file";
      return false;
    }
    const uint32_t unit = InputSectorBytes(spec);
    std::array<uint8_t, kRawSectorSize> payload{};
    uint64_t remaining = track.DataBytes;
    for (int32_t lba = track.StartLba; lba < track.EndLba; ++lba) {
      // Handles a short last sector: with 2048-byte units and 5000 data bytes, the sectors take
      // 2048, 2048 and 904 bytes. The rest of the last payload keeps the zeros from fill, and any
      // later sector reads 0 bytes.
      const uint64_t take = std::min<uint64_t>(unit, remaining);
      payload.fill(0);
      // The input was sized when the disc was planned, so a short read here means the file shrank
      // since then.
      if (!in.read(reinterpret_cast<char*>(payload.data()), static_cast<std::streamsize>(take))) {
        error = spec.File.string() + ": the file ended early (changed while the disc was built?)";
        return false;
      }
      remaining -= take;
      ClearSector();
      if (spec.RawSectors) PlaceRawSector(lba, payload.data());
      else EncodeData(track.Kind, lba, payload.data(), lba + 1 == track.EndLba);
      EncodeTrackQ(track, lba);
      Emit(lba);
    }
    return true;
  }

  // With mode-Q frames on, the frames ModeQAdrAt picks carry the catalogue or ISRC instead of a
  // position. Every other frame gets ADR 1, index 1, a relative time that is 0 at StartLba, and
  // the absolute time from LbaToFrames.
  void EncodeTrackQ(const TrackLayout& track, int32_t lba) {
    uint8_t* q = Sub.data() + kQOffset;
    const uint8_t adr = Spec.ModeQFrames ? ModeQAdrAt(lba, track.Kind) : 1;
    if (adr != 1) return EncodeModeQFrame(q, track.Control, adr, lba);
    EncodeQFrame(q, track.Control, static_cast<uint8_t>(track.Number), 1, lba - track.StartLba, LbaToFrames(lba));
  }

  // The lead-out of session s, the lead-in of the next and, unless it is recorded as the
  // next track's pregap, that session's first pregap. Their main channel stays zero; a
  // bare disc has no sub-channel there either.
  void WriteGap(size_t s) {
    const SessionLayout& session = Layout.Sessions[s];
    const TrackLayout& next = Layout.Tracks[Layout.Sessions[s + 1].FirstTrack];
    // The lead-out spans [LeadOutLba, leadIn), and the next session's lead-in spans [leadIn,
    // leadIn + kLeadInFrames).
    const int32_t leadIn = session.LeadOutLba + session.LeadOutFrames;
    // When the next track's pregap is recorded, WriteTrack writes it, so the gap stops at
    // PregapLba; otherwise the gap runs up to StartLba.
    const int32_t end = next.PregapRecorded ? next.PregapLba : next.StartLba;
    // Lead-out frames carry the control bits of the session's last track.
    const uint8_t control = Layout.Tracks[session.LastTrack].Control;
    std::vector<TocDescriptor> toc;
    for (const TocDescriptor& d : SessionToc(Layout, s + 1, TocDamage{}))
      if (d.AdrControl >> 4 == 1) toc.push_back(d);
    for (int32_t lba = session.LeadOutLba; lba < end; ++lba) {
      ClearSector();
      if (Spec.RecordLeadAreas && lba < leadIn)
        EncodeQFrame(Sub.data() + kQOffset, control, kLeadOutTrack, 1, lba - session.LeadOutLba, LbaToFrames(lba));
      else if (Spec.RecordLeadAreas && lba < leadIn + kLeadInFrames)
        EncodeLeadInQ(Sub.data() + kQOffset, toc[(lba - leadIn) / kLeadInRepeats % toc.size()], lba - leadIn);
      Emit(lba);
    }
  }

  // Mode-1 Q of a lead-in frame: track 0, the entry's point and values, the running time.
  static void EncodeLeadInQ(uint8_t* q, const TocDescriptor& d, int32_t running) {
    // The descriptor holds ADR in the high nibble, but Q byte 0 wants control high and ADR low, so
    // the nibbles are swapped.
    q[0] = static_cast<uint8_t>((d.AdrControl & 0x0F) << 4 | d.AdrControl >> 4);
    q[1] = 0;
    // Points up to 99 are track numbers and are written in BCD; points such as A0, A1 and A2 are
    // written as they are.
    q[2] = d.Point <= 99 ? BinToBcd(d.Point) : d.Point;
    const TPackedMsf time = FramesToMsf(running);
    q[3] = BinToBcd(PackedMsfMinute(time));
    q[4] = BinToBcd(PackedMsfSecond(time));
    q[5] = BinToBcd(PackedMsfFrame(time));
    q[6] = 0;
    q[7] = BinToBcd(d.PMin);
    q[8] = d.Point == kPointFirstTrack ? d.PSec : BinToBcd(d.PSec);  // A0 carries the disc type as it is
    q[9] = BinToBcd(d.PFrame);
    SetQFrameCrc(q);
  }

  void WritePregapSub(const TrackLayout& track, int32_t lba) {
    // The Q relative time counts down to 0 on the frame just before index 1. For example, with
    // PregapLba 150 and StartLba 300, lba 150 gets 149 and lba 299 gets 0.
    std::memset(Sub.data(), 0xFF, 12);  // P marks the pause
    EncodeQFrame(Sub.data() + kQOffset, track.Control, static_cast<uint8_t>(track.Number), 0,
                 track.StartLba - 1 - lba, LbaToFrames(lba));
  }

  void EncodeData(SectorKind kind, int32_t lba, const uint8_t* payload, bool lastOfFile) {
    const int64_t frame = LbaToFrames(lba);
    // Submode: data (0x08) or Form 2 (0x20); a recorder ends the file with EOR and EOF.
    const uint8_t endBits = lastOfFile ? 0x81 : 0x00;
    switch (kind) {
      // Audio has no header or error codes: the 2352 payload bytes become the main channel
      // unchanged.
      case SectorKind::Audio: std::memcpy(Main.data(), payload, kRawSectorSize); break;
      case SectorKind::Mode1: EncodeMode1Sector(Main.data(), frame, payload); break;
      case SectorKind::Mode2Form1: {
        const uint8_t subheader[4] = {0, 0, static_cast<uint8_t>(0x08 | endBits), 0};
        EncodeMode2Form1Sector(Main.data(), frame, subheader, payload);
        break;
      }
      case SectorKind::Mode2Form2: {
        const uint8_t subheader[4] = {0, 0, static_cast<uint8_t>(0x20 | endBits), 0};
        EncodeMode2Form2Sector(Main.data(), frame, subheader, payload, true);
        break;
      }
      case SectorKind::Mode2Formless: EncodeMode2FormlessSector(Main.data(), frame, payload); break;
    }
  }

  // A sector another tool wrote, with the header of the address where it lands: Mode 2
  // keeps its EDC and parity (they do not cover the header), Mode 1 is encoded anew.
  void PlaceRawSector(int32_t lba, const uint8_t* sector) {
    const int64_t frame = LbaToFrames(lba);
    std::memcpy(Main.data(), sector, kRawSectorSize);
    if (GetHeaderAddress(sector) == frame) return;
    // Any mode byte other than 1 takes the header-only path; only Mode 1 is rebuilt from its user
    // data at kMode1UserOffset.
    if (sector[kModeOffset] == 1) EncodeMode1Sector(Main.data(), frame, sector + kMode1UserOffset);
    else WriteSectorHeader(Main.data(), frame, sector[kModeOffset]);
  }

  void ClearSector() {
    // Each sector starts all zero, so bytes that no encoder writes stay zero, as does every
    // sub-channel byte other than Q (and P in pregaps).
    Main.fill(0);
    Sub.fill(0);
  }

  void Emit(int32_t lba) {
    // Damage is applied after the sub-channel is fully encoded. This covers every frame written
    // here (pregap, track, lead-out and lead-in), and overlapping ranges apply in spec order, so
    // an Xor listed after a Zero flips bits of zeros.
    for (const QDamage& damage : Spec.QDamages)
      if (lba >= damage.FirstLba && lba < damage.EndLba) Damage(damage, lba);
    Out.Put(Main.data(), Sub.data());
  }

  void Damage(const QDamage& damage, int32_t lba) {
    uint8_t* q = Sub.data() + kQOffset;
    switch (damage.Kind) {
      case QDamageKind::Zero: std::memset(q, 0, 12); break;
      case QDamageKind::BadCrc: {
        // Bytes 1-9 come from a xorshift generator seeded from the LBA, so the same LBA gets the
        // same garbage on every build. Byte 0 (control/ADR) is kept.
        uint32_t x = static_cast<uint32_t>(lba) * 2654435761u + 0x9E3779B9u;
        for (int i = 1; i < 10; ++i) {
          x ^= x << 13;
          x ^= x >> 17;
          x ^= x << 5;
          q[i] = static_cast<uint8_t>(x);
        }
        // XOR with a nonzero constant always changes the value, so the stored CRC never matches
        // the bytes it follows.
        const uint16_t wrong = static_cast<uint16_t>(QFrameCrc(q) ^ 0x5A5A);
        q[10] = static_cast<uint8_t>(wrong >> 8);
        q[11] = static_cast<uint8_t>(wrong);
        break;
      }
      case QDamageKind::WrongTrack: {
        // The lead-out's AA counts as track 0 and so becomes track 1; track 5 becomes 6 and track
        // 99 wraps to 1. Index 1 becomes 0 and any other index becomes 1, and the CRC is
        // recomputed so the frame still reads as valid.
        const int track = q[1] == 0xAA ? 0 : BcdToBin(q[1]);
        const int index = BcdToBin(q[2]);
        q[1] = BinToBcd(static_cast<uint8_t>(track % 99 + 1));
        q[2] = BinToBcd(index == 1 ? 0 : 1);
        SetQFrameCrc(q);
        break;
      }
      // The command-line tool limits Byte to 0-11. The CRC is not recomputed, so unless Byte is 10
      // or 11 the frame fails its CRC check.
      case QDamageKind::Xor: q[damage.Byte] ^= damage.Mask; break;
    }
  }

  const DiscSpec& Spec;
  const DiscLayout& Layout;
  ImageStreams& Out;
  std::array<uint8_t, kRawSectorSize> Main{};
  std::array<uint8_t, kSubchannelSize> Sub{};
};

fs::path BaseName(const fs::path& name) {
  const std::string ext = name.extension().string();
  // Only these four extensions are dropped: "disc.iso" stays as it is and yields "disc.iso.img".
  if (ext == ".ccd" || ext == ".img" || ext == ".sub" || ext == ".flt") return fs::path(name).replace_extension();
  return name;
}

fs::path WithExtension(const fs::path& base, const char* ext) {
  fs::path p = base;
  // Appends instead of replacing, so a base such as "a.b" gives "a.b.img" and not "a.img".
  p += ext;
  return p;
}

}  // namespace

uint8_t ModeQAdrAt(int32_t lba, SectorKind kind) {
  // For example, lba 1025 gives 2 for any kind, and lba 1050 gives 3 on audio but 1 on data.
  if (lba % 100 == 25) return 2;
  if (lba % 100 == 50 && kind == SectorKind::Audio) return 3;
  return 1;
}

void EncodeModeQFrame(uint8_t q[12], uint8_t control, uint8_t adr, int32_t lba) {
  // Catalogue 0123456789012 in BCD; ISRC "QN-LAB-26-00042" as five 6-bit characters
  // and BCD digits. Both end with the absolute frame.
  static constexpr std::array<uint8_t, 8> kCatalogue = {0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x20, 0x00};
  static constexpr std::array<uint8_t, 8> kIsrc = {0x85, 0x27, 0x1B, 0x20, 0x26, 0x00, 0x04, 0x20};
  // Control goes in the high nibble and ADR in the low nibble. Bytes 1-8 are the fixed contents
  // below, and byte 9 is the frame-within-second of the absolute time, in BCD.
  q[0] = static_cast<uint8_t>((control & 0x0F) << 4 | adr);
  std::copy_n((adr == 2 ? kCatalogue : kIsrc).begin(), 8, q + 1);
  q[9] = BinToBcd(static_cast<uint8_t>(LbaToFrames(lba) % 75));
  SetQFrameCrc(q);
}

bool BuildImageSet(const DiscSpec& spec, const fs::path& name, bool overwrite, std::string& error,
                   DiscLayout* layoutOut) {
  // Order of work: plan, refuse existing files, create directories, stream .img and .sub, write
  // .ccd and .flt from them, then place all four. Nothing is placed until every file is complete.
  if (name.empty() || name.filename().empty()) {
    error = "no output name given";
    return false;
  }
  DiscLayout layout;
  if (!PlanDisc(spec, layout, error)) return false;

  const fs::path base = BaseName(name);
  std::array<PendingFile, 4> files = {PendingFile(WithExtension(base, ".img")), PendingFile(WithExtension(base, ".sub")),
                                      PendingFile(WithExtension(base, ".ccd")), PendingFile(WithExtension(base, ".flt"))};
  std::error_code ec;
  if (!overwrite)
    for (const PendingFile& f : files)
      if (fs::symlink_status(f.FinalPath(), ec).type() != fs::file_type::not_found) {
        error = f.FinalPath().string() + ": already exists; not replaced";
        return false;
      }
  if (base.has_parent_path()) {
    fs::create_directories(base.parent_path(), ec);
    if (ec) {
      error = base.parent_path().string() + ": " + ec.message();
      return false;
    }
  }

  {
    // The inner block closes both streams before MappedSectorStore reopens the same temporary
    // files.
    ImageStreams streams(files[0].TempPath(), files[1].TempPath());
    if (!streams.Open()) {
      error = files[0].FinalPath().string() + ": cannot create the file (" + std::strerror(errno) + ")";
      return false;
    }
    SectorSource source(spec, layout, streams);
    // On any failure the PendingFile destructors remove the temporaries already written.
    if (!source.Run(error)) return false;
    if (!streams.Finish()) {
      error = files[0].FinalPath().string() + ": write failed (" + std::strerror(errno) + ")";
      return false;
    }
  }
  Disc disc = DescribeDisc(spec, layout);
  // The control file finds the pregaps in the image from the index 0 frames of the .sub.
  disc.Store = MappedSectorStore::Open(files[0].TempPath(), files[1].TempPath(), error);
  if (!disc.Store) return false;
  if (!WriteControlFile(files[2].TempPath(), disc, error) || !WriteFaultFile(files[3].TempPath(), disc, error))
    return false;

  for (size_t i = 0; i < files.size(); ++i) {
    // Files are placed in the order .img, .sub, .ccd, .flt. If one fails, the ones already placed
    // are withdrawn; the failed one and later ones are still temporaries, which their destructors
    // remove.
    if (!files[i].Place(overwrite, error)) {
      for (size_t j = 0; j < i; ++j) files[j].Withdraw();
      return false;
    }
  }
  // The caller's layout is filled only on success.
  if (layoutOut) *layoutOut = std::move(layout);
  return true;
}

}  // namespace emu
