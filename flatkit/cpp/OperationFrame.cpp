#include "OperationFrame.h"

#include "addon/ParametersChecker.h"

namespace flatkit {

Napi::Value OperationSpec::Refusal(const Napi::CallbackInfo& info) const {
  const std::string message = ParametersChecker(info, checkName, types);
  if (message.empty()) return Napi::Value();
  if (checkAnswer == CheckAnswer::Message) return Napi::String::New(info.Env(), message);
  return FailureObject(info.Env(), message);
}

Napi::Value OperationSpec::Failure(Napi::Env env) const {
  Trace(failureTrace);
  return FailureObject(env, failureText);
}

void OperationSpec::Trace(const char* line) {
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
