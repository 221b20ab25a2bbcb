/*
 * Parses a full TOC answer (READ TOC format 2) into a TDiscToc. RawTocDescriptorCount checks the
 * header's data length against the buffer, and IsFullTocShape checks that every descriptor's
 * session lies in the header's session range. ConvertRawTocBcd turns BCD fields into binary in
 * place, and runs before parsing when the drive answers in BCD. ParseRawToc checks the shape,
 * Collect gathers the descriptors into per-track and per-session tables, TrackEnds works out where
 * each track ends, and FillTracks and FillSessions build the result, which is copied into toc only
 * on success.
 */
#include "drive/Disctoc.h"

#include <algorithm>
#include <array>

#include "sector/Bytes.h"

namespace {

// POINT values of the descriptors that are not track starts; a track descriptor uses POINT 1..99.
constexpr uint8_t kPointFirstTrack = 0xA0;
constexpr uint8_t kPointLastTrack = 0xA1;
constexpr uint8_t kPointLeadOut = 0xA2;
constexpr uint8_t kPointNextArea = 0xB0;
constexpr uint8_t kPointFirstLeadIn = 0xC0;

// One descriptor as its eleven bytes lie in the answer. PMsf packs the P address, which holds a
// track start or lead-out address, or a track number in PMin for A0 and A1.
struct TRawDescriptor {
  uint8_t Session, AdrControl, Tno, Point, Min, Sec, Frame, Zero, PMin, PSec, PFrame;
  uint8_t Adr() const { return AdrControl >> 4; }
  uint8_t Control() const { return AdrControl & 0x0F; }
  TPackedMsf PMsf() const { return MakeMsf(PMin, PSec, PFrame); }
};

// The caller keeps index below RawTocDescriptorCount, so the read stays inside the buffer.
TRawDescriptor DescriptorAt(const uint8_t* raw, size_t index) {
  const uint8_t* d = raw + kRawTocHeaderSize + index * kRawTocDescriptorSize;
  return {d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10]};
}

void BcdInPlace(uint8_t& b) { b = BcdToBin(b); }

}  // namespace

// Returns -1 for a null buffer or one shorter than the header, for a length that leaves a partial
// descriptor, or for descriptors that would run past `size`. The data length counts the two header
// bytes after itself, hence the -2: a length of 2 plus three descriptor sizes gives 3.
int RawTocDescriptorCount(const uint8_t* raw, size_t size) {
  if (raw == nullptr || size < kRawTocHeaderSize) return -1;
  const size_t dataLength = GetBe16(raw);
  if (dataLength < 2 || (dataLength - 2) % kRawTocDescriptorSize != 0) return -1;
  const size_t count = (dataLength - 2) / kRawTocDescriptorSize;
  const size_t room = (size - kRawTocHeaderSize) / kRawTocDescriptorSize;
  if (count > room) return -1;
  return static_cast<int>(count);
}

// Collect indexes Sessions by each descriptor's session byte without its own check, so this test
// must pass first.
bool IsFullTocShape(const uint8_t* raw, size_t size) {
  const int count = RawTocDescriptorCount(raw, size);
  if (count <= 0) return false;
  const uint8_t first = raw[2];
  const uint8_t last = raw[3];
  if (first < 1 || first > last || last > 99) return false;
  for (int i = 0; i < count; ++i) {
    const uint8_t session = DescriptorAt(raw, static_cast<size_t>(i)).Session;
    if (session < first || session > last) return false;
  }
  return true;
}

// Converts only the fields each POINT kind carries: PMin for A0/A1, the P address for A2 and C0,
// both addresses for B0, and for any other POINT the POINT itself and its P address. A bad count
// (-1) converts nothing.
void ConvertRawTocBcd(uint8_t* raw, size_t size) {
  const int count = RawTocDescriptorCount(raw, size);
  for (int i = 0; i < count; ++i) {
    uint8_t* d = raw + kRawTocHeaderSize + static_cast<size_t>(i) * kRawTocDescriptorSize;
    uint8_t& point = d[3];
    switch (point) {
      case kPointFirstTrack:
      case kPointLastTrack:
        BcdInPlace(d[8]);
        break;
      case kPointLeadOut:
      case kPointFirstLeadIn:
        BcdInPlace(d[8]), BcdInPlace(d[9]), BcdInPlace(d[10]);
        break;
      case kPointNextArea:
        BcdInPlace(d[4]), BcdInPlace(d[5]), BcdInPlace(d[6]);
        BcdInPlace(d[8]), BcdInPlace(d[9]), BcdInPlace(d[10]);
        break;
      default:
        BcdInPlace(point);
        BcdInPlace(d[8]), BcdInPlace(d[9]), BcdInPlace(d[10]);
        break;
    }
  }
}

