// Our ASPI manager. Host adapters are the SCSI hosts that carry a CD drive, in host
// order, the emulated drives' virtual adapter last. An exec request completes through
// SRB_Status and the event: on the caller's thread when its unit returns within the wait,
// else on its adapter's worker, where an aborted request is forgotten so that its caller
// may free the block and the buffer at once.
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/AspiHost.h"
#include "platform/aspi/AspiWorker.h"

namespace {

// Every query rebuilds the unit list from the host, so adapter numbers follow what the host
// reports at the time of that call.
class Manager {
 public:
  // A null pointer leaves any earlier attachment in place; until one comes, Units is empty and
  // every adapter number is invalid.
  void Attach(const AspiHostServices* services) {
    std::lock_guard lock(Mutex);
    if (services != nullptr) {
      Host = *services;
      Attached = true;
    }
  }

  uint32_t SupportInfo() {
    const auto adapters = Adapters(Units());
    // The status goes in the second byte and the adapter count, capped at 255, in the low byte:
    // three adapters give (kSrbStatusDone << 8) | 3.
    if (adapters.empty()) return uint32_t{kSrbStatusNoAdapters} << 8;
    return (uint32_t{kSrbStatusDone} << 8) | static_cast<uint32_t>(std::min<size_t>(adapters.size(), 255));
  }

  uint32_t Send(void* block) {
    if (block == nullptr) return kSrbStatusInvalidSrb;
    auto* header = static_cast<TSrbHeader*>(block);
    // Each handler casts to its own layout, so the block must be of the type its command byte
    // names.
    switch (header->Command) {
      case kSrbCmdHaInquiry:
        return HaInquiry(*static_cast<SRB_HAInquiry*>(block));
      case kSrbCmdGetDeviceType:
        return GetDeviceType(*static_cast<SRB_GDEVBlock*>(block));
      case kSrbCmdExecScsi:
        return Exec(*static_cast<SRB_ExecSCSICmd*>(block));
      case kSrbCmdAbort:
        return Abort(*static_cast<SRB_Abort*>(block));
      default:
        header->SRB_Status = kSrbStatusInvalidCommand;
        return kSrbStatusInvalidCommand;
    }
  }

 private:
  struct Unit {
    uint32_t Index;
    AspiUnitInfo Info;
  };

  std::vector<Unit> Units() {
    std::vector<Unit> units;
    if (!Attached) return units;
    const uint32_t count = Host.UnitCount(Host.Context);
    for (uint32_t i = 0; i < count; ++i) {
      AspiUnitInfo info{};
      // Only indices GetUnit accepts are kept, each with its host index, which Execute needs
      // later.
      if (Host.GetUnit(Host.Context, i, &info) != 0) units.push_back({i, info});
    }
    return units;
  }

  // Host keys of the adapters, in adapter order.
  std::vector<uint32_t> Adapters(const std::vector<Unit>& units) {
    std::vector<uint32_t> keys;
    for (const auto& unit : units) {
      if (unit.Info.DeviceType == 5) keys.push_back(unit.Info.HostKey);
    }
    // Sorted and deduplicated, so an adapter number is an index here: type-5 units on hosts 4, 4
    // and 1 give {1, 4}, and adapter 0 is host 1.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
  }

  // The result points into `units` and stays valid only while that vector lives.
  const Unit* Find(const std::vector<Unit>& units, uint32_t key, uint8_t target, uint8_t lun) {
    for (const auto& unit : units) {
      if (unit.Info.HostKey == key && unit.Info.Target == target && unit.Info.Lun == lun) return &unit;
    }
    return nullptr;
  }

  uint32_t HaInquiry(SRB_HAInquiry& srb) {
    const auto units = Units();
    const auto adapters = Adapters(units);
    if (srb.SRB_HaId >= adapters.size()) {
      srb.SRB_Status = kSrbStatusInvalidHa;
      return srb.SRB_Status;
    }
    const uint32_t key = adapters[srb.SRB_HaId];
    // At least 8 targets, or one past the highest target on this host; above 255 the one-byte
    // field gets 0.
    uint32_t targets = 8;
    for (const auto& unit : units) {
      if (unit.Info.HostKey == key) targets = std::max<uint32_t>(targets, uint32_t{unit.Info.Target} + 1);
    }
    srb.AdapterCount = static_cast<uint8_t>(std::min<size_t>(adapters.size(), 255));
    srb.AdapterScsiId = 7;
    // Both names are space-padded, not NUL-terminated.
    std::memset(srb.ManagerName, ' ', sizeof srb.ManagerName);
    std::memcpy(srb.ManagerName, "QUARNEL ASPI", 12);
    std::memset(srb.AdapterName, ' ', sizeof srb.AdapterName);
    const char* identifier = key == kAspiVirtualHost ? "EMULATED" : "LINUX SCSI";
    std::memcpy(srb.AdapterName, identifier, std::strlen(identifier));
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
    srb.HA_Unique[3] = targets > 255 ? 0 : static_cast<uint8_t>(targets);
    srb.SRB_Status = kSrbStatusDone;
    return srb.SRB_Status;
  }

