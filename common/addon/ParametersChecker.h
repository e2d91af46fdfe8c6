// Checks the count and JS types of a call's arguments before an operation
// reads them.
#pragma once

#include <napi.h>

#include <string>
#include <vector>

// Names of Node-API's value types, indexed by napi_valuetype.
extern const char* napi_type_to_string[10];

// Returns "" when the call has exactly `types.size()` arguments of the given
// types; otherwise the English message naming the first mismatch.
std::string ParametersChecker(const Napi::CallbackInfo& info, const char* checkName, std::vector<napi_valuetype> types);
