#pragma once
// One host adapter's exec requests for units that may outlive their time-out, run one
// at a time on a thread that lives as long as the manager. The unit writes into the
// worker's own buffer, so a request forgotten on abort never touches its block or buffer
// again, even while its unit is still busy with it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/AspiHost.h"

// Ends an exec request with the unit's result (the data already in place): sense, host
// and target status, SRB_Status, and the event when the request asked for one.
void CompleteSrb(const AspiHostServices& host, SRB_ExecSCSICmd& srb, const AspiUnitResult& result);

class AspiWorker {
 public:
  explicit AspiWorker(const AspiHostServices& host);
  // Waits for the command the unit is running; queued requests are dropped unsignalled.
  ~AspiWorker();
  AspiWorker(const AspiWorker&) = delete;
  AspiWorker& operator=(const AspiWorker&) = delete;

  // Queues a checked request for the unit at index; SRB_Status must already be pending.
  void Submit(SRB_ExecSCSICmd& srb, uint32_t unit);
  // Drops the request so that nothing of it is touched again; false when it is not here.
  bool Forget(const void* srb);

 private:
  struct Request {
    SRB_ExecSCSICmd* Srb = nullptr;
    uint32_t Unit = 0;
  };
  // The request taken off the queue, with its CDB and data copied while its block is safe.
  struct Command {
    uint32_t Unit = 0;
    uint8_t Cdb[kSrbMaxCdb] = {};
    uint8_t CdbLength = 0;
    uint8_t Direction = 0;
    uint32_t Length = 0;
  };

  void Run();
  bool Take(Command& command);
  void Complete(const Command& command, const AspiUnitResult& result);

  const AspiHostServices Host;
  std::mutex Mutex;
  std::condition_variable Queued;
  std::deque<Request> Queue;
  SRB_ExecSCSICmd* Running = nullptr;  // null once the running request is forgotten
  bool Stopping = false;
  std::vector<uint8_t> Buffer;  // the worker thread's alone
  std::thread Thread;
};