namespace {

// What the descriptors say, gathered by track and session number before the tables
// are built. Indexed by track number 1..99; entry 100 stays 0 so that "start of the
// next track" of track 99 is defined.
struct TTrackInfo {
  TPackedMsf Start = 0;
  uint8_t Control = 0;
  uint8_t Session = 0;
  // Set once an ADR 1 descriptor gave the start; later descriptors of other ADR then leave the
  // start alone.
  bool FromAdr1 = false;
  bool Held = false;  // a descriptor gave its start
};
struct TSessionInfo {
  uint8_t FirstTrack = 0;
  uint8_t LastTrack = 0;
  TPackedMsf LeadOut = 0;
};
// FirstTrack starts at 255 and LastTrack at 0 so the min and max over A0/A1 take the first value
// seen. With neither descriptor present the range stays reversed, and ParseRawToc rejects it.
struct TCollected {
  std::array<TTrackInfo, 101> Tracks{};
  std::array<TSessionInfo, 100> Sessions{};  // by session number 1..99
  uint8_t FirstTrack = 255;
  uint8_t LastTrack = 0;
};

// Held is set for any ADR, so a descriptor of another ADR alone still gives the track a start and
// session, but no control bits.
void CollectTrack(const TRawDescriptor& d, TTrackInfo& track) {
  track.Held = true;
  // Mode-5 pointers share POINT numbers with tracks; they never replace a start that a
  // mode-1 descriptor gave.
  if (d.Adr() == 1) {
    track.Start = d.PMsf();
    track.Session = d.Session;
    track.Control = d.Control();
    track.FromAdr1 = true;
  } else if (!track.FromAdr1) {
    track.Start = d.PMsf();
    track.Session = d.Session;
  }
}

// Across sessions, the lowest A0 and highest A1 give the disc's track range. Each session keeps
// the last A0, A1 and A2 value it saw. Other POINTs are ignored here.
void Collect(const uint8_t* raw, size_t count, TCollected& c) {
  for (size_t i = 0; i < count; ++i) {
    const TRawDescriptor d = DescriptorAt(raw, i);
    TSessionInfo& session = c.Sessions[d.Session];  // 1..99, checked by the shape test
    if (d.Point == kPointFirstTrack) {
      c.FirstTrack = std::min(c.FirstTrack, d.PMin);
      session.FirstTrack = d.PMin;
    } else if (d.Point == kPointLastTrack) {
      c.LastTrack = std::max(c.LastTrack, d.PMin);
      session.LastTrack = d.PMin;
    } else if (d.Point == kPointLeadOut) {
      session.LeadOut = d.PMsf();
    } else if (d.Point >= 1 && d.Point <= 99) {
      CollectTrack(d, c.Tracks[d.Point]);
    }
  }
}

// Where each track of the disc range ends, by number: at the start of the next track the
// TOC holds in its session (one it lost ends no track), or at its session's lead-out.
std::array<TPackedMsf, 101> TrackEnds(const TCollected& c, const TDiscToc& result) {
  std::array<TPackedMsf, 101> ends{};
  for (unsigned k = c.FirstTrack; k <= c.LastTrack; ++k) {
    unsigned next = k + 1;
    while (next <= c.LastTrack && !c.Tracks[next].Held) ++next;
    const uint8_t session = c.Tracks[k].Session;  // 0 for a track the TOC lost
    const bool sameSession = next <= c.LastTrack && c.Tracks[next].Session == session;
    // Example: tracks 1 and 2 in session 1 and track 3 in session 2. Track 1 ends at track 2's
    // start, and track 2 at session 1's lead-out.
    ends[k] = sameSession ? c.Tracks[next].Start : c.Sessions[session].LeadOut;
  }
  // Each session's A1 wins over the first pass: its last track ends at that session's lead-out
  // even when a held track after it has the same session.
  for (unsigned s = 0; s < result.SessionCount; ++s) {
    const TSessionInfo& info = c.Sessions[result.FirstSession + s];
    // A session that names no usable last track cannot end one.
    if (info.LastTrack >= c.FirstTrack && info.LastTrack <= c.LastTrack) ends[info.LastTrack] = info.LeadOut;
  }
  return ends;
}

// One entry per track whose start the TOC holds, in number order: a track it lost has no
// start to list.
void FillTracks(const TCollected& c, const std::array<TPackedMsf, 101>& ends, TDiscToc& result) {
  // Counts entries, not track numbers: after a lost track, Tracks[i] no longer holds track i+1.
  unsigned t = 0;
  for (unsigned k = c.FirstTrack; k <= c.LastTrack; ++k) {
    if (!c.Tracks[k].Held) continue;
    TDiscTocTrack& entry = result.Tracks[t++];
    // FullStart and FullEnd begin equal to Start and End. ParseRawToc changes only the first
    // track's FullStart.
    entry.Start = entry.FullStart = c.Tracks[k].Start;
    entry.End = entry.FullEnd = ends[k];
    entry.TrackNo = static_cast<uint8_t>(k);
    entry.SessionNo = c.Tracks[k].Session;
    const uint8_t control = c.Tracks[k].Control;
    // Bits of the control nibble.
    entry.PreEmphasis = (control & 0x01) != 0;
    entry.CopyPermitted = (control & 0x02) != 0;
    entry.DataTrack = (control & 0x04) != 0;
    entry.FourChannel = (control & 0x08) != 0;
  }
  result.TrackCount = static_cast<uint8_t>(t);
}

// Start and TrackCount keep their defaults when the session's A0 or A1 falls outside the disc
// range, or when the two are reversed.
void FillSessions(const TCollected& c, TDiscToc& result) {
  auto inRange = [&](uint8_t track) { return track >= c.FirstTrack && track <= c.LastTrack; };
  for (unsigned s = 0; s < result.SessionCount; ++s) {
    const unsigned number = result.FirstSession + s;
    const TSessionInfo& info = c.Sessions[number];
    TDiscTocSession& entry = result.Sessions[s];
    entry.SessionNo = static_cast<uint8_t>(number);
    entry.FirstTrack = info.FirstTrack;
    entry.LastTrack = info.LastTrack;
    entry.LeadOut = info.LeadOut;
    // A first track that no descriptor held gives Start 0.
    if (inRange(info.FirstTrack)) entry.Start = c.Tracks[info.FirstTrack].Start;
    if (inRange(info.FirstTrack) && inRange(info.LastTrack) && info.FirstTrack <= info.LastTrack)
      entry.TrackCount = static_cast<uint8_t>(info.LastTrack - info.FirstTrack + 1);
  }
}

}  // namespace

