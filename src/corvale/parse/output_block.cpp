/*
 * Takes whole pages straight from the kernel and tracks them with three pointers, which growth
 * rebuilds from sizes because the mapping may move.
 */
#include "corvale/parse/output_block.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace corvale {

namespace {

std::size_t pageRounded(std::size_t n) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 4096 stays 4096 and 4097 becomes 8192.
  return (n + page - 1) / page * page;
}

}  // namespace

OutputBlock::OutputBlock(std::size_t expected) {
  const std::size_t capacity = pageRounded(expected < kMaxRoom ? kMaxRoom : expected);
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  begin_ = pos_ = static_cast<char*>(p);
  end_ = begin_ + capacity;
}

OutputBlock::~OutputBlock() { ::munmap(begin_, static_cast<std::size_t>(end_ - begin_)); }

void OutputBlock::grow(std::size_t n) {
  const std::size_t used = size();
  const std::size_t old = static_cast<std::size_t>(end_ - begin_);
  std::size_t capacity = 2 * old;
  // Doubling 65536 with 65000 used leaves 66072 free; a request for 100000 takes 165000 instead,
  // rounded up to 167936.
  if (capacity - used < n) capacity = pageRounded(used + n);
  void* p = ::mremap(begin_, old, capacity, MREMAP_MAYMOVE);
  // A failed remap leaves the old mapping and the pointers unchanged, so the destructor still
  // unmaps the right range.
  if (p == MAP_FAILED) throw std::bad_alloc();
  begin_ = static_cast<char*>(p);
  pos_ = begin_ + used;
  end_ = begin_ + capacity;
}

}  // namespace corvale
