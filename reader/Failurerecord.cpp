/*
 * Maps each recorded frame to its mark and whether its one retry is spent. Failed reads add
 * entries, good reads erase them, and Next lets a batch stop at the first recorded frame.
 */
#include "reader/Failurerecord.h"

#include <limits>

void TFailureRecord::Forget() {
  Frames.clear();
  Named = TNaming::Unknown;
  SendsBefore = false;
}

void TFailureRecord::Note(int64_t frame, TMark mark) {
  // Adds a Suspect entry when the frame is absent; a Failing mark is never turned back to Suspect.
  TEntry& entry = Frames[frame];
  if (mark == TMark::Failing) entry.Mark = mark;
}

void TFailureRecord::ReadGood(int64_t first, int64_t end) {
  // Erases the half-open range [first, end); nothing when first >= end.
  Frames.erase(Frames.lower_bound(first), Frames.lower_bound(end));
}

bool TFailureRecord::Failing(int64_t frame) const {
  const auto it = Frames.find(frame);
  return it != Frames.end() && it->second.Mark == TMark::Failing;
}

int64_t TFailureRecord::Next(int64_t frame) const {
  const auto it = Frames.lower_bound(frame);
  return it == Frames.end() ? std::numeric_limits<int64_t>::max() : it->first;
}

bool TFailureRecord::RetryDue(int64_t frame) const {
  const auto it = Frames.find(frame);
  return it != Frames.end() && it->second.Mark == TMark::Failing && !it->second.Retried;
}

void TFailureRecord::RetryGiven(int64_t frame) {
  const auto it = Frames.find(frame);
  if (it != Frames.end()) it->second.Retried = true;
}
