#include "control/worker_thread.h"

#include <chrono>

namespace qev {

TWorkerThread::~TWorkerThread() {
  // A derived class has joined already; this only covers a thread that was never joined.
  Terminate();
  Join();
}

void TWorkerThread::Terminate() {
  FTerminated.store(true);
  FWakeup.Stop();
  Terminating();
}

bool TWorkerThread::Terminated() const { return FTerminated.load(); }

bool TWorkerThread::WaitFor(std::uint32_t TimeoutMs) {
  std::unique_lock<std::mutex> lock(FMutex);
  return FFinishedCv.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                              [this] { return FFinished; });
}

void TWorkerThread::WaitFor() {
  std::unique_lock<std::mutex> lock(FMutex);
  // A thread that was never started has no Execute to wait for.
  if (!FStarted) return;
  FFinishedCv.wait(lock, [this] { return FFinished; });
}

void TWorkerThread::Start() {
  std::lock_guard<std::mutex> lock(FMutex);
  if (FStarted) return;
  FStarted = true;
  FThread = std::thread([this] {
    Execute();
    {
      std::lock_guard<std::mutex> finished(FMutex);
      FFinished = true;
    }
    FFinishedCv.notify_all();
  });
}

void TWorkerThread::Join() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    worker = std::move(FThread);
  }
  if (worker.joinable()) worker.join();
}

}  // namespace qev
