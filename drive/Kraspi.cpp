/*
 * Binds the ASPI manager library at run time and sends SCSI request blocks through it. LoadAspi
 * loads the library into one process-wide module and resolves its two entry points; the other
 * calls check those pointers and refuse when they are missing. AspiExecSrb runs one block, waits
 * on an event and aborts on timeout. RunExec fills the block from a CDB, and AspiExecScsiCmd and
 * AspiExecute report the outcome, as a raw status with sense or as a TCommandResult.
 */
#include "drive/Kraspi.h"

#include <cstring>
#include <memory>

#include "platform/AspiHost.h"
#include "platform/DynamicLibrary.h"
#include "platform/Event.h"
#include "platform/Machine.h"

namespace {

struct AspiModule {
  std::unique_ptr<platform::DynamicLibrary> Library;
  AspiGetSupportInfoFn GetSupportInfo = nullptr;
  AspiSendCommandFn SendCommand = nullptr;
};

AspiModule& Module() {
  static AspiModule module;
  return module;
}

}  // namespace

// Loads only while no library is held. Once one is held, later calls only report whether both
// entry points resolved, so a library missing one is not loaded again.
bool LoadAspi() {
  AspiModule& module = Module();
  if (!module.Library) {
    std::string error;
    auto library = platform::DynamicLibrary::Load(platform::CurrentMachine()->AspiModulePath(), error, true);
    if (!library) return false;
    module.GetSupportInfo = reinterpret_cast<AspiGetSupportInfoFn>(library->Symbol("GetASPI32SupportInfo"));
    module.SendCommand = reinterpret_cast<AspiSendCommandFn>(library->Symbol("SendASPI32Command"));
    // A library that exports the attach entry gets the host services before any command.
    if (auto attach = reinterpret_cast<AspiAttachHostFn>(library->Symbol(kAspiAttachHostName))) {
      attach(&platform::HostServicesForAspi());
    }
    module.Library = std::move(library);
  }
  return module.GetSupportInfo != nullptr && module.SendCommand != nullptr;
}

uint32_t AspiGetSupportInfo() {
  const AspiModule& module = Module();
  return module.GetSupportInfo != nullptr && module.SendCommand != nullptr ? module.GetSupportInfo() : 0;
}

uint32_t AspiSendCommand(void* srb) {
  const AspiModule& module = Module();
  if (module.GetSupportInfo == nullptr || module.SendCommand == nullptr) {
    // The block is marked invalid as well, for callers that read SRB_Status rather than the
    // return.
    if (srb != nullptr) static_cast<TSrbHeader*>(srb)->SRB_Status = kSrbStatusInvalidSrb;
    return kSrbStatusInvalidSrb;
  }
  return module.SendCommand(srb);
}

bool AspiExecSrb(const TKrCdRom& drive, SRB_ExecSCSICmd& srb, uint32_t milliseconds) {
  platform::Event event;
  // With event notify the manager signals `event` when the block completes.
  srb.SRB_Flags |= kSrbEventNotify;
  srb.SRB_PostProc = &event;
  event.Reset();
  // Only a block still pending is waited on.
  if (AspiSendCommand(&srb) == kSrbStatusPending && !event.Wait(milliseconds)) {
    // After the abort the manager no longer touches the block or its buffer, so
    // SRB_Status can be read and both can go out of scope.
    SRB_Abort abort;
    abort.SRB_HaId = drive.HaId;
    abort.SRB_ToAbort = &srb;
    AspiSendCommand(&abort);
  }
  // Drops the pointer to the local event before it goes out of scope.
  srb.SRB_PostProc = nullptr;
  return srb.SRB_Status == kSrbStatusDone;
}

namespace {

// Fills the request block for the CDB and runs it; false, with nothing sent, for a CDB
// the block cannot hold.
bool RunExec(const TKrCdRom& drive, const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t dataLength,
             uint8_t direction, SRB_ExecSCSICmd& srb) {
  srb.SRB_HaId = drive.HaId;
  srb.SRB_Target = drive.Target;
  srb.SRB_Lun = drive.Lun;
  // Only the direction bits are kept from `direction`.
  srb.SRB_Flags = direction & (kSrbDirIn | kSrbDirOut);
  srb.SRB_BufLen = dataLength;
  srb.SRB_BufPointer = data;
  srb.SRB_SenseLen = kSrbSenseLength;
  if (cdb == nullptr || cdbLength == 0 || cdbLength > kSrbMaxCdb) return false;
  srb.SRB_CDBLen = cdbLength;
  std::memcpy(srb.CDBByte, cdb, cdbLength);
  // Its result is not used: callers read SRB_Status. Every block waits kAspiWaitMs, whatever
  // timeout the caller asked for.
  AspiExecSrb(drive, srb, kAspiWaitMs);
  return true;
}

}  // namespace

uint8_t AspiExecScsiCmd(const TKrCdRom& drive, const uint8_t* cdb, uint8_t cdbLength, uint8_t* sense, void* data,
                        uint32_t dataLength, uint8_t direction, uint32_t /*timeoutMs*/) {
  SRB_ExecSCSICmd srb;
  if (!RunExec(drive, cdb, cdbLength, data, dataLength, direction, srb)) {
    // Zeroed, so a refused CDB leaves no stale sense bytes.
    if (sense != nullptr) std::memset(sense, 0, kSrbSenseLength);
    return kSrbStatusInvalidSrb;
  }
  if (sense != nullptr) std::memcpy(sense, srb.SenseArea, kSrbSenseLength);
  return srb.SRB_Status;
}

TCommandResult AspiExecute(const TKrCdRom& drive, const uint8_t* cdb, uint8_t cdbLength, void* data,
                           uint32_t dataLength, uint8_t direction, uint32_t /*timeoutMs*/) {
  TCommandResult result;
  SRB_ExecSCSICmd srb;
  // A CDB the block cannot hold returns the default result, which is not GOOD.
  if (!RunExec(drive, cdb, cdbLength, data, dataLength, direction, srb)) return result;
  if (srb.SRB_Status == kSrbStatusDone) {
    // Completion gives GOOD status with no sense.
    result.Scsi = platform::ScsiResult{};
    return result;
  }
  // Refused is set only when the host adapter reported the refusal.
  result.Refused = srb.SRB_Status == kSrbStatusError && srb.HostStatus == kHostStatusRefused;
  // Only a command the target ended with a status of its own has a status and sense.
  if (srb.SRB_Status != kSrbStatusError || srb.HostStatus != kHostStatusOk || srb.TargetStatus == platform::kStatusGood)
    return result;
  result.Scsi = platform::ScsiResult{};
  result.Scsi.Status = srb.TargetStatus;
  std::memcpy(result.Scsi.Sense.data(), srb.SenseArea, kSrbSenseLength);
  result.Scsi.SenseLength = kSrbSenseLength;
  return result;
}

namespace aspi_detail {
// Drops the library and pointers, so the next LoadAspi loads again.
void ResetForTesting() { Module() = AspiModule{}; }
}  // namespace aspi_detail