// On false, toc is left untouched.
bool ParseRawToc(const uint8_t* raw, size_t size, TDiscToc& toc) {
  if (!IsFullTocShape(raw, size)) return false;
  TCollected c;
  Collect(raw, static_cast<size_t>(RawTocDescriptorCount(raw, size)), c);
  // Also fails when an A0 names track 0 or an A1 names a track above 99.
  if (c.FirstTrack < 1 || c.FirstTrack > c.LastTrack || c.LastTrack > 99) return false;

  TDiscToc result;
  result.FirstSession = raw[2];
  result.LastSession = raw[3];
  // The shape test keeps first ≤ last ≤ 99, so this is 1..99.
  result.SessionCount = static_cast<uint8_t>(result.LastSession - result.FirstSession + 1);
  result.FirstTrack = c.FirstTrack;
  result.LastTrack = c.LastTrack;
  const auto ends = TrackEnds(c, result);
  FillTracks(c, ends, result);
  FillSessions(c, result);

  // The first track's full range begins at address 0.
  if (result.TrackCount > 0) result.Tracks[0].FullStart = MakeMsf(0, 0, 0);
  result.LeadOut = ends[c.LastTrack];
  // The entry after the last track holds the lead-out as its start, so the last track can find its
  // end the same way as any other.
  result.Tracks[result.TrackCount].Start = result.LeadOut;
  toc = result;
  return true;
}
