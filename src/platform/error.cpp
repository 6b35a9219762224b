// The error type and its throwing helpers.
#include "platform/error.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace veldorin {

Error::Error(ErrorKind kind, std::string text, std::string detail)
    : Error(kind, std::move(text), std::vector<std::string>{std::move(detail)})
{
}

Error::Error(ErrorKind kind, std::string text, std::vector<std::string> details)
    : std::runtime_error(text), kind_(kind), text_(std::move(text)), details_(std::move(details))
{
    std::erase(details_, std::string());
}

Error& Error::about(std::string file, int error_number)
{
    file_ = std::move(file);
    error_number_ = error_number;
    return *this;
}

void fail(ErrorKind kind, const std::string& text, const std::string& detail)
{
    throw Error(kind, text, detail);
}

void fail_internal(const std::string& what)
{
    throw Error(ErrorKind::internal, what);
}

void FileTextFormat::not_a_file_text() {}

void fail_file(ErrorKind kind, FileTextFormat format, const std::string& name, const std::string& detail,
               int error_number)
{
    // FileTextFormat has checked the format against the one name it takes.
    throw Error(kind, format_message(format.get(), name.c_str()), detail).about(name, error_number);
}

}  // namespace veldorin
