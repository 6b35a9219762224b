// Decimal numbers as the script writes them.
#include "script/decimal.h"

namespace veldorin {

// Converts digits to signed 16-bit values by accumulating in unsigned 16 bits, where overflow
// wraps, and reinterpreting the result: "40000" becomes -25536. Text without digits gives 0.
std::int16_t read_decimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint16_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    if (negative)
        value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

std::string_view written_number(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    std::size_t end = start;
    if (end < text.size() && (text[end] == '+' || text[end] == '-'))
        ++end;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    return text.substr(start, end - start);
}

bool read_as_written(std::string_view text)
{
    std::string_view number = written_number(text);
    bool negative = !number.empty() && number[0] == '-';
    if (!number.empty() && (number[0] == '+' || number[0] == '-'))
        number.remove_prefix(1);
    while (!number.empty() && number[0] == '0')
        number.remove_prefix(1);
    // Six digits or more lie beyond 16 bits whatever they are.
    if (number.size() > 5)
        return false;
    long value = 0;
    for (char c : number)
        value = value * 10 + (c - '0');
    return negative ? value <= 32768 : value <= 32767;
}

std::string modulo_words(std::int16_t value)
{
    return value < 0 ? "(numbers are taken modulo 65536, as signed 16-bit values)" : "(numbers are taken modulo 65536)";
}

// An empty run succeeds with 0, so a caller cannot tell a missing number from "0". The scanner
// moves past the digits read, on failure too.
bool read_digit_run(ScriptScanner& scanner, std::int16_t& value)
{
    std::size_t start = scanner.position;
    while (is_digit(scanner.current())) {
        scanner.advance();
        if (scanner.position - start == 7)
            return false;
    }
    value = read_decimal(std::string_view(scanner.line).substr(start, scanner.position - start));
    return true;
}

}  // namespace veldorin
