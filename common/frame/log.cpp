/*
 * Named timers keep a start time in timeMap and a running total in timeMapTotal, each behind its
 * own mutex. time() stamps a start, timeStep() adds the seconds since that start to the total, and
 * timeEnd() reports the total when one exists, else the time since the start, then erases both
 * entries. Every line is built in a six-decimal fixed stream and written with endl, which flushes
 * it.
 */
#include "frame/log.h"

#include <chrono>
#include <iomanip>
#include <map>
#include <mutex>
#include <thread>

std::atomic<bool> Console::logEnabled{true};
std::atomic<bool> Console::debugEnabled{false};

namespace {

using Clock = std::chrono::system_clock;

// Lock order: timeMapMutex before timeMapTotalMutex.
std::map<std::string, Clock::time_point> timeMap;
std::map<std::string, double> timeMapTotal;
std::mutex timeMapMutex;
std::mutex timeMapTotalMutex;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double secondsSinceStart(const std::string& name) {
  const auto start = timeMap.find(name);
  // Caller holds timeMapMutex; a name never started counts as 0 seconds.
  return start == timeMap.end() ? 0.0 : secondsSince(start->second);
}

double convertSeconds(double seconds, const std::string& unit) {
  if (unit == "ms") return seconds * 1000.0;
  if (unit == "ns") return seconds * 1e9;
  return seconds;
}

}  // namespace

std::ostringstream Console::newLine() {
  std::ostringstream line;
  line << std::fixed << std::setprecision(6);
  return line;
}

void Console::writeLine(const std::ostringstream& line) { std::cout << line.str() << std::endl; }

void Console::stepIn(const std::string& name) { log(name + " ---->"); }

void Console::stepOut(const std::string& name) { log("<---- " + name); }

void Console::time(const std::string& name) {
  // The clock is read before the lock, so time spent waiting for the lock is not counted.
  const auto now = Clock::now();
  std::lock_guard<std::mutex> lock(timeMapMutex);
  timeMap[name] = now;
}

void Console::timeStep(const std::string& name) {
  double elapsed;
  {
    std::lock_guard<std::mutex> lock(timeMapMutex);
    elapsed = secondsSinceStart(name);
  }
  std::lock_guard<std::mutex> lock(timeMapTotalMutex);
  // The start is not reset, so each step adds the time since the original start: steps at 2 s and
  // 5 s give a total of 7 s.
  timeMapTotal[name] += elapsed;
}

double Console::timeEnd(const std::string& name, const std::string& unit) {
  // Both maps are read and erased together, so both locks are taken at once without risking
  // deadlock.
  std::scoped_lock lock(timeMapMutex, timeMapTotalMutex);
  if (!timeMap.count(name) && logEnabled) std::cout << name << ": none" << std::endl;
  const auto total = timeMapTotal.find(name);
  // For example, a total of 1.5 s with unit "ms" prints "name: 1500.000000ms" and returns 1500.
  const double seconds = total != timeMapTotal.end() ? total->second : secondsSinceStart(name);
  const double value = convertSeconds(seconds, unit);
  if (logEnabled) {
    std::ostringstream line = newLine();
    line << name << ": " << value << unit;
    writeLine(line);
  }
  timeMap.erase(name);
  timeMapTotal.erase(name);
  return value;
}

void Console::logTimers() {
  std::lock_guard<std::mutex> lock(timeMapTotalMutex);
  for (const auto& [name, seconds] : timeMapTotal) {
    std::ostringstream line = newLine();
    line << name << ' ' << seconds * 1000.0;
    writeLine(line);
  }
}

void Console::sleep(double ms) {
  const auto start = std::chrono::steady_clock::now();
  const auto wait = std::chrono::duration<double, std::milli>(ms);
  // The do-while yields at least once, even for a zero or negative ms.
  do {
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() - start <= wait);
}
