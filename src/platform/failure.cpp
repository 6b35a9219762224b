// The failure type and its throwing helpers.
#include "platform/failure.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace veldorin {

Failure::Failure(std::string text, int level, std::string detail)
    : Failure(std::move(text), level, std::vector<std::string>{std::move(detail)})
{
}

Failure::Failure(std::string text, int level, std::vector<std::string> details)
    : std::runtime_error(text), text_(std::move(text)), level_(level), details_(std::move(details))
{
    if (text_.size() > MESSAGE_BUFFER_CHARS)
        text_.resize(MESSAGE_BUFFER_CHARS);
    std::erase(details_, std::string());
}

void fail(int level, const std::string& text, const std::string& detail)
{
    throw Failure(text, level, detail);
}

void FileTextFormat::not_a_file_text() {}

void fail_file(int level, FileTextFormat format, const std::string& name, const std::string& detail)
{
    // FileTextFormat has checked the format against the one name it takes.
    throw Failure(format_message(format.get(), name.c_str()), level, detail);
}

}  // namespace veldorin
