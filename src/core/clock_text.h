#pragma once
#include <ctime>
#include <string>

// The date and time as CurrentDate and CurrentTime show them, in English whatever the locale.

// "05 Mar 2004": two-digit day, the month's three-letter English name, the year in four digits.
std::string date_text(const std::tm& t);
// "09:05:30": hours 00 to 23, minutes and seconds, two digits each.
std::string time_text(const std::tm& t);
// The system clock's current time in the local time zone.
std::tm local_now();
