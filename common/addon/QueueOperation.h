// The entry of every queued operation, in one place: the operation's
// signature (check name, argument types, how a failed check answers) and the
// steps that each entry takes before its job runs. Synchronous operations
// check their calls with the same record.
#pragma once

#include <napi.h>

#include <string>
#include <vector>

#include "addon/AbstractAsyncProgress.h"
#include "addon/CallArguments.h"
#include "addon/ParametersChecker.h"

// How a call that fails its check answers: the message as the call's value
// (volcore, flatkit's Shape2D methods), {success: false, error: message}
// (flatkit's other functions), or a JS Error of the message thrown from the
// call (the camera fit).
enum class CheckAnswer { Message, FailureObject, Exception };

// How an operation is called from JS: the name its argument check reports
// and the JS types of its arguments, callbacks included. An operation that
// is not built yet answers through the same record, so the check cannot
// drift when it is built.
struct OperationSignature {
  const char* checkName;
  std::vector<napi_valuetype> types;
  CheckAnswer answer = CheckAnswer::Message;

  // "" when the call matches; otherwise the checker's message.
  std::string Check(const Napi::CallbackInfo& info) const { return ParametersChecker(info, checkName, types); }
  // The call's value for a call refused with `message`, as `answer` says
  // (an Exception answer throws it).
  Napi::Value Refuse(Napi::Env env, const std::string& message) const;
  // Empty when the call matches; otherwise Refuse of the checker's message.
  Napi::Value Refusal(const Napi::CallbackInfo& info) const;
};

// The steps of an entry whose arguments pass no check: `build(info)` reads
// the arguments (plain values first, buffer pointers last; a value it cannot
// read, or a JS value it cannot make, throws before the worker exists: a
// worker, once built, must be queued, since its progress channel outlives a
// plain delete and calls back into it) and returns the new worker; a buffer
// argument found detached after that (transferred before the call, or by a
// getter of another argument) or shrunk since the call began makes the job
// refuse the call through its callback; the object the method was called on
// and every object argument are kept alive until the job has answered (the
// worker may retain more, such as objects nested in an argument); then the
// worker is queued and the call returns null.
template <class Build>
Napi::Value QueueUnchecked(const Napi::CallbackInfo& info, Build&& build) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const CallBufferLengths buffers(info);
  AbstractAsyncProgress* worker = build(info);
  if (const char* lost = buffers.LostBuffer(info)) worker->RefuseWith(lost);
  worker->Retain(info.This());
  for (size_t i = 0; i < info.Length(); ++i) worker->Retain(info[i]);
  return scope.Escape(QueueWorker(env, worker));
}

// Checks the call against `signature`, then, when it matches, with
// `preCheck(info)`, which looks at the call before any argument is read (the
// length of a list, say): "" lets the call go on, anything else is the
// message it is refused with. A refused call answers as the signature says
// and starts nothing; otherwise the steps of QueueUnchecked follow.
template <class PreCheck, class Build>
Napi::Value QueueOperation(const Napi::CallbackInfo& info, const OperationSignature& signature, PreCheck&& preCheck,
                           Build&& build) {
  std::string message = signature.Check(info);
  if (message.empty()) message = preCheck(info);
  if (!message.empty()) return signature.Refuse(info.Env(), message);
  return QueueUnchecked(info, build);
}

// The same with no check beyond the signature.
template <class Build>
Napi::Value QueueOperation(const Napi::CallbackInfo& info, const OperationSignature& signature, Build&& build) {
  return QueueOperation(
      info, signature, [](const Napi::CallbackInfo&) { return std::string(); }, build);
}
