// The date and time stamps of the console's start, finish and errorlevel
// lines, and of the lines of a log file.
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

// "05 Jan 07:05:09": day with its leading zero, English month, time, as
// FidoNet programs stamp the lines of their logs.
std::string log_stamp_of(const std::tm& local);

// The local time now. What stamps a log takes it handed in, so that a test
// can give it a moment of its own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::tm local_now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::tm local_now() const override;
};

}  // namespace veldorin