  uint32_t GetDeviceType(SRB_GDEVBlock& srb) {
    const auto units = Units();
    const auto adapters = Adapters(units);
    if (srb.SRB_HaId >= adapters.size()) {
      srb.SRB_Status = kSrbStatusInvalidHa;
      return srb.SRB_Status;
    }
    const Unit* unit = Find(units, adapters[srb.SRB_HaId], srb.SRB_Target, srb.SRB_Lun);
    if (unit == nullptr) {
      srb.SRB_Status = kSrbStatusNoDevice;
      return srb.SRB_Status;
    }
    srb.SRB_DeviceType = unit->Info.DeviceType;
    srb.SRB_Status = kSrbStatusDone;
    return srb.SRB_Status;
  }

  uint32_t Exec(SRB_ExecSCSICmd& srb) {
    const auto units = Units();
    const auto adapters = Adapters(units);
    if (srb.SRB_HaId >= adapters.size()) {
      srb.SRB_Status = kSrbStatusInvalidHa;
      return srb.SRB_Status;
    }
    // Checked before the unit lookup: the CDB length must be 1 to kSrbMaxCdb, and a buffer is
    // required whenever a length is given.
    if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > kSrbMaxCdb || (srb.SRB_BufLen > 0 && srb.SRB_BufPointer == nullptr)) {
      srb.SRB_Status = kSrbStatusInvalidSrb;
      return srb.SRB_Status;
    }
    const uint32_t key = adapters[srb.SRB_HaId];
    const Unit* unit = Find(units, key, srb.SRB_Target, srb.SRB_Lun);
    if (unit == nullptr) {
      srb.SRB_Status = kSrbStatusNoDevice;
      return srb.SRB_Status;
    }
    // Set before either path, because Submit requires it; a caller polling sees pending until
    // CompleteSrb writes the final status.
    srb.SRB_Status = kSrbStatusPending;
    if (unit->Info.EndsWithinTimeout != 0) return RunHere(srb, unit->Index);
    WorkerFor(key).Submit(srb, unit->Index);
    return kSrbStatusPending;
  }

  // A unit that returns within the caller's wait runs on the caller's thread, straight
  // into the caller's buffer, and the request is complete when Send returns.
  uint32_t RunHere(SRB_ExecSCSICmd& srb, uint32_t index) {
    AspiUnitResult result{};
    Host.Execute(Host.Context, index, srb.CDBByte, srb.SRB_CDBLen, SrbDirection(srb),
                 static_cast<uint8_t*>(srb.SRB_BufPointer), srb.SRB_BufLen, kAspiWaitMs, &result);
    CompleteSrb(Host, srb, result);
    return srb.SRB_Status;
  }

  AspiWorker& WorkerFor(uint32_t key) {
    std::lock_guard lock(Mutex);
    auto& worker = Workers[key];
    // Made on first use under the mutex; the reference stays valid because entries are unique_ptrs
    // and are never erased.
    if (!worker) worker = std::make_unique<AspiWorker>(Host);
    return *worker;
  }

  uint32_t Abort(SRB_Abort& srb) {
    // A block no worker holds completed before the abort came: done as well.
    std::lock_guard lock(Mutex);
    for (auto& [key, worker] : Workers) {
      // The first worker that held the block ends the search; found or not, the worker no longer
      // touches it once this returns.
      if (worker->Forget(srb.SRB_ToAbort)) break;
    }
    srb.SRB_Status = kSrbStatusDone;
    return srb.SRB_Status;
  }

  std::mutex Mutex;
  AspiHostServices Host{};
  bool Attached = false;
  std::map<uint32_t, std::unique_ptr<AspiWorker>> Workers;  // by host key, made on first use
};

Manager& TheManager() {
  // A function-local static, built once even under concurrent first calls; it and its worker
  // threads live until program exit.
  static Manager manager;
  return manager;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo() {
  // No std::exception crosses the C boundary; any such failure reads as no adapters.
  try {
    return TheManager().SupportInfo();
  } catch (const std::exception&) {
    return uint32_t{kSrbStatusNoAdapters} << 8;
  }
}

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) {
  try {
    return TheManager().Send(srb);
  } catch (const std::exception&) {
    // The block's SRB_Status may still hold whatever the handler wrote before the throw.
    return kSrbStatusError;
  }
}

__attribute__((visibility("default"))) void QuarnelAspiAttachHost(const AspiHostServices* services) {
  TheManager().Attach(services);
}
}
