// Date and time stamps cut from the local clock.
#include "platform/stamps.h"

#include <cstdio>

namespace veldorin {

// The clock's seconds run past 2038 on every machine; on 32-bit ones the
// build asks for a 64-bit time_t.
static_assert(sizeof(std::time_t) >= 8, "time_t must be 64 bits: build with _TIME_BITS=64");

namespace {

std::tm now_here()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own struct, where localtime would hand out a static one shared by the
    // whole process.
    localtime_r(&now, &local);
    return local;
}

const char* month_name(const std::tm& local)
{
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 0 to 11 reads as "Jan" instead of indexing past the table.
    return local.tm_mon >= 0 && local.tm_mon <= 11 ? months[local.tm_mon] : months[0];
}

}  // namespace

std::string date_stamp_of(const std::tm& local)
{
    // tm_year counts from 1900: 105 gives 2005, then 5, printed as "05". The remainder keeps the
    // sign of a year below zero, so -1 becomes 99 in the next step.
    int year = (local.tm_year + 1900) % 100;
    if (year < 0)
        year += 100;
    char text[32];
    std::snprintf(text, sizeof text, "%d %s %02d", local.tm_mday, month_name(local), year);
    return text;
}

std::string time_stamp_of(const std::tm& local)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                  local.tm_sec);
    return text;
}

std::string log_stamp_of(const std::tm& local)
{
    char text[64];
    // The day is padded to two digits, unlike in date_stamp_of, so the stamps of ordinary dates
    // all have one width.
    std::snprintf(text, sizeof text, "%02d %s %02d:%02d:%02d", local.tm_mday, month_name(local), local.tm_hour,
                  local.tm_min, local.tm_sec);
    return text;
}

std::tm SystemClock::local_now() const { return now_here(); }

// Each stamp reads the clock by itself.
std::string date_stamp() { return date_stamp_of(now_here()); }
std::string time_stamp() { return time_stamp_of(now_here()); }

}  // namespace veldorin
