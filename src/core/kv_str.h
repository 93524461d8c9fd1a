#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The runtime string: a pooled cell holding a byte string. Commands use it as a std::string;
// compiled code only passes cell pointers around. `new kvStr(...)` takes a cell from the pool,
// `delete` gives it back (first in, first out).
class kvStr : public std::string {
 public:
  kvStr() noexcept;
  explicit kvStr(const char* text);
  explicit kvStr(std::string_view bytes);
  explicit kvStr(std::string&& bytes) noexcept;
  kvStr(const kvStr& other);
  ~kvStr();
  kvStr& operator=(std::string_view bytes) {
    assign(bytes);
    return *this;
  }
  kvStr& operator=(const kvStr& other) {
    assign(other);
    return *this;
  }

  // Always one cell, whatever the size asked.
  static void* operator new(std::size_t);
  static void operator delete(void* cell) noexcept;
};

// A string argument of a command, which owns its cell: the cell goes back to the pool when the
// command returns (or a check fails), at `take`, or not at all when `release` hands the very cell
// back as the command's result.
class StrArg {
 public:
  explicit StrArg(kvStr* s) noexcept : s_(s) {}
  ~StrArg() { delete s_; }
  StrArg(const StrArg&) = delete;
  StrArg& operator=(const StrArg&) = delete;

  kvStr& operator*() const noexcept { return *s_; }
  kvStr* operator->() const noexcept { return s_; }
  // The text (empty for a null argument), the cell released at once.
  std::string take() {
    std::string text = s_ ? std::string(std::move(*s_)) : std::string();
    delete std::exchange(s_, nullptr);
    return text;
  }
  // The cell, now the caller's.
  kvStr* release() noexcept { return std::exchange(s_, nullptr); }

 private:
  kvStr* s_;
};

// Cells whose byte string is constructed and not yet destroyed.
int32_t live_string_count();
// Empties both lists and the count, as at the start of a run (the blocks are the tracked
// blocks' business).
void string_pool_reset();
// Releases every cell still in use.
void string_pool_release_all();

// The string support routines compiled code calls; their ownership rules are the calling
// convention's.
kvStr* _kvStrLoad(kvStr** var);
void _kvStrRelease(kvStr* s);
void _kvStrStore(kvStr** var, kvStr* s);
kvStr* _kvStrConcat(kvStr* a, kvStr* b);
int32_t _kvStrCompare(kvStr* a, kvStr* b);
int32_t _kvStrToInt(kvStr* s);
kvStr* _kvStrFromInt(int32_t n);
float _kvStrToFloat(kvStr* s);
kvStr* _kvStrFromFloat(float x);
kvStr* _kvStrConst(const char* text);
