// The pattern of flatkit's synchronous operations: check the arguments, read
// them, run the work step on the JS thread and return the answer at once.
// Each operation is a plain class with a work step `Work()` and a builder of
// its success keys `OnOK(env)`; its signature and fixed texts are a
// SyncOperation. The step runs in one of three ways:
//   - guarded: under the crash guard, any exception or trapped fault answers
//     {success: false, error: failureText};
//   - direct: the step traps faults around single library calls itself; the
//     clipping library's exception escaping it answers the failure object,
//     a Node-API error passes on to JS as an exception.
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>

#include "OperationSteps.h"
#include "addon/QueueOperation.h"
#include "frame/except.h"
#include "frame/log.h"

namespace flatkit {

// A synchronous operation's signature and texts. A failed argument check
// answers as the signature says: a Shape2D method returns the checker's
// message itself, a module function {success: false, error: message}.
struct SyncOperation {
  OperationSignature signature;
  // The failure's `error`, sent as written (trailing blank included).
  const char* failureText;
  // Lines printed before the work step, at the start of the success and of
  // the failure answer; null prints nothing.
  const char* entryTrace = nullptr;
  const char* successTrace = nullptr;
  const char* failureTrace = nullptr;

  // Empty when the arguments match; otherwise the value the call returns.
  Napi::Value Refusal(const Napi::CallbackInfo& info) const { return signature.Refusal(info); }
  // {success: false, error: failureText}, after the failure trace.
  Napi::Value Failure(Napi::Env env) const;
  // The failure of an argument refused before the work step: the error is
  // the failure text, ": " and the reason, which names the argument.
  Napi::Value Failure(Napi::Env env, const std::string& reason) const;
  // The failure of a call that cleans paths at a distance that is not
  // finite: at either infinity every point lies within it and the paths
  // vanish, and NaN cleans nothing.
  Napi::Value CleanDistanceFailure(Napi::Env env) const;
  // Prints `line` unless it is null.
  static void Trace(const char* line);
};

// The most elements a list argument (of paths, shapes, lines) may declare:
// far more than a layer holds. A longer list is refused before any element
// is read, so that a sparse array of length 2^32 - 1 costs nothing.
inline constexpr uint32_t kMaxListLength = uint32_t{1} << 20;

// Whether the JS array declares at most kMaxListLength elements; a value
// that is not an array throws the Node-API error.
bool ListLengthFits(const Napi::Value& list);

// {success: false, error: text}
Napi::Object FailureObject(Napi::Env env, const std::string& text);
// {success: success}, to which an operation adds its keys.
Napi::Object SuccessObject(Napi::Env env, bool success);

// Runs op.Work() under the crash guard: op.OnOK(env) when it returned (after
// the success trace), the failure object when anything was thrown in it.
template <class Operation>
Napi::Value ExecuteGuarded(const SyncOperation& texts, Operation& op, Napi::Env env) {
  SyncOperation::Trace(texts.entryTrace);
  if (!safeExecute([&op] { op.Work(); })) return texts.Failure(env);
  SyncOperation::Trace(texts.successTrace);
  return op.OnOK(env);
}

// Runs op.Work() directly (RunDirect): op.OnOK(env) when it returned, the
// failure object when the clipping library's exception escaped it.
template <class Operation>
Napi::Value ExecuteDirect(const SyncOperation& texts, Operation& op, Napi::Env env) {
  SyncOperation::Trace(texts.entryTrace);
  if (!RunDirect([&op] { op.Work(); })) return texts.Failure(env);
  SyncOperation::Trace(texts.successTrace);
  return op.OnOK(env);
}

}  // namespace flatkit
