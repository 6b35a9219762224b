// A stream that renames the program at the start of each line it passes on.
#include "preview/relabelled_stream.h"

#include <sys/types.h>

#include <new>
#include <string_view>

namespace veldorin::preview {

namespace {

// Where the line in hand stands: still possibly beginning with `from`
// (`matched` bytes of it held back), or known to be past that.
struct Relabel {
    std::FILE* target;
    std::string from, to;
    std::size_t matched = 0;
    bool in_line = false;

    void put(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), target); }

    void pass(const char* bytes, std::size_t size)
    {
        std::size_t start = 0;  // the bytes from here on go out unchanged
        for (std::size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (in_line) {
                if (c == '\n') {
                    put(std::string_view(bytes + start, i + 1 - start));
                    start = i + 1;
                    in_line = false;
                    matched = 0;
                }
                continue;
            }
            if (c == from[matched]) {
                ++matched;
                start = i + 1;
                if (matched == from.size()) {
                    put(to);
                    in_line = true;
                }
                continue;
            }
            // Not the prefix after all: what was held back goes out as it was.
            put(std::string_view(from).substr(0, matched));
            matched = 0;
            if (c == '\n') {
                put("\n");
                start = i + 1;
            } else {
                start = i;
                in_line = true;
            }
        }
        // At a line's start every byte since `start` is held back as part
        // of the prefix.
        if (in_line)
            put(std::string_view(bytes + start, size - start));
        std::fflush(target);
    }
};

ssize_t write_relabelled(void* cookie, const char* bytes, std::size_t size)
{
    static_cast<Relabel*>(cookie)->pass(bytes, size);
    return static_cast<ssize_t>(size);
}

int close_relabelled(void* cookie)
{
    auto* relabel = static_cast<Relabel*>(cookie);
    relabel->put(std::string_view(relabel->from).substr(0, relabel->matched));
    std::fflush(relabel->target);
    delete relabel;
    return 0;
}

}  // namespace

std::FILE* open_relabelled(std::FILE* target, std::string from, std::string to)
{
    if (from.empty())
        return nullptr;
    auto* relabel = new (std::nothrow) Relabel{target, std::move(from), std::move(to)};
    if (relabel == nullptr)
        return nullptr;
    cookie_io_functions_t functions{};
    functions.write = write_relabelled;
    functions.close = close_relabelled;
    std::FILE* stream = ::fopencookie(relabel, "w", functions);
    if (stream == nullptr) {
        delete relabel;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

}  // namespace veldorin::preview
