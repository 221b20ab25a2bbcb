/*
 * Runs one adapter's exec requests on a single worker thread. Submit queues a block. Take copies
 * the block's CDB and outgoing data into the worker's own buffer and marks it Running. The unit
 * then runs without the lock. Complete copies incoming data back and signals the caller, all under
 * the mutex, but only if Forget has not cleared Running in the meantime. The destructor stops the
 * thread once the command in progress returns.
 */
#include "platform/aspi/AspiWorker.h"

#include <algorithm>
#include <cstring>

void CompleteSrb(const AspiHostServices& host, SRB_ExecSCSICmd& srb, const AspiUnitResult& result) {
  // Sense is copied up to the smaller of the caller's SRB_SenseLen and kSrbSenseLength.
  std::memcpy(srb.SenseArea, result.Sense, std::min<size_t>(srb.SRB_SenseLen, kSrbSenseLength));
  // A command that never completed is reported as refused when the host says so, and as a
  // selection time-out otherwise.
  srb.HostStatus = result.Completed ? kHostStatusOk
                   : result.Refused ? kHostStatusRefused
                                    : kHostStatusSelectionTimeout;
  srb.TargetStatus = result.Status;
  // Done only for a completed command whose target status is 0; anything else, including a check
  // condition, is an error.
  srb.SRB_Status = result.Completed && result.Status == 0 ? kSrbStatusDone : kSrbStatusError;
  if ((srb.SRB_Flags & kSrbEventNotify) != 0 && srb.SRB_PostProc != nullptr) {
    host.SignalEvent(host.Context, srb.SRB_PostProc);
  }
}

// Thread is declared last, so it starts only after Host, Mutex, Queue and Buffer are built.
AspiWorker::AspiWorker(const AspiHostServices& host) : Host(host), Thread([this] { Run(); }) {}

AspiWorker::~AspiWorker() {
  {
    std::lock_guard lock(Mutex);
    Stopping = true;
    // Clearing Running under the lock makes Complete drop the command still in flight; join then
    // waits for its unit to return.
    Queue.clear();
    Running = nullptr;
  }
  Queued.notify_one();
  Thread.join();
}

void AspiWorker::Submit(SRB_ExecSCSICmd& srb, uint32_t unit) {
  {
    std::lock_guard lock(Mutex);
    Queue.push_back({&srb, unit});
  }
  Queued.notify_one();
}

bool AspiWorker::Forget(const void* srb) {
  std::lock_guard lock(Mutex);
  // Matched by address alone; clearing Running is enough because Complete reads it under this same
  // lock.
  if (Running != nullptr && Running == srb) {
    Running = nullptr;
    return true;
  }
  const auto before = Queue.size();
  std::erase_if(Queue, [srb](const Request& request) { return request.Srb == srb; });
  return Queue.size() != before;
}

void AspiWorker::Run() {
  Command command;
  while (Take(command)) {
    AspiUnitResult result{};
    Host.Execute(Host.Context, command.Unit, command.Cdb, command.CdbLength, command.Direction, Buffer.data(),
                 command.Length, kAspiWaitMs, &result);
    Complete(command, result);
  }
}

bool AspiWorker::Take(Command& command) {
  std::unique_lock lock(Mutex);
  // Wakes for a stop or for work; a stop wins even while requests are still queued.
  Queued.wait(lock, [this] { return Stopping || !Queue.empty(); });
  if (Stopping) return false;
  const Request request = Queue.front();
  Queue.pop_front();
  const SRB_ExecSCSICmd& srb = *request.Srb;
  Running = request.Srb;
  command.Unit = request.Unit;
  command.CdbLength = srb.SRB_CDBLen;
  std::memcpy(command.Cdb, srb.CDBByte, srb.SRB_CDBLen);
  command.Direction = SrbDirection(srb);
  command.Length = srb.SRB_BufLen;
  // The buffer only grows, so it keeps the size of the largest transfer seen.
  if (Buffer.size() < command.Length) Buffer.resize(command.Length);
  if (command.Length == 0) return true;
  // What a unit leaves unwritten reads as zeros, never as an earlier command's data.
  if (command.Direction == kSrbDirOut) {
    std::memcpy(Buffer.data(), srb.SRB_BufPointer, command.Length);
  } else {
    std::memset(Buffer.data(), 0, command.Length);
  }
  return true;
}

void AspiWorker::Complete(const Command& command, const AspiUnitResult& result) {
  // Under the lock, the event included: once Forget has returned, the caller may free
  // the block, its buffer and the event.
  std::lock_guard lock(Mutex);
  SRB_ExecSCSICmd* srb = Running;
  Running = nullptr;
  if (srb == nullptr) return;
  if (command.Direction == kSrbDirIn && command.Length > 0) {
    // Residual counts bytes not sent, capped at Length: with 4096 asked and a residual of 1024,
    // 3072 bytes are copied.
    const size_t transferred = command.Length - std::min(result.Residual, command.Length);
    std::memcpy(srb->SRB_BufPointer, Buffer.data(), transferred);
  }
  CompleteSrb(Host, *srb, result);
}
