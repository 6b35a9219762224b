// The date and time stamps of the console's start, finish and errorlevel lines.
#pragma once

#include <ctime>
#include <string>

namespace veldorin {

// "5 Jan 89": day without leading zero, English month, two-digit year.
std::string date_stamp();
// "07:05:09".
std::string time_stamp();

// The same, for a given moment (so the forms can be tested for any date).
std::string date_stamp_of(const std::tm& local);
std::string time_stamp_of(const std::tm& local);

}  // namespace veldorin
