// Process-wide console: the logging switches, a line logger, step markers and
// named wall-clock timers that worker threads may use, and the detail lines
// of debug output.
#pragma once

#include <atomic>
#include <iostream>
#include <sstream>
#include <string>

class Console {
 public:
  // Gates every log line and timer report; on at start.
  static std::atomic<bool> logEnabled;
  // Gates detail lines and some step markers; off at start.
  static std::atomic<bool> debugEnabled;

  // Prints the arguments on one line, separated by blanks, floats with six
  // decimals, while logEnabled is set (tested again before each argument).
  template <class... Args>
  static void log(const Args&... args) {
    if (!logEnabled) return;
    std::ostringstream line = newLine();
    bool first = true;
    const auto append = [&](const auto& argument) {
      if (!logEnabled) return false;
      if (!first) line << ' ';
      line << argument;
      first = false;
      return true;
    };
    (append(args) && ...);
    writeLine(line);
  }

  // Step markers: "name ---->" on entry, "<---- name" on exit, while logging.
  static void stepIn(const std::string& name);
  static void stepOut(const std::string& name);

  // Named timers. time() starts (or restarts) a timer, timeStep() adds the
  // time since its start to its total, timeEnd() reports and forgets it.
  static void time(const std::string& name);
  static void timeStep(const std::string& name);
  // Returns the total gathered by timeStep when there is one, else the time
  // since the start; "ms" and "ns" convert from seconds, any other unit keeps
  // seconds. Prints "name: <value><unit>" while logging.
  static double timeEnd(const std::string& name, const std::string& unit);
  // Prints every timer total in milliseconds, whatever the switches say.
  static void logTimers();

  // Busy-waits for at least ms milliseconds.
  static void sleep(double ms);

 private:
  static std::ostringstream newLine();
  static void writeLine(const std::ostringstream& line);
};

// Prints a detail line (of the mesh file operations, analyses and repairs) on
// standard output while debug output is on, whatever the logging switch says.
inline void debugLine(const char* text) {
  if (Console::debugEnabled) std::cout << text << std::endl;
}
