#include "addon/AbstractAsyncProgress.h"

#include <chrono>
#include <cstdint>

#include "frame/except.h"

namespace {

napi_value doNothing(napi_env /*env*/, napi_callback_info /*info*/) { return nullptr; }

// Whether JS still runs in the environment: a function that does nothing is
// made and called, through the C calls, which answer a status and throw
// nothing.
bool runsJavaScript(napi_env env) {
  napi_value receiver = nullptr, function = nullptr, result = nullptr;
  return napi_get_undefined(env, &receiver) == napi_ok &&
         napi_create_function(env, "", 0, doNothing, nullptr, &function) == napi_ok &&
         napi_call_function(env, receiver, function, 0, nullptr, &result) == napi_ok;
}

// How long a job that checks whether to stop goes without sending a progress
// record: each record lets the JS thread find its Worker terminated.
constexpr int64_t kLookInterval = 50'000'000;

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ProgressReporter::ProgressReporter(AbstractAsyncProgress& worker,
                                   const Napi::AsyncProgressWorker<ProgressData>::ExecutionProgress& progress,
                                   int steps)
    : worker_(&worker), progress_(&progress), step_(steps > 0 && steps <= 100 ? 100 / steps : 1) {}

void ProgressReporter::operator()(int percent) const { worker_->Report(*progress_, percent - percent % step_); }

void ProgressReporter::StopIfAbandoned() const {
  if (worker_->abandoned_.load(std::memory_order_relaxed)) throw OperationAbandoned{};
  worker_->SendIfQuiet(*progress_);
}

AbstractAsyncProgress::AbstractAsyncProgress(const Napi::Function& callback, const Napi::Value& progressCallback,
                                             const char* jobName, const Napi::Object& resource)
    : Napi::AsyncProgressWorker<ProgressData>(callback, jobName, resource), jobName_(jobName) {
  if (progressCallback.IsFunction()) progressCallback_ = Napi::Persistent(progressCallback.As<Napi::Function>());
}

AbstractAsyncProgress::~AbstractAsyncProgress() = default;

void AbstractAsyncProgress::Retain(const Napi::Value& value) {
  if (value.IsObject()) retained_.push_back(Napi::Persistent(value.As<Napi::Object>()));
}

ProgressReporter AbstractAsyncProgress::InitProgress(const ExecutionProgress& progress, int steps) {
  return ProgressReporter(*this, progress, steps);
}

void AbstractAsyncProgress::Report(const ExecutionProgress& progress, int32_t percent) {
  // Threads of one job report out of order: a value at or below the highest
  // sent is dropped, without the lock in the common case; the test that
  // counts is made again under the lock, together with the hand-over, so
  // that the values handed over rise in the order JS receives them.
  if (percent <= lastProgress_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(progressMutex_);
  if (percent <= lastProgress_.load(std::memory_order_relaxed)) return;
  lastProgress_.store(percent, std::memory_order_relaxed);
  SendLocked(progress, percent);
}

void AbstractAsyncProgress::SendIfQuiet(const ExecutionProgress& progress) {
  const int64_t now = steadyNanoseconds();
  int64_t last = lastSent_.load(std::memory_order_relaxed);
  // One thread of those that find it quiet sends.
  if (now - last < kLookInterval || !lastSent_.compare_exchange_strong(last, now)) return;
  std::lock_guard<std::mutex> lock(progressMutex_);
  SendLocked(progress, lastProgress_.load(std::memory_order_relaxed));
}

void AbstractAsyncProgress::SendLocked(const ExecutionProgress& progress, int32_t percent) {
  lastSent_.store(steadyNanoseconds(), std::memory_order_relaxed);
  const ProgressData record{percent};
  progress.Send(&record, 1);
}

void AbstractAsyncProgress::Execute(const ExecutionProgress& progress) {
  if (!refusal_.empty()) {
    SetError(refusal_);
    return;
  }
  std::string failure;
  bool failed = false;
  const bool ended = safeExecute([&] {
    try {
      ExecuteWorker(progress);
    } catch (const OperationError& error) {
      failed = true;
      failure = error.message();
    } catch (const OperationAbandoned&) {
      failed = true;
      failure = "abandoned: the JS environment that queued it is ending";
    }
  });
  if (!ended) {
    SetError("Cpp exception");
  } else if (failed) {
    SetError(failure);
  }
}

void AbstractAsyncProgress::OnProgress(const ProgressData* data, size_t /*count*/) {
  Napi::HandleScope scope(Env());
  // A terminated Worker's environment still delivers reports while it waits
  // for the job to end, but runs no JS: the job can stop.
  if (!runsJavaScript(Env())) {
    abandoned_.store(true, std::memory_order_relaxed);
    return;
  }
  // A percentage sent again while it stood still is not news to JS, and JS
  // receives only rising percentages. (Records still pending when a new one
  // is sent are merged into it: a repeat may carry a percentage JS has not
  // received yet, which it then receives.)
  if (progressCallback_.IsEmpty() || data == nullptr || data->percent <= lastDelivered_) return;
  lastDelivered_ = data->percent;
  progressCallback_.MakeCallback(Receiver().Value(), {Napi::Number::New(Env(), data->percent)}, nullptr);
}

Napi::Object AbstractAsyncProgress::NewResult(bool success) const {
  Napi::Object result = Napi::Object::New(Env());
  result.Set("success", success);
  return result;
}

Napi::Object AbstractAsyncProgress::ErrorResult(const std::string& prefix, const Napi::Error& error) const {
  Napi::Object result = NewResult(false);
  result.Set("error", prefix + error.Message());
  return result;
}

void AbstractAsyncProgress::Deliver(const Napi::Object& result) { Callback().Call(Env().Undefined(), {result}); }

void AbstractAsyncProgress::OnOK() {
  Napi::HandleScope scope(Env());
  Deliver(NewResult(true));
}

void AbstractAsyncProgress::OnError(const Napi::Error& error) {
  Napi::HandleScope scope(Env());
  Deliver(ErrorResult(jobName_ + " error : ", error));
}

Napi::Value QueueWorker(const Napi::Env& env, AbstractAsyncProgress* worker) {
  worker->Queue();
  return env.Null();
}
