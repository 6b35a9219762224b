// The node address of a NODE item, and the defaults of its zone and net.
#include "script/net_address.h"

#include <string>
#include <string_view>

#include "script/decimal.h"

namespace veldorin {

namespace {

// The reading of one address: its parts as digit runs, what the sysop is
// told of a part read as another number than written, and why it failed.
class AddressReading {
public:
    AddressReading(ScriptScanner& scanner, ReadNotes* notes) : scanner_(scanner), notes_(notes)
    {
        // The address as written: up to where a token would end.
        std::size_t end = scanner.position;
        while (end < scanner.line.size() && !ends_token(scanner.line[end]))
            ++end;
        text_ = std::string_view(scanner.line).substr(scanner.position, end - scanner.position);
    }

    // The next digit run: its value, and the digits as written in digits().
    bool run(std::int16_t& value)
    {
        const std::size_t start = scanner_.position;
        const bool ok = read_digit_run(scanner_, value);
        std::size_t end = start;
        while (end < scanner_.line.size() && is_digit(scanner_.line[end]))
            ++end;
        digits_ = std::string_view(scanner_.line).substr(start, end - start);
        if (!ok)
            return fail(std::string(digits_) + " has more than six digits");
        return true;
    }

    // The number the digit run stands for (at most six digits).
    long written() const
    {
        long value = 0;
        for (char c : digits_)
            value = value * 10 + (c - '0');
        return value;
    }

    // A part read as `value`; `why` says how a number becomes another.
    void read_as(const char* part, long value, const std::string& why)
    {
        if (notes_ != nullptr && written() != value)
            notes_->wrapped.push_back(std::string(digits_) + " in NODE " + std::string(text_) + " is read as " + part +
                                      " " + std::to_string(value) + " " + why);
    }

    // A part that must be above 0 (`zero_fails`) or at least 0, read as `value`.
    bool check(const char* part, long value, bool zero_fails, const std::string& why)
    {
        if (value > 0 || (value == 0 && !zero_fails)) {
            read_as(part, value, why);
            return true;
        }
        std::string reason = std::string("the ") + part;
        if (digits_.empty())
            reason += " is missing";
        else if (written() == value) {
            reason += " is ";
            reason += std::to_string(value);
        } else {
            // Appended piece by piece: GCC 12 at -O3 takes a chain of
            // temporaries here for an overlapping copy and warns.
            reason += ' ';
            reason += digits_;
            reason += " is read as ";
            reason += std::to_string(value);
            reason += ' ';
            reason += why;
        }
        return fail(reason);
    }

    bool fail(const std::string& reason)
    {
        if (notes_ != nullptr)
            notes_->failed = quote_text(text_) + " is not a node address: " + reason;
        return false;
    }

private:
    ScriptScanner& scanner_;
    ReadNotes* notes_;
    std::string_view text_;
    std::string_view digits_;
};

constexpr const char* ONE_BYTE = "(a zone is one byte)";

}  // namespace

bool parse_net_address(ScriptScanner& scanner, NameEntry& entry, ReadNotes* notes)
{
    scanner.skip_blanks();
    AddressReading reading(scanner, notes);
    std::int16_t value = 0;
    if (!reading.run(value))
        return false;
    if (scanner.current() == ':') {
        auto zone = static_cast<std::uint8_t>(value & 0xFF);
        if (!reading.check("zone", zone, true, ONE_BYTE))
            return false;
        entry.address.zone = zone;
        scanner.advance();
        if (!reading.run(value))
            return false;
    }
    if (scanner.current() == '/') {
        if (!reading.check("net", value, true, modulo_words(value)))
            return false;
        entry.address.net = value;
        scanner.advance();
        if (!reading.run(value))
            return false;
    }
    if (!reading.check("node", value, false, modulo_words(value)))
        return false;
    entry.address.node = value;
    if (scanner.current() == '.') {
        scanner.advance();
        if (!reading.run(value))
            return false;
        if (!reading.check("point", value, false, modulo_words(value)))
            return false;
        entry.address.point = value;
    }
    entry.address_valid = true;
    return true;
}

// Zero can stand for "not given" because parse_net_address refuses a zone or net of 0. Entries
// without a NODE item are filled too, without address_valid being set.
void apply_address_defaults(const RunSettings& settings, ScriptTables& tables)
{
    for (int i = 0; i < tables.name_entry_count; ++i) {
        NetAddress& address = tables.name_table[static_cast<std::size_t>(i)].address;
        if (address.zone == 0)
            address.zone = settings.own_zone;
        if (address.net == 0)
            address.net = settings.own_net;
    }
}

}  // namespace veldorin
