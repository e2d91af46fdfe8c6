#include "dumpkit/FileMapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace dumpkit {

namespace {

// The mappings the bus-error handler knows: start and page-rounded length,
// and whether the file shrank under it. A start of 0 is a free slot.
struct GuardSlot {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> length{0};
  std::atomic<bool> shrank{false};
};
constexpr int kGuardSlots = 16;
GuardSlot gGuardSlots[kGuardSlots];
struct sigaction gPreviousBusAction;

size_t mappingPageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// A bus error inside a guarded mapping: the file shrank. Zero pages replace
// the mapping from the faulting page on, and the access is retried. Any other
// bus error goes to the handler installed before.
void mappingBusHandler(int, siginfo_t* info, void*) {
  auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardSlot& slot : gGuardSlots) {
    uintptr_t start = slot.start.load();
    size_t length = slot.length.load();
    if (start == 0 || address < start || address >= start + length) continue;
    uintptr_t page = address & ~(mappingPageSize() - 1);
    mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
         0);
    slot.shrank.store(true);
    return;
  }
  sigaction(SIGBUS, &gPreviousBusAction, nullptr);
}

void installBusHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = mappingBusHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &gPreviousBusAction);
  });
}

int claimGuardSlot(uintptr_t start, size_t length) {
  for (int i = 0; i < kGuardSlots; ++i) {
    uintptr_t free = 0;
    if (gGuardSlots[i].start.compare_exchange_strong(free, start)) {
      gGuardSlots[i].length.store(length);
      gGuardSlots[i].shrank.store(false);
      return i;
    }
  }
  return -1;
}

size_t mappingLength(size_t size) { return (size + mappingPageSize() - 1) & ~(mappingPageSize() - 1); }

}  // namespace

bool mapFile(int file, size_t size, FileMapping* mapping) {
  if (size == 0) return false;
  installBusHandler();
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
  if (bytes == MAP_FAILED) return false;
  int slot = claimGuardSlot(reinterpret_cast<uintptr_t>(bytes), mappingLength(size));
  if (slot < 0) {
    munmap(bytes, size);
    return false;
  }
  *mapping = FileMapping{static_cast<const uint8_t*>(bytes), size, slot};
  return true;
}

void unmapFile(FileMapping* mapping) {
  if (mapping->guardSlot < 0) return;
  munmap(const_cast<uint8_t*>(mapping->bytes), mapping->size);
  gGuardSlots[mapping->guardSlot].start.store(0);
  *mapping = FileMapping{};
}

bool mappedFileShrank(const FileMapping& mapping) {
  return mapping.guardSlot >= 0 && gGuardSlots[mapping.guardSlot].shrank.load();
}

}  // namespace dumpkit
