// Date and time stamps cut from the local clock.
#include "platform/stamps.h"

#include <cstdio>

namespace veldorin {

namespace {

std::tm local_now()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

std::string date_stamp_of(const std::tm& local)
{
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = local.tm_mon;
    if (month < 0 || month > 11)
        month = 0;
    int year = (local.tm_year + 1900) % 100;
    if (year < 0)
        year += 100;
    char text[32];
    std::snprintf(text, sizeof text, "%d %s %02d", local.tm_mday, months[month], year);
    return text;
}

std::string time_stamp_of(const std::tm& local)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                  local.tm_sec);
    return text;
}

// Each stamp reads the clock by itself.
std::string date_stamp() { return date_stamp_of(local_now()); }
std::string time_stamp() { return time_stamp_of(local_now()); }

}  // namespace veldorin
