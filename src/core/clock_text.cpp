/*
 * Formats a broken-down time as fixed English date and time text, and reads the local clock; the
 * month table keeps the date the same in every locale.
 */
#include "core/clock_text.h"

#include <cstdio>

namespace {

// Our own table: the C library's %b follows the user's locale.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string date_text(const std::tm& t) {
  const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %04d", t.tm_mday, month, t.tm_year + 1900);
  return buf;
}

std::string time_text(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}
