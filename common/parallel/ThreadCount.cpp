#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "parallel/ChunkRunner.h"

namespace parallel {

namespace {

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";

// A whole number from 1 up written in decimal digits only, or 0.
unsigned positiveWholeNumber(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE) return 0;
  return static_cast<unsigned>(std::min<unsigned long long>(value, UINT32_MAX));
}

// The CPUs of the process's affinity mask; the machine's count when the mask
// cannot be read (more CPUs than a cpu_set_t holds).
unsigned affinityCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(CPU_COUNT(&mask), 1);
  return std::max(std::thread::hardware_concurrency(), 1u);
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The tightest cpu.max limit on the process's cgroup v2 and the groups above
// it, in CPUs; 0 where none is set or the groups cannot be read.
unsigned cgroupCpus() {
  std::istringstream lines(fileText("/proc/self/cgroup"));
  std::string group;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  if (group.empty() || group.front() != '/') return 0;
  unsigned tightest = 0;
  for (;;) {
    const unsigned cpus = cpusOfCpuMax(fileText(kCgroupRoot + group + "/cpu.max").c_str());
    if (cpus != 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
    if (group == "/") return tightest;
    const size_t slash = group.find_last_of('/');
    group.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace

unsigned cpusOfCpuMax(const char* text) {
  unsigned long long quota = 0, period = 0;
  char rest = 0;
  if (std::sscanf(text, "%llu %llu %c", &quota, &period, &rest) != 2 || quota == 0 || period == 0) return 0;
  return static_cast<unsigned>(std::min<unsigned long long>((quota + period - 1) / period, UINT32_MAX));
}

unsigned threadCountFor(unsigned cpus, unsigned quotaCpus, const char* override) {
  cpus = std::max(cpus, 1u);
  const unsigned forced = positiveWholeNumber(override);
  if (forced != 0) return std::min(forced, cpus);
  return quotaCpus == 0 ? cpus : std::min(quotaCpus, cpus);
}

unsigned threadCount() {
  static const unsigned count = threadCountFor(affinityCpus(), cgroupCpus(), std::getenv("VOLCORE_THREADS"));
  return count;
}

}  // namespace parallel
