// printf-style formatting into strings.
#include "platform/format.h"

#include <cstdarg>
#include <cstdio>

namespace veldorin {

namespace {

// Formats in at most two passes; an empty text and a vsnprintf error both come back as "".
__attribute__((format(printf, 1, 0))) std::string vformat(const char* format, va_list arguments)
{
    // Most texts are short lines: one pass into a small buffer serves them.
    char small[256];
    va_list again;
    // The first vsnprintf uses `arguments` up, so the second pass needs this copy, taken
    // beforehand; each return must end it with va_end.
    va_copy(again, arguments);
    int length = std::vsnprintf(small, sizeof small, format, arguments);
    if (length <= 0) {
        va_end(again);
        return std::string();
    }
    // The length leaves out the closing NUL: 255 characters fit in `small`, while 256 would lose
    // the last one and take the second pass.
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<std::size_t>(length));
    }
    // One char more for the NUL that vsnprintf writes, dropped again by the resize below.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

void append_decimal(std::string& out, long long value)
{
    // Room enough for a 64-bit value: 19 digits and a sign at most.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    // Negated as unsigned, since the lowest long long has no positive counterpart and -value would
    // overflow.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // Digits come out last first, so they fill the buffer from its end: 305 puts down 5, 0, 3. The
    // test comes after the body so that 0 still gives "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

std::string count_of(unsigned long long count, const char* one, const char* many)
{
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

std::string format_text(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = vformat(format, arguments);
    va_end(arguments);
    return text;
}

std::string format_message(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = vformat(format, arguments);
    va_end(arguments);
    if (text.size() > MESSAGE_BUFFER_CHARS)
        text.resize(MESSAGE_BUFFER_CHARS);
    return text;
}

}  // namespace veldorin
