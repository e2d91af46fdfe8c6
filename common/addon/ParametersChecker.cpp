/*
 * Builds the refusal message for a call whose argument count or JS types differ from an expected
 * list, naming types through a table indexed by napi_valuetype.
 */
#include "addon/ParametersChecker.h"

const char* napi_type_to_string[10] = {"undefined", "null",   "boolean",  "number",   "string",
                                       "symbol",    "object", "function", "external", "bigint"};

namespace {

const char* typeName(napi_valuetype type) {
  const auto index = static_cast<unsigned>(type);
  // Values outside the table read "unknown" rather than indexing past its ten names.
  return index < 10 ? napi_type_to_string[index] : "unknown";
}

}  // namespace

std::string ParametersChecker(const Napi::CallbackInfo& info, const char* checkName,
                              std::vector<napi_valuetype> types) {
  Napi::HandleScope scope(info.Env());
  const int expected = static_cast<int>(types.size());
  const int given = static_cast<int>(info.Length());
  const std::string name(checkName);
  // The count is checked first. With 3 expected and 2 given, the call answers "name : Expected 3
  // arguments, but got 2".
  if (given != expected) {
    return name + " : Expected " + std::to_string(expected) + " arguments, but got " + std::to_string(given);
  }
  for (int i = 0; i < expected; ++i) {
    const Napi::Value argument = info[i];
    // An empty value counts as undefined.
    const napi_valuetype actual = argument.IsEmpty() ? napi_undefined : argument.Type();
    if (actual != types[i]) {
      return name + " : Expected a '" + typeName(types[i]) + "' as " + std::to_string(i + 1) +
             " arguments, but got a '" + typeName(actual) + "'";
    }
  }
  return "";
}
