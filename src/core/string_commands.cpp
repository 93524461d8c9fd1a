/*
 * Implements the string commands over kvStr cells. Left, Right, Replace, Mid, LSet and RSet hold
 * their first argument in a StrArg and hand the same cell back through release(). Upper, Lower and
 * Trim edit their argument directly, and the remaining commands build new cells. Argument checks
 * raise runtime errors before any change, and growth goes through `growing`.
 */
#include "core/string_commands.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "core/clock_text.h"
#include "core/kv_str.h"
#include "base/kv_ex.h"
#include "base/modules.h"

namespace {

constexpr const char* kNotNegative = "parameter must be positive";
constexpr const char* kPositive = "parameter must be greater than 0";

// A text grown past what the heap gives ends the program with a runtime error: a C++
// exception cannot pass through compiled code.
template <typename Edit>
void growing(Edit&& edit) {
  try {
    edit();
  } catch (const std::bad_alloc&) {
    raise_runtime_error("Out of memory");
  } catch (const std::length_error&) {
    raise_runtime_error("Out of memory");
  }
}

// The 32-bit value's digits of `bits` bits each, most significant first.
template <int Digits, int Bits>
kvStr* digits_of(int32_t value) {
  char text[Digits];
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = Digits - 1; i >= 0; --i) {
    // Fills from the last digit back, Bits bits at a time: Hex(255) is 000000FF and Hex(-1) is
    // FFFFFFFF.
    text[i] = "0123456789ABCDEF"[v & ((1u << Bits) - 1)];
    v >>= Bits;
  }
  return new kvStr(std::string_view(text, Digits));
}

inline bool visible(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes 0x21 to 0x7E only, so Trim also drops tabs, control bytes, 0x7F and every byte from 0x80
  // up.
  return b >= 0x21 && b <= 0x7E;
}

}  // namespace

