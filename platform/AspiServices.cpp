/*
 * Implements the service table the ASPI manager module calls back into, and each call fetches
 * CurrentMachine() again. UnitCount and GetUnit report the machine's ScsiUnits by index. Execute
 * opens that unit's device for a single command and turns the outcome into the plain
 * AspiUnitResult. SignalEvent sets the Event that a request names as its completion handle.
 * UnitCount, GetUnit and Execute catch std::exception, so those exceptions never cross the C
 * boundary.
 */
#include <algorithm>
#include <exception>

#include "platform/AspiHost.h"
#include "platform/Event.h"
#include "platform/Machine.h"

namespace platform {
namespace {

uint32_t UnitCount(void*) {
  try {
    return static_cast<uint32_t>(CurrentMachine()->ScsiUnits().size());
  } catch (const std::exception&) {
    return 0;
  }
}

uint8_t GetUnit(void*, uint32_t index, AspiUnitInfo* info) {
  try {
    const auto machine = CurrentMachine();
    const auto& units = machine->ScsiUnits();
    // An index past the list or a null info returns 0 before any field is written.
    if (index >= units.size() || info == nullptr) return 0;
    info->HostKey = units[index].HostKey;
    info->Target = units[index].Target;
    info->Lun = units[index].Lun;
    info->DeviceType = units[index].DeviceType;
    info->EndsWithinTimeout = units[index].EndsWithinTimeout ? 1 : 0;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

void Execute(void*, uint32_t index, const uint8_t* cdb, uint8_t cdbLength, uint8_t direction, uint8_t* data,
             uint32_t length, uint32_t timeoutMs, AspiUnitResult* result) {
  *result = AspiUnitResult{};
  try {
    uint32_t error = kErrorNone;
    auto device = CurrentMachine()->OpenUnit(index, error);
    // A device that cannot be opened reports a transport failure with Refused 0, whatever error
    // OpenUnit set.
    if (!device) return;
    DataDirection dir = DataDirection::None;
    // A zero length gives DataDirection::None even when a direction flag is set.
    if (length > 0 && direction == kSrbDirIn) dir = DataDirection::In;
    if (length > 0 && direction == kSrbDirOut) dir = DataDirection::Out;
    const ExecResult r = device->Execute(std::span<const uint8_t>(cdb, cdbLength), dir,
                                         std::span<uint8_t>(data, length), timeoutMs);
    if (r.Scsi.TransportError) {
      result->Refused = r.Error == kErrorAccessDenied;
      return;
    }
    result->Completed = 1;
    result->Status = r.Scsi.Status;
    // Sense is cut to kSrbSenseLength bytes, and the rest of the zeroed array stays 0.
    std::copy_n(r.Scsi.Sense.begin(), std::min<size_t>(r.Scsi.SenseLength, kSrbSenseLength), result->Sense);
    // Residual is capped at the buffer length: a device residual of 4096 on a 2048-byte buffer
    // reports 2048.
    result->Residual = static_cast<uint32_t>(std::min<size_t>(r.Scsi.Residual, length));
  } catch (const std::exception&) {
    *result = AspiUnitResult{};
  }
}

void SignalEvent(void*, void* event) {
  if (event != nullptr) static_cast<Event*>(event)->Set();
}

}  // namespace

const AspiHostServices& HostServicesForAspi() {
  // The one table lives for the whole program, and its Context is null because no service reads
  // it.
  static const AspiHostServices services{nullptr, &UnitCount, &GetUnit, &Execute, &SignalEvent};
  return services;
}

}  // namespace platform
