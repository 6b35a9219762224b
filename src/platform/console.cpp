// Console output, byte for byte as composed.
#include "platform/console.h"

namespace veldorin {

void Console::write(std::string_view bytes)
{
    if (ahead_ != nullptr)
        ahead_->flush();
    if (stream_ == nullptr) {
        captured_.append(bytes);
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
}

void Console::flush()
{
    if (stream_ != nullptr)
        std::fflush(stream_);
}

}  // namespace veldorin
