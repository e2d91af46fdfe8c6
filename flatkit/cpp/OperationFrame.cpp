/*
 * Builds the frame's answer objects and failure paths. Each Failure prints the operation's failure
 * trace first, then FailureObject adds `error` to a {success: false} made by SuccessObject.
 */
#include "OperationFrame.h"

namespace flatkit {

Napi::Value SyncOperation::Failure(Napi::Env env) const {
  Trace(failureTrace);
  return FailureObject(env, failureText);
}

Napi::Value SyncOperation::Failure(Napi::Env env, const std::string& reason) const {
  Trace(failureTrace);
  // The text is joined as written: failureText "ExecuteClipper error " and reason r give
  // "ExecuteClipper error : r".
  return FailureObject(env, std::string(failureText) + ": " + reason);
}

Napi::Value SyncOperation::CleanDistanceFailure(Napi::Env env) const {
  return Failure(env, NotFiniteMessage("clean distance"));
}

void SyncOperation::Trace(const char* line) {
  if (line != nullptr) Console::log(line);
}

bool ListLengthFits(const Napi::Value& list) { return list.As<Napi::Array>().Length() <= kMaxListLength; }

Napi::Object FailureObject(Napi::Env env, const std::string& text) {
  Napi::Object result = SuccessObject(env, false);
  result.Set("error", text);
  return result;
}

Napi::Object SuccessObject(Napi::Env env, bool success) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("success", success);
  return result;
}

}  // namespace flatkit
