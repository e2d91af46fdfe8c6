// Crash guard: runs operation bodies so that a C++ exception or a hardware
// fault (SIGILL, SIGFPE, SIGSEGV, SIGBUS) ends the body early and is reported
// as a failure instead of ending the host process.
//
// The signal handlers are installed once, process-wide, keeping the host's own
// handlers. A fault is turned into a C++ exception only on a thread that is
// inside a guarded call; any other fault is passed on to the handler that was
// installed before ours (Node's own, for instance), so the host keeps working.
// So is a fault from which no exception could reach the guard's catch: one
// raised while an exception is already unwinding (a destructor that faults),
// or in code without unwind information; throwing there would only end in
// std::terminate, so the fault ends the process as it would without us.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// The failure of an operation's body with a message for the user: the worker
// base answers "<job> error : <message>". Any other exception, and any
// trapped fault, answers the generic "Cpp exception".
class OperationError : public std::runtime_error {
 public:
  explicit OperationError(const std::string& message) : std::runtime_error(message), message_(message) {}
  // The whole message: what() ends at a NUL byte, which a path in it may hold.
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// Installs the fault handlers once; later calls do nothing.
void installCrashGuard();

// The handler: inside a guarded call it throws the signal number as an int.
void mySignalHandler(int signal);

// Marks the current thread as running guarded code for the scope's lifetime.
class CrashGuardScope {
 public:
  CrashGuardScope();
  ~CrashGuardScope();
  CrashGuardScope(const CrashGuardScope&) = delete;
  CrashGuardScope& operator=(const CrashGuardScope&) = delete;
};

// Called by a guarded frame's catch: a fault turned into an exception has
// been caught, so the next fault on this thread may be thrown again.
void faultCaught() noexcept;

// Runs fn(arg) under the guard. True when fn returned normally, false when an
// exception (or a trapped fault) escaped it; the exception is dropped.
bool safeExecuteFunc(void (*fn)(void*), void* arg);

// The same for any callable.
template <class Body>
bool safeExecute(Body&& body) {
  using Callable = std::remove_reference_t<Body>;
  auto thunk = [](void* p) { (*static_cast<Callable*>(p))(); };
  return safeExecuteFunc(thunk, const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

// Collects the first exception thrown on helper threads that a guarded body
// starts, so that it can be rethrown on the starting thread after the join.
// Each helper thread runs its work through run(); faults there are trapped too.
class ThreadExceptionCarrier {
 public:
  template <class Body>
  void run(Body&& body) noexcept {
    CrashGuardScope guarded;
    try {
      body();
    } catch (...) {
      faultCaught();
      keep(std::current_exception());
    }
  }
  // Rethrows the first exception caught by run(), if any.
  void rethrowIfAny();

 private:
  void keep(std::exception_ptr error) noexcept;
  std::mutex mutex_;
  std::exception_ptr first_;
};

// One process-wide mutex that locks only while the process runs more than
// one thread.
class HeapMutex {
 public:
  static void lock();
  static void unlock();
};
