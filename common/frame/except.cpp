#include "frame/except.h"

#include <signal.h>
#include <unwind.h>

#include <array>
#include <cstring>
#include <exception>

// libgcc's lookup of the unwind table entry (FDE) that covers an address.
extern "C" const void* _Unwind_Find_FDE(void* pc, void* bases);

namespace {

constexpr std::array<int, 4> kGuardedSignals = {SIGILL, SIGFPE, SIGSEGV, SIGBUS};

// Depth of guarded calls on this thread. initial-exec keeps the access
// allocation-free, so it is safe to read inside the signal handler.
__attribute__((tls_model("initial-exec"))) thread_local int guardDepth = 0;

// Set from the moment a fault is turned into an exception until a guarded
// frame has caught it: a second fault in between (in a destructor run by the
// unwinding, say) cannot be thrown safely.
__attribute__((tls_model("initial-exec"))) thread_local bool faultInFlight = false;

// Whether an exception thrown at the faulting instruction can reach the
// guarded frame's catch: the thread is inside a guarded call, no exception is
// already unwinding or being turned from a fault, and the faulting code has
// unwind information. Otherwise a throw would only end in std::terminate.
bool canThrowFrom(const void* context) {
  if (guardDepth == 0 || faultInFlight || std::uncaught_exceptions() > 0) return false;
  const auto* machine = static_cast<const ucontext_t*>(context);
  void* pc = reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
  struct {
    void* tbase;
    void* dbase;
    void* func;
  } bases{};
  return _Unwind_Find_FDE(pc, &bases) != nullptr;
}

struct sigaction previousActions[NSIG];

void passToPreviousHandler(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = previousActions[signal];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler == SIG_IGN) {
    return;
  } else if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  // The previous action was the default one: restore it so that the faulting
  // instruction, run again on return, ends the process as it would have
  // without us. A signal sent by another process is raised again instead.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void faultHandler(int signal, siginfo_t* info, void* context) {
  if (canThrowFrom(context)) {
    faultInFlight = true;
    mySignalHandler(signal);
  }
  passToPreviousHandler(signal, info, context);
}

}  // namespace

void mySignalHandler(int signal) {
  // SA_NODEFER leaves the signal unblocked, so a later fault is caught too
  // even though this handler never returns.
  throw signal;
}

void installCrashGuard() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = faultHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
    for (int signal : kGuardedSignals) sigaction(signal, &action, &previousActions[signal]);
  });
}

CrashGuardScope::CrashGuardScope() {
  installCrashGuard();
  // A fault caught by code of the body's own (a catch-all that does not call
  // faultCaught) would leave the mark set; each outermost call starts clean.
  if (guardDepth++ == 0) faultInFlight = false;
}

CrashGuardScope::~CrashGuardScope() { --guardDepth; }

void faultCaught() noexcept { faultInFlight = false; }

bool safeExecuteFunc(void (*fn)(void*), void* arg) {
  CrashGuardScope guarded;
  try {
    fn(arg);
    return true;
  } catch (...) {
    faultCaught();
    return false;
  }
}

void ThreadExceptionCarrier::keep(std::exception_ptr error) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!first_) first_ = std::move(error);
}

void ThreadExceptionCarrier::rethrowIfAny() {
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = std::exchange(first_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

namespace {
std::mutex heapMutex;
}  // namespace

void HeapMutex::lock() {
  if (__gthread_active_p()) heapMutex.lock();
}

void HeapMutex::unlock() {
  if (__gthread_active_p()) heapMutex.unlock();
}
