#include "CacheSlices.h"

CacheSlices* CacheSlices::GetInstance() {
  // Lives until the process ends; a function-local static is created once even
  // when several threads ask for it first.
  static CacheSlices* const instance = new CacheSlices();
  return instance;
}

void CacheSlices::Clear() { std::vector<Layer>().swap(slices_); }
