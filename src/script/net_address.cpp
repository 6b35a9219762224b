// The node address of a NODE item, and the defaults of its zone and net.
#include "script/net_address.h"

#include "script/decimal.h"

namespace veldorin {

bool parse_net_address(ScriptScanner& scanner, NameEntry& entry)
{
    scanner.skip_blanks();
    std::int16_t value = 0;
    if (!read_digit_run(scanner, value))
        return false;
    if (scanner.current() == ':') {
        auto zone = static_cast<std::uint8_t>(value & 0xFF);
        if (zone == 0)
            return false;
        entry.address.zone = zone;
        scanner.advance();
        if (!read_digit_run(scanner, value))
            return false;
    }
    if (scanner.current() == '/') {
        if (value <= 0)
            return false;
        entry.address.net = value;
        scanner.advance();
        if (!read_digit_run(scanner, value))
            return false;
    }
    if (value < 0)
        return false;
    entry.address.node = value;
    if (scanner.current() == '.') {
        scanner.advance();
        if (!read_digit_run(scanner, value))
            return false;
        if (value < 0)
            return false;
        entry.address.point = value;
    }
    entry.address_valid = true;
    return true;
}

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
