// The POSIX platform layer: memory for large tables.
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "shared/platform.h"

namespace shared {

namespace {

// From this size on a table is mapped on its own, its pages brought in with
// the mapping, as a table is written all over as soon as it is made; from
// kHugePage on, in huge pages where the system has them.
constexpr std::size_t kMappedTable = std::size_t{256} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool IsMappedTable(std::size_t size) {
#if defined(MAP_POPULATE)
  return size >= kMappedTable;
#else
  (void)size;
  return false;
#endif
}

}  // namespace

void* AllocateTable(std::size_t size) {
  if (!IsMappedTable(size)) return std::calloc(1, size);
#if defined(MAP_POPULATE)
#if defined(MADV_HUGEPAGE)
  if (size % kHugePage == 0) {
    // Mapped with a huge page's worth to spare, so that the table can start
    // on a huge page's boundary; the spare pages are given back at once.
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      const auto start = reinterpret_cast<std::uintptr_t>(mapped);
      const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
      if (aligned > start) munmap(mapped, aligned - start);
      munmap(reinterpret_cast<void*>(aligned + size), start + kHugePage - aligned);
      void* table = reinterpret_cast<void*>(aligned);
      madvise(table, size, MADV_HUGEPAGE);  // a hint: small pages do as well
      return table;
    }
    // No room to spare under a limit on address space: small pages.
  }
#endif
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
#else
  return nullptr;
#endif
}

void FreeTable(void* table, std::size_t size) {
  if (table == nullptr) return;
  if (IsMappedTable(size)) {
    munmap(table, size);
  } else {
    std::free(table);
  }
}

void ReleaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void PrepareForWriting(void* memory, std::size_t size) {
#if defined(__linux__)
  // MADV_POPULATE_WRITE, from Linux 5.14 on; before that, the pages come a
  // fault at a time as they always did.
  constexpr int kPopulateWrite = 23;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(memory) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
#else
  (void)memory;
  (void)size;
#endif
}

}  // namespace shared
