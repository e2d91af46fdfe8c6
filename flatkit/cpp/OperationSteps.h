// How the work steps of flatkit's synchronous operations treat failures,
// apart from Node-API: a step trap lets one library call fail on a hardware
// fault and the step go on; a direct step ends early, as a failure, only on
// the clipping library's own exception.
#pragma once

#include <clipper.hpp>

#include "frame/except.h"
#include "frame/log.h"

namespace flatkit {

// Runs one library call of a work step. A hardware fault trapped inside it
// (the crash guard's integer exception) prints "<label> <signal>" and the
// step goes on with its next call; other exceptions pass on. Faults arrive
// as exceptions only inside a guarded call or a direct step.
template <class Call>
void StepTrap(const char* label, Call&& call) {
  try {
    call();
  } catch (int fault) {
    faultCaught();
    Console::log(label, fault);
  }
}

// Runs a work step that the operation runs without the crash guard: true
// when it returned, false when the clipping library threw. A trapped fault
// that escapes the step's own traps also ends it as a failure rather than
// ending the process; any other exception (a Node-API error while reading
// arguments) passes on to the caller.
template <class Step>
bool RunDirect(Step&& step) {
  CrashGuardScope guarded;
  try {
    step();
    return true;
  } catch (const ClipperLib::clipperException&) {
    return false;
  } catch (int) {
    faultCaught();
    return false;
  }
}

}  // namespace flatkit