namespace string_commands {

kvStr* String(kvStr* text, int32_t repeat) {
  const StrArg s(text);
  kvStr* result = new kvStr();
  if (repeat > 0 && !s->empty()) {
    growing([&] {
      // Counted in 64 bits so a large repeat cannot wrap; "ab" repeated 3 times reserves 6 bytes
      // once and gives "ababab". A repeat of 0 or less gives an empty cell.
      const uint64_t total = static_cast<uint64_t>(s->size()) * static_cast<uint32_t>(repeat);
      if (total > result->max_size()) throw std::length_error("String");
      result->reserve(static_cast<size_t>(total));
      for (int32_t i = 0; i < repeat; ++i) result->append(*s);
    });
  }
  return result;
}

kvStr* Left(kvStr* text, int32_t count) {
  StrArg s(text);
  if (count < 0) raise_runtime_error(kNotNegative);
  // A count at or past the length keeps the whole text: Left("hello", 2) is "he" and Left("hi", 5)
  // is "hi".
  if (static_cast<size_t>(count) < s->size()) s->resize(static_cast<size_t>(count));
  return s.release();
}

kvStr* Right(kvStr* text, int32_t count) {
  StrArg s(text);
  if (count < 0) raise_runtime_error(kNotNegative);
  // Drops the front so the last count bytes remain: Right("hello", 2) is "lo".
  if (static_cast<size_t>(count) < s->size()) s->erase(0, s->size() - static_cast<size_t>(count));
  return s.release();
}

kvStr* Replace(kvStr* text, kvStr* fromText, kvStr* toText) {
  StrArg s(text);
  const StrArg from(fromText), to(toText);
  // An empty search text finds nothing to replace: the text comes back unchanged.
  size_t at = from->empty() ? std::string::npos : s->find(*from);
  if (at != std::string::npos) {
    // One pass into a new buffer; the search goes on after each occurrence, so the inserted
    // text is never searched again.
    growing([&] {
      std::string out;
      size_t done = 0;
      // Replace("aaa", "aa", "b") gives "ba": the second match would overlap the first and is not
      // counted.
      do {
        out.append(*s, done, at - done);
        out.append(*to);
        done = at + from->size();
        at = s->find(*from, done);
      } while (at != std::string::npos);
      out.append(*s, done);
      s->swap(out);
    });
  }
  return s.release();
}

int32_t Instr(kvStr* text, kvStr* findText, int32_t from) {
  const StrArg s(text), find(findText);
  if (from < 1) raise_runtime_error(kPositive);
  // A start beyond the end finds nothing, not even the empty text.
  const size_t at = s->find(*find, static_cast<size_t>(from) - 1);
  // Gives the 1-based position or 0: Instr("hello", "l") is 3, and an empty find text from 2 gives
  // 2.
  return at == std::string::npos ? 0 : static_cast<int32_t>(at + 1);
}

kvStr* Mid(kvStr* text, int32_t start, int32_t count) {
  StrArg s(text);
  if (start < 1) raise_runtime_error(kPositive);
  // A start past the end clamps to the length, so Mid("hello", 9) is empty rather than an error.
  const size_t index = std::min(static_cast<size_t>(start) - 1, s->size());
  // The tail is cut before the front so index still counts from the old start. A negative count,
  // the default -1, keeps the rest: Mid("hello", 2, 3) is "ell".
  if (count >= 0 && static_cast<size_t>(count) < s->size() - index)
    s->resize(index + static_cast<size_t>(count));
  s->erase(0, index);
  return s.release();
}

kvStr* Upper(kvStr* s) {
  // Only a to z change; bytes from 0x80 up stay as they are.
  for (char& c : *s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

kvStr* Lower(kvStr* s) {
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

kvStr* Trim(kvStr* s) {
  size_t first = 0;
  size_t end = s->size();
  while (first < end && !visible((*s)[first])) ++first;
  while (end > first && !visible((*s)[end - 1])) --end;
  // The end is cut first so `first` still indexes the same byte; an all-blank text ends with first
  // == end and becomes empty.
  s->resize(end);
  s->erase(0, first);
  return s;
}

kvStr* LSet(kvStr* text, int32_t size) {
  StrArg s(text);
  if (size < 0) raise_runtime_error(kNotNegative);
  // resize both pads and cuts: LSet("ab", 4) is "ab  " and LSet("abcdef", 3) is "abc".
  growing([&] { s->resize(static_cast<size_t>(size), ' '); });
  return s.release();
}

kvStr* RSet(kvStr* text, int32_t size) {
  StrArg s(text);
  if (size < 0) raise_runtime_error(kNotNegative);
  const auto n = static_cast<size_t>(size);
  // Keeps the last size bytes or pads on the left: RSet("ab", 4) is "  ab" and RSet("abcdef", 3)
  // is "def".
  if (n < s->size())
    s->erase(0, s->size() - n);
  else
    growing([&] { s->insert(0, n - s->size(), ' '); });
  return s.release();
}

kvStr* Chr(int32_t ascii) {
  // Only the low byte counts: Chr(321) is the byte 65, and Chr(0) is a one-byte text holding NUL.
  const char byte = static_cast<char>(ascii & 0xFF);
  return new kvStr(std::string_view(&byte, 1));
}

int32_t Asc(kvStr* text) {
  const StrArg s(text);
  // An empty text gives -1; otherwise the byte reads unsigned, 0 to 255.
  return s->empty() ? -1 : static_cast<unsigned char>((*s)[0]);
}

int32_t Len(kvStr* text) {
  const StrArg s(text);
  return static_cast<int32_t>(s->size());
}

kvStr* Hex(int32_t value) { return digits_of<8, 4>(value); }
kvStr* Bin(int32_t value) { return digits_of<32, 1>(value); }

kvStr* CurrentDate() { return new kvStr(date_text(local_now())); }
kvStr* CurrentTime() { return new kvStr(time_text(local_now())); }

}  // namespace string_commands

// No module state: both always report success.
bool string_create() { return true; }
bool string_destroy() { return true; }

void string_link(const Registrar& r) {
  using namespace string_commands;
  r.command<&String>("$String$string%repeat");
  r.command<&Left>("$Left$string%count");
  r.command<&Right>("$Right$string%count");
  r.command<&Replace>("$Replace$string$from$to");
  r.command<&Instr>("%Instr$string$find%from=1");
  r.command<&Mid>("$Mid$string%start%count=-1");
  r.command<&Upper>("$Upper$string");
  r.command<&Lower>("$Lower$string");
  r.command<&Trim>("$Trim$string");
  r.command<&LSet>("$LSet$string%size");
  r.command<&RSet>("$RSet$string%size");
  r.command<&Chr>("$Chr%ascii");
  r.command<&Asc>("%Asc$string");
  r.command<&Len>("%Len$string");
  r.command<&Hex>("$Hex%value");
  r.command<&Bin>("$Bin%value");
  r.command<&CurrentDate>("$CurrentDate");
  r.command<&CurrentTime>("$CurrentTime");
}
