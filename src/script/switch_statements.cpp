// The four switch statements: FORWARDTEXT, KEEPORIGINAL, POINTNET and DISPLAYLOG.
#include "script/reader.h"
#include "script/decimal.h"

namespace veldorin {

namespace {

void read_yes_no(ScriptContext& context, const char* keyword, bool& field)
{
    std::string token = context.scanner.next_token();
    if (token.empty())
        script_error(context, keyword, "missing parameter");
    if (equal_ignoring_case(token, "YES"))
        field = true;
    else if (equal_ignoring_case(token, "NO"))
        field = false;
    else
        script_error(context, keyword, "invalid parameter", quote_text(token) + " is neither YES nor NO");
}

}  // namespace

void handle_forwardtext(ScriptContext& context)
{
    read_yes_no(context, "FORWARDTEXT", context.settings.forward_text);
}

void handle_keeporiginal(ScriptContext& context)
{
    read_yes_no(context, "KEEPORIGINAL", context.settings.keep_original);
}

void handle_displaylog(ScriptContext& context)
{
    read_yes_no(context, "DISPLAYLOG", context.settings.display_log);
}

void handle_pointnet(ScriptContext& context)
{
    std::string text = context.scanner.rest_of_line();
    if (text.empty())
        script_error(context, "POINTNET", "missing parameter");
    std::string written = text;
    written.erase(written.find_last_not_of(" \t") + 1);
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits >= 7)
        script_error(context, "POINTNET", "invalid net data", quote_text(written) + " has more than six digits");
    std::int16_t value = read_decimal(text);
    context.settings.point_net = value;
    // A number read as another value than written is said: as the reason
    // when the net is refused, else as a warning of its own.
    const bool as_written = read_as_written(text);
    const std::string read_as =
        std::string(written_number(text)) + " is read as " + std::to_string(value) + " " + modulo_words(value);
    if (value <= 0)
        script_error(context, "POINTNET", "invalid net data",
                     quote_text(written) + " is not a net (1 to 32767)" + (as_written ? "" : ": " + read_as));
    if (!as_written)
        script_warning(context, std::string(written_number(text)) + " in POINTNET " + written + " is read as " +
                                    std::to_string(value) + " " + modulo_words(value));
}

}  // namespace veldorin
