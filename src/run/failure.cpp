// The failure type and its throwing helpers.
#include "run/failure.h"

namespace veldorin {

// Cuts the text to 163 characters in the constructor, so fail, which does no formatting, keeps the
// same limit as fail_file; what() still returns the uncut text.
Failure::Failure(std::string text, int level)
    : std::runtime_error(text), text_(std::move(text)), level_(level)
{
    if (text_.size() > MESSAGE_BUFFER_CHARS)
        text_.resize(MESSAGE_BUFFER_CHARS);
}

void fail(int level, const std::string& text)
{
    throw Failure(text, level);
}

void fail_file(int level, const char* format, const std::string& name)
{
    throw Failure(format_message(format, name.c_str()), level);
}

}  // namespace veldorin
