// Entries of operations that this build does not compute yet. Each checks its
// arguments as the real operation does; a queued one then answers through its
// completion callback with success false and "<job> error : not built yet",
// a synchronous one with its fixed failure text.
#pragma once

#include <napi.h>

#include "addon/QueueOperation.h"

namespace volcore {

struct StandInOperation {
  // The check of the real operation, which its worker takes over unchanged
  // when it is built.
  OperationSignature signature;
  // Queued operations: the job name and the prefix of their error text.
  const char* jobName;
  const char* errorPrefix;
  // Synchronous operations (jobName null): the fixed failure text.
  const char* fixedError;

  Napi::Value Run(const Napi::CallbackInfo& info) const;
};

namespace standin {
extern const StandInOperation holeExportDoHole, holeExportFinalize, holeExportClean, planarCutBuildCap,
    planarCutGetResultingMeshes;

// Entries with checks of their own.
Napi::Value holeExportInitialisation(const Napi::CallbackInfo& info);
}  // namespace standin

}  // namespace volcore
