/*
 * Turns a check message into the call's value in the form the signature names. Refusal answers
 * empty when the check passes, so a caller goes on only then.
 */
#include "addon/QueueOperation.h"

Napi::Value OperationSignature::Refuse(Napi::Env env, const std::string& message) const {
  switch (answer) {
    case CheckAnswer::FailureObject: {
      Napi::Object failure = Napi::Object::New(env);
      failure.Set("success", false);
      failure.Set("error", message);
      return failure;
    }
    case CheckAnswer::Exception:
      // node-addon-api turns this thrown error into a JS exception of the call.
      throw Napi::Error::New(env, message);
    case CheckAnswer::Message:
      break;
  }
  return Napi::String::New(env, message);
}

Napi::Value OperationSignature::Refusal(const Napi::CallbackInfo& info) const {
  const std::string message = Check(info);
  if (message.empty()) return Napi::Value();
  return Refuse(info.Env(), message);
}
