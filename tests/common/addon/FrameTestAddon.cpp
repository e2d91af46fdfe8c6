// Test-only addon: runs small bodies through the real worker base, crash guard
// and console, so that the JS tests can watch what reaches JS.
#include <napi.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../frame/Faults.h"
#include "addon/AbstractAsyncProgress.h"
#include "frame/except.h"
#include "frame/log.h"

namespace {

using Body = void (*)(class FrameTestWorker&, const ProgressReporter&);

class FrameTestWorker : public AbstractAsyncProgress {
 public:
  FrameTestWorker(const Napi::CallbackInfo& info, Body body, int steps)
      : AbstractAsyncProgress(info[1].As<Napi::Function>(), info[2], "FrameTestWorker", Napi::Object::New(info.Env())),
        body_(body),
        steps_(steps) {}

  std::vector<int> values;         // percentages a body reports
  const uint8_t* bytes = nullptr;  // a borrowed buffer a body reads
  size_t byteCount = 0;
  std::atomic<int32_t>* doneFlag = nullptr;  // shared memory JS polls
  double sum = 0;

  void Fail(const char* message) { SetError(message); }

 protected:
  void ExecuteWorker(const ExecutionProgress& progress) override { body_(*this, InitProgress(progress, steps_)); }

  void OnOK() override {
    Napi::HandleScope scope(Env());
    Napi::Object result = NewResult(true);
    result.Set("sum", sum);
    Deliver(result);
  }

 private:
  Body body_;
  int steps_;
};

void reportValues(FrameTestWorker& worker, const ProgressReporter& report) {
  for (int value : worker.values) report(value);
}

// Eight threads report every value at once, then the body raises a flag that
// the JS thread, kept busy meanwhile, polls: reporting must never wait for JS.
void reportFromEightThreads(FrameTestWorker& worker, const ProgressReporter& report) {
  ThreadExceptionCarrier carrier;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      carrier.run([&] {
        for (int round = 0; round < 200; ++round)
          for (int p = 0; p <= 100; ++p) report(p);
      });
    });
  }
  for (auto& thread : threads) thread.join();
  carrier.rethrowIfAny();
  if (worker.doneFlag) worker.doneFlag->store(1);
}

// Eight threads take turns: thread t reports the values k with k % 8 == t,
// in the order of the body's values, so that the reports come from the
// threads in the order the values give.
void reportInTurnFromEightThreads(FrameTestWorker& worker, const ProgressReporter& report) {
  ThreadExceptionCarrier carrier;
  const int count = static_cast<int>(worker.values.size());
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      carrier.run([&] {
        for (int k = t; k < count; k += 8) {
          while (next.load() != k) std::this_thread::yield();
          report(worker.values[static_cast<size_t>(k)]);
          next.store(k + 1);
        }
      });
    });
  }
  for (auto& thread : threads) thread.join();
  carrier.rethrowIfAny();
}

// Reports a million rising values; the result's sum is the time it took, in ms.
void reportMillion(FrameTestWorker& worker, const ProgressReporter& report) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000000; ++i) report(i / 10000);
  worker.sum = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void noop(FrameTestWorker&, const ProgressReporter&) {}

void failWithMessage(FrameTestWorker& worker, const ProgressReporter&) { worker.Fail("custom failure"); }

void failWithMessageThenThrow(FrameTestWorker& worker, const ProgressReporter&) {
  worker.Fail("custom failure");
  throw std::runtime_error("later");
}

void throwException(FrameTestWorker&, const ProgressReporter&) { throw std::runtime_error("boom"); }

void divide(FrameTestWorker& worker, const ProgressReporter&) { divideByZero(0); }

void readNull(FrameTestWorker& worker, const ProgressReporter&) { readAddress(0); }

void faultOnHelperThread(FrameTestWorker& worker, const ProgressReporter&) {
  ThreadExceptionCarrier carrier;
  std::thread helper([&] { carrier.run([&] { readAddress(0); }); });
  helper.join();
  carrier.rethrowIfAny();
}

// Waits, then reads every byte of the borrowed buffer: the JS side drops its
// references meanwhile and collects garbage.
void sumBufferLater(FrameTestWorker& worker, const ProgressReporter&) {
  Console::sleep(200);
  double sum = 0;
  for (size_t i = 0; i < worker.byteCount; ++i) sum += worker.bytes[i];
  worker.sum = sum;
}

struct NamedBody {
  const char* name;
  Body body;
};

const NamedBody kBodies[] = {
    {"noop", noop},
    {"report", reportValues},
    {"eightThreads", reportFromEightThreads},
    {"eightThreadsInTurn", reportInTurnFromEightThreads},
    {"million", reportMillion},
    {"message", failWithMessage},
    {"messageThenThrow", failWithMessageThenThrow},
    {"throw", throwException},
    {"divideByZero", divide},
    {"readNull", readNull},
    {"helperThreadFault", faultOnHelperThread},
    {"sumBufferLater", sumBufferLater},
};

Body findBody(const Napi::Env& env, const std::string& name) {
  for (const NamedBody& entry : kBodies)
    if (name == entry.name) return entry.body;
  throw Napi::Error::New(env, "unknown body " + name);
}

// run(bodyName, callback, progress, options?) with options
// {steps, values: [...], buffer: ArrayBuffer, holder: object, doneFlag: Int32Array}
Napi::Value Run(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  const Napi::Object options = info.Length() > 3 ? info[3].As<Napi::Object>() : Napi::Object::New(env);
  const int steps = options.Has("steps") ? options.Get("steps").As<Napi::Number>().Int32Value() : 100;
  auto* worker = new FrameTestWorker(info, findBody(env, info[0].As<Napi::String>()), steps);
  if (options.Has("values")) {
    const Napi::Array values = options.Get("values").As<Napi::Array>();
    for (uint32_t i = 0; i < values.Length(); ++i)
      worker->values.push_back(values.Get(i).As<Napi::Number>().Int32Value());
  }
  if (options.Has("buffer")) {
    Napi::ArrayBuffer buffer = options.Get("buffer").As<Napi::ArrayBuffer>();
    worker->bytes = static_cast<const uint8_t*>(buffer.Data());
    worker->byteCount = buffer.ByteLength();
    worker->Retain(buffer);
  }
  if (options.Has("holder")) worker->Retain(options.Get("holder"));
  if (options.Has("doneFlag")) {
    Napi::Int32Array flag = options.Get("doneFlag").As<Napi::Int32Array>();
    worker->doneFlag = reinterpret_cast<std::atomic<int32_t>*>(flag.Data());
    worker->Retain(flag);
  }
  return QueueWorker(env, worker);
}

// Console switches and printers, for the standard-output tests.
Napi::Value SetLog(const Napi::CallbackInfo& info) {
  Console::logEnabled = info[0].As<Napi::Boolean>().Value();
  return info.Env().Undefined();
}

Napi::Value LogSample(const Napi::CallbackInfo& info) {
  Console::stepIn("Sample");
  Console::log("value", 0.5);
  Console::time("SampleTimer");
  const double elapsed = Console::timeEnd("SampleTimer", "ms");
  Console::stepOut("Sample");
  return Napi::Number::New(info.Env(), elapsed);
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  installCrashGuard();
  exports.Set("run", Napi::Function::New(env, Run));
  exports.Set("setLog", Napi::Function::New(env, SetLog));
  exports.Set("logSample", Napi::Function::New(env, LogSample));
  return exports;
}

}  // namespace

NODE_API_MODULE(frametest, Init)
