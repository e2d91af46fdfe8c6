// The entry of every queued operation, in one place: the operation's
// signature (check name and argument types) and the steps that each entry
// takes before its job runs.
#pragma once

#include <napi.h>

#include <string>
#include <vector>

#include "addon/AbstractAsyncProgress.h"
#include "addon/ParametersChecker.h"

// How a queued operation is called from JS: the name its argument check
// reports and the JS types of its arguments, callbacks included. An
// operation that is not built yet answers through the same record, so the
// check cannot drift when it is built.
struct OperationSignature {
  const char* checkName;
  std::vector<napi_valuetype> types;

  // "" when the call matches; otherwise the checker's message.
  std::string Check(const Napi::CallbackInfo& info) const { return ParametersChecker(info, checkName, types); }
};

// Checks the call against `signature`; a mismatch returns the checker's
// message as the call's value and starts nothing. Otherwise `build(info)`
// reads the arguments (plain values first, buffer pointers last) and returns
// the new worker; the object the method was called on and every object
// argument are kept alive until the job has answered (the worker may retain
// more, such as objects nested in an argument); then the worker is queued and
// the call returns null.
template <class Build>
Napi::Value QueueOperation(const Napi::CallbackInfo& info, const OperationSignature& signature, Build&& build) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message = signature.Check(info);
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));
  AbstractAsyncProgress* worker = build(info);
  worker->Retain(info.This());
  for (size_t i = 0; i < info.Length(); ++i) worker->Retain(info[i]);
  return scope.Escape(QueueWorker(env, worker));
}
