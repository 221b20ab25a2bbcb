#pragma once
// The texts of the messages that tell how an operation ended: the reason a run failed,
// and what a volume read, copy or scan could not read.
#include <cstddef>
#include <string>
#include <vector>

#include "recovery/Extractjob.h"
#include "recovery/Isoextracter.h"
#include "worker/Progresscodes.h"

// Names of damaged files a message lists before it counts the rest.
constexpr size_t kDamagedNamesShown = 5;

// The reason for a failure code, for the line after the failure message; empty for
// fcNone and for a code this program does not know.
const char* FailureText(TFailureCode code);

// The damage in short: the directory sectors that could not be read, then of each kind
// (files holding zero-filled sectors, folders whose listing was lost, folders left empty,
// files under the other tree's names) how many, the first few names and how many more;
// empty when nothing was damaged.
std::string DamageText(const TIsoExtracter::TDamage& damage);
// Every name of every kind, where the short text leaves names out; else empty.
std::string DamageDetails(const TIsoExtracter::TDamage& damage);

// What a copy command could not copy or make: one with its message, path and reason; of
// several, how many, the first few with their reasons and how many more (all of them:
// `shown` SIZE_MAX).
std::string CopyFailureText(const std::vector<TFileCopyJob::TFailed>& failed, size_t shown = kDamagedNamesShown);
