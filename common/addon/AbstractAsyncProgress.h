// Base of every queued operation: the JS call queues one job on Node's worker
// pool, its body runs there under the crash guard and reports progress as a
// percentage, and the result comes back once through the completion callback.
#pragma once

#include <napi.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The record handed from the pool thread to the JS thread.
struct ProgressData {
  int32_t percent = 0;
};

class AbstractAsyncProgress;

// Thrown where an operation's body checks whether to go on
// (ProgressReporter::StopIfAbandoned) once no one waits for its result: its
// JS environment is ending (its Worker was terminated). Not a
// std::exception, so that no step that falls back on another way after a
// failure takes it for one.
struct OperationAbandoned {};

// Reports progress in n steps: each percentage is rounded toward zero to a
// multiple of 100 / n, and only a value above every one sent before goes to
// JS, so that JS receives only rising percentages however the threads of the
// body interleave (0 and values below the highest sent are dropped). Never
// blocks; may be called from every thread the body starts.
class ProgressReporter {
 public:
  ProgressReporter(AbstractAsyncProgress& worker,
                   const Napi::AsyncProgressWorker<ProgressData>::ExecutionProgress& progress, int steps);
  void operator()(int percent) const;
  // Throws OperationAbandoned once a progress report found the JS
  // environment that queued the operation ending. Long work calls it where
  // it can stop, so that a terminated Worker does not wait for it to end.
  // Where no report went to the JS thread for a while (the percentage
  // stands still through a long step), it sends the last one again, which
  // JS does not see, so that the JS thread can look. May be called from
  // every thread the body starts.
  void StopIfAbandoned() const;

 private:
  AbstractAsyncProgress* worker_;
  const Napi::AsyncProgressWorker<ProgressData>::ExecutionProgress* progress_;
  int step_;
};

class AbstractAsyncProgress : public Napi::AsyncProgressWorker<ProgressData> {
 public:
  // progressCallback may be undefined: the worker then reports nothing.
  AbstractAsyncProgress(const Napi::Function& callback, const Napi::Value& progressCallback, const char* jobName,
                        const Napi::Object& resource);
  ~AbstractAsyncProgress() override;

  // Keeps a JS object (the model, a borrowed ArrayBuffer) alive until the job
  // has delivered its result, so that garbage collection frees nothing the
  // body reads. Call on the JS thread before queueing.
  void Retain(const Napi::Value& value);

  const std::string& JobName() const { return jobName_; }

  // Makes the job fail with `message` without running its body: how an entry
  // refuses, through the callback, a value it read (a number that is not a
  // whole number in range). Call on the JS thread before queueing.
  void RefuseWith(std::string message) { refusal_ = std::move(message); }

 protected:
  // The operation's body, on a pool thread. It fails with a message of its
  // own by throwing OperationError; any other exception or hardware fault
  // fails with "Cpp exception".
  virtual void ExecuteWorker(const ExecutionProgress& progress) = 0;

  ProgressReporter InitProgress(const ExecutionProgress& progress, int steps);

  // Result helpers for OnOK / OnError, on the JS thread.
  Napi::Object NewResult(bool success) const;
  // {success: false, error: prefix + message}
  Napi::Object ErrorResult(const std::string& prefix, const Napi::Error& error) const;
  // Calls the completion callback with the result as its only argument.
  void Deliver(const Napi::Object& result);

  // Default results: {success: true} and {success: false, error: "<job> error : <message>"}.
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  friend class ProgressReporter;
  void Execute(const ExecutionProgress& progress) final;
  void OnProgress(const ProgressData* data, size_t count) final;
  void Report(const ExecutionProgress& progress, int32_t percent);
  // Sends the last percentage again when nothing was sent for kLookInterval.
  void SendIfQuiet(const ExecutionProgress& progress);
  // Hands a record to the JS thread; under progressMutex_.
  void SendLocked(const ExecutionProgress& progress, int32_t percent);

  std::string jobName_;
  std::string refusal_;
  // Set on the JS thread when a progress report finds that JS no longer
  // runs there.
  std::atomic<bool> abandoned_{false};
  std::mutex progressMutex_;
  // The highest percentage sent.
  std::atomic<int32_t> lastProgress_{0};
  // When the last record was sent (steady clock, nanoseconds).
  std::atomic<int64_t> lastSent_{0};
  // The last (the highest) percentage the JS callback received; on the JS
  // thread.
  int32_t lastDelivered_ = 0;
  Napi::FunctionReference progressCallback_;
  std::vector<Napi::ObjectReference> retained_;
};

// Queues a worker made by an operation's entry; returns null for the call.
Napi::Value QueueWorker(const Napi::Env& env, AbstractAsyncProgress* worker);
