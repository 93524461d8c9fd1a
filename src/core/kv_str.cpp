/*
 * Pools the cells that runtime strings live in. Each cell carries list links ahead of the kvStr
 * body, and each cell handed out by the pool sits on the used or the free list of one static pool.
 * operator new moves the first free cell to the end of the used list, refilling 512 cells from a
 * tracked block when none are free; operator delete moves the cell back to the end of the free
 * list. Constructors and the destructor keep the live count.
 */
#include "core/kv_str.h"

#include <cstring>
#include <new>

#include "core/conversions.h"
#include "core/tracked_blocks.h"

namespace {

// A cell: its list links, then the string. The links live outside the kvStr object, so that
// constructing the string never meets them.
struct CellLinks {
  CellLinks* next;
  CellLinks* prev;
};
struct Cell {
  CellLinks links;
  alignas(kvStr) unsigned char body[sizeof(kvStr)];
};
constexpr size_t kCellsPerBlock = 512;

struct StringPool {
  // Each list is circular with its head as sentinel; an empty list points at itself.
  CellLinks used{&used, &used};
  CellLinks free{&free, &free};
  int32_t live = 0;
};
StringPool pool;

inline void unlink(CellLinks* c) {
  c->prev->next = c->next;
  c->next->prev = c->prev;
}
inline void link_last(CellLinks& list, CellLinks* c) {
  c->next = &list;
  c->prev = list.prev;
  list.prev->next = c;
  list.prev = c;
}
inline Cell* cell_of(void* s) {
  return reinterpret_cast<Cell*>(static_cast<unsigned char*>(s) - offsetof(Cell, body));
}

__attribute__((noinline)) void refill() {
  // A block's cells join the free list in address order and are freed only with the tracked
  // blocks.
  Cell* block = static_cast<Cell*>(basic_alloc_block(kCellsPerBlock * sizeof(Cell)));
  for (size_t i = 0; i < kCellsPerBlock; ++i) link_last(pool.free, &block[i].links);
}

}  // namespace

kvStr::kvStr() noexcept { ++pool.live; }
kvStr::kvStr(const char* text) : std::string(text) { ++pool.live; }
kvStr::kvStr(std::string_view bytes) : std::string(bytes) { ++pool.live; }
kvStr::kvStr(std::string&& bytes) noexcept : std::string(std::move(bytes)) { ++pool.live; }
kvStr::kvStr(const kvStr& other) : std::string(other) { ++pool.live; }
kvStr::~kvStr() { --pool.live; }

void* kvStr::operator new(std::size_t) {
  if (pool.free.next == &pool.free) refill();
  CellLinks* c = pool.free.next;
  unlink(c);
  link_last(pool.used, c);
  return reinterpret_cast<Cell*>(c)->body;
}

// Only the cell moves; a delete expression has already run the destructor before calling this.
void kvStr::operator delete(void* s) noexcept {
  if (!s) return;
  CellLinks* c = &cell_of(s)->links;
  unlink(c);
  link_last(pool.free, c);
}

int32_t live_string_count() { return pool.live; }

void string_pool_reset() {
  pool.used.next = pool.used.prev = &pool.used;
  pool.free.next = pool.free.prev = &pool.free;
  pool.live = 0;
}

void string_pool_release_all() {
  // Each delete unlinks the used list's head, so the loop ends once no cell is in use.
  while (pool.used.next != &pool.used)
    delete std::launder(reinterpret_cast<kvStr*>(reinterpret_cast<Cell*>(pool.used.next)->body));
}

kvStr* _kvStrLoad(kvStr** var) {
  const kvStr* s = *var;
  return s ? new kvStr(*s) : new kvStr();
}

void _kvStrRelease(kvStr* s) { delete s; }

void _kvStrStore(kvStr** var, kvStr* s) {
  delete *var;
  *var = s;
}

kvStr* _kvStrConcat(kvStr* a, kvStr* b) {
  a->append(*b);
  delete b;
  return a;
}

int32_t _kvStrCompare(kvStr* a, kvStr* b) {
  // char_traits<char> compares as unsigned bytes.
  const int c = a->compare(*b);
  delete a;
  delete b;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t _kvStrToInt(kvStr* s) {
  const int32_t n = string_to_int(*s);
  delete s;
  return n;
}

kvStr* _kvStrFromInt(int32_t n) { return new kvStr(int_to_string(n)); }

float _kvStrToFloat(kvStr* s) {
  const float x = to_single(string_to_float(*s));
  delete s;
  return x;
}

kvStr* _kvStrFromFloat(float x) { return new kvStr(float_to_string(x)); }

kvStr* _kvStrConst(const char* text) { return new kvStr(text); }
