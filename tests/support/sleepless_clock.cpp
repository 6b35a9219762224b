// A library the tests preload (LD_PRELOAD) into a built program so that its
// waits take no time: every sleep lasts a thousandth of what it asks for,
// and the monotonic clock moves on by the rest. A program that waits a
// minute for a lock, trying it every 50 milliseconds, then tries it as
// often as it would in that minute and sees the minute pass, in a tenth of a
// second. Nothing of it is in the programs themselves: only a process started
// with this file preloaded runs on its clock, and the file is built in the
// test tree alone, never installed.
//
// With SLEEPLESS_CLOCK_REPORT naming a file, the library writes there, when
// it is loaded and after every sleep, how long the program has slept by its
// own clock, in nanoseconds (decimal, padded with spaces): the test reads it
// to see that the program waited the whole of its wait, and its mere
// presence shows that the library was loaded at all (a statically linked
// program takes none).
//
// The real calls are made as system calls, so that nothing here depends on
// the order in which the libraries of the process were loaded.
//
// On a 32-bit machine the C library has each call twice, with a 32-bit
// time_t under the old name and with a 64-bit one under a name of its own:
// the programs are built with 64-bit times and call the second, the C++
// runtime they carry was built with 32-bit times and calls the first, so
// both are taken over, and the real calls are the 64-bit system calls.
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t NANOS = 1000000000;
// The part of each sleep that really passes.
constexpr std::int64_t SLOWDOWN = 1000;

std::atomic<std::int64_t> skipped{0};  // nanoseconds slept by the program's clock alone
int report = -1;

std::int64_t nanos_of(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * NANOS + t.tv_nsec;
}

timespec timespec_of(std::int64_t nanos)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(nanos / NANOS);
    t.tv_nsec = static_cast<long>(nanos % NANOS);
    return t;
}

bool is_monotonic(clockid_t clock)
{
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

void write_report()
{
    if (report < 0)
        return;
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%20lld\n", static_cast<long long>(skipped.load()));
    if (length > 0)
        (void)::pwrite(report, text, static_cast<std::size_t>(length), 0);
}

__attribute__((constructor)) void open_report()
{
    if (const char* path = std::getenv("SLEEPLESS_CLOCK_REPORT"))
        report = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    write_report();
}

#if defined(__TIMESIZE) && __TIMESIZE == 32
constexpr bool TWO_TIME_SIZES = true;
#else
constexpr bool TWO_TIME_SIZES = false;
#endif

// The kernel's own 64-bit timespec, which on a 32-bit machine has no
// padding where the C library's 64-bit one has.
struct KernelTime {
    std::int64_t seconds;
    std::int64_t nanos;
};

int real_clock_gettime(clockid_t clock, timespec* now)
{
    if constexpr (TWO_TIME_SIZES) {
#ifdef SYS_clock_gettime64
        KernelTime got{};
        const int result = static_cast<int>(::syscall(SYS_clock_gettime64, clock, &got));
        if (result == 0)
            *now = timespec_of(got.seconds * NANOS + got.nanos);
        return result;
#endif
    }
    return static_cast<int>(::syscall(SYS_clock_gettime, clock, now));
}

void real_sleep(const timespec& part)
{
    if constexpr (TWO_TIME_SIZES) {
#ifdef SYS_clock_nanosleep_time64
        const KernelTime request{part.tv_sec, part.tv_nsec};
        (void)::syscall(SYS_clock_nanosleep_time64, CLOCK_MONOTONIC, 0, &request, nullptr);
        return;
#endif
    }
    (void)::syscall(SYS_nanosleep, &part, nullptr);
}

// Sleeps a thousandth of `nanos` for real and counts the rest as slept. A
// sleep is never cut short: a signal that comes meanwhile is seen at the
// program's next look, as after a whole sleep.
void sleep_for(std::int64_t nanos)
{
    if (nanos <= 0)
        return;
    const timespec part = timespec_of(nanos / SLOWDOWN);
    real_sleep(part);
    skipped += nanos - nanos / SLOWDOWN;
    write_report();
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* now) noexcept
{
    const int got = real_clock_gettime(clock, now);
    if (got == 0 && is_monotonic(clock))
        *now = timespec_of(nanos_of(*now) + skipped.load());
    return got;
}

int nanosleep(const timespec* request, timespec* remaining)
{
    if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= NANOS) {
        errno = EINVAL;
        return -1;
    }
    // The request and what remains may be one object, as the standard
    // library's sleep_for hands them in.
    const std::int64_t nanos = nanos_of(*request);
    if (remaining != nullptr)
        *remaining = timespec{};
    sleep_for(nanos);
    return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining)
{
    if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= NANOS)
        return EINVAL;
    std::int64_t nanos = nanos_of(*request);
    if ((flags & TIMER_ABSTIME) != 0) {
        timespec now{};
        if (clock_gettime(clock, &now) != 0)
            return errno;
        nanos -= nanos_of(now);
    } else if (remaining != nullptr) {
        *remaining = timespec{};
    }
    sleep_for(nanos);
    return 0;
}

#if defined(__TIMESIZE) && __TIMESIZE == 32
// The 32-bit calls under their old names, through the 64-bit ones above.
struct Time32 {
    std::int32_t tv_sec;
    std::int32_t tv_nsec;
};

timespec widened(const Time32& t)
{
    timespec wide{};
    wide.tv_sec = t.tv_sec;
    wide.tv_nsec = t.tv_nsec;
    return wide;
}

Time32 narrowed(const timespec& t)
{
    return Time32{static_cast<std::int32_t>(t.tv_sec), static_cast<std::int32_t>(t.tv_nsec)};
}

int clock_gettime_32(clockid_t clock, Time32* now) noexcept __asm__("clock_gettime");
int clock_gettime_32(clockid_t clock, Time32* now) noexcept
{
    timespec wide{};
    const int got = clock_gettime(clock, &wide);
    if (got == 0)
        *now = narrowed(wide);
    return got;
}

int nanosleep_32(const Time32* request, Time32* remaining) __asm__("nanosleep");
int nanosleep_32(const Time32* request, Time32* remaining)
{
    if (request == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const timespec wide = widened(*request);
    if (remaining != nullptr)
        *remaining = Time32{};
    return nanosleep(&wide, nullptr);
}

int clock_nanosleep_32(clockid_t clock, int flags, const Time32* request, Time32* remaining)
    __asm__("clock_nanosleep");
int clock_nanosleep_32(clockid_t clock, int flags, const Time32* request, Time32* remaining)
{
    if (request == nullptr)
        return EINVAL;
    const timespec wide = widened(*request);
    if (remaining != nullptr && (flags & TIMER_ABSTIME) == 0)
        *remaining = Time32{};
    return clock_nanosleep(clock, flags, &wide, nullptr);
}
#endif

}  // extern "C"
