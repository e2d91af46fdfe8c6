// The pattern of volcore's synchronous operations (painting and picking):
// check the arguments, read them, run the work on the JS thread under the
// crash guard and return the result object at once. Written once here; each
// operation gives its signature, its fixed failure text, its work and its
// result keys.
#pragma once

#include <napi.h>

#include <cstdint>
#include <optional>
#include <string>

#include "addon/QueueOperation.h"
#include "frame/except.h"
#include "painting/ColorBuffer.h"

namespace volcore {

struct SynchronousOperation {
  // Where the result object puts `success`: before the operation's keys, or
  // after them (the picks).
  enum class SuccessKey { First, Last };

  OperationSignature signature;
  // The failure's `error`; it does not say what went wrong.
  const char* failureText;

  // A failed check returns the checker's message as the call's value and
  // does nothing else. Otherwise read(info) reads the arguments (a Node-API
  // conversion that fails throws a JS error out of the call) and returns the
  // call's value, as a rule through Answer.
  template <class Read>
  Napi::Value Run(const Napi::CallbackInfo& info, Read&& read) const {
    if (const std::string message = signature.Check(info); !message.empty())
      return Napi::String::New(info.Env(), message);
    return read(info);
  }

  // Runs work() under the crash guard. When it ends normally: a new object
  // with `success` true and the keys that addKeys(result) sets, `success`
  // where `order` puts it. When it throws or faults: {success: false,
  // error: failureText}; whatever the work wrote before stays written.
  template <class Work, class AddKeys>
  Napi::Object Answer(Napi::Env env, Work&& work, AddKeys&& addKeys, SuccessKey order = SuccessKey::First) const {
    if (!safeExecute(work)) return Failure(env);
    Napi::Object result = Napi::Object::New(env);
    if (order == SuccessKey::First) result.Set("success", true);
    addKeys(result);
    if (order == SuccessKey::Last) result.Set("success", true);
    return result;
  }

  // An operation without keys of its own answers {success: true}.
  template <class Work>
  Napi::Object Answer(Napi::Env env, Work&& work) const {
    return Answer(env, work, [](Napi::Object&) {});
  }

  Napi::Object Failure(Napi::Env env) const;
  // The failure of a refused argument: the failure text, " : " and the
  // reason, which names the argument.
  Napi::Object Failure(Napi::Env env, const std::string& reason) const;
};

// Arguments the painting operations share.
// The colour buffer, borrowed through its data pointer and length; a value
// that is no ArrayBuffer throws the Node-API error.
ColorBuffer ReadColorBuffer(const Napi::Value& value);
// The keep mask and value, each read as an unsigned 32-bit integer; none
// unless both are whole numbers that fit 32 bits (Whole32: -1 reads
// 0xFFFFFFFF), since NaN or 2^53 would read as 0.
std::optional<ColorPaint> ReadColorPaint(const Napi::Value& keep, const Napi::Value& value);

}  // namespace volcore
