// The veldorin-pack command: gives back the space of a board's deleted mail.

#include <string>

#include "pack/run_pack.h"
#include "platform/posix_file_system.h"
#include "toolkit/tool_frame.h"

int main(int argc, char** argv)
{
    veldorin::PosixFileSystem files;
    const veldorin::toolkit::ToolFrame tool("veldorin-pack");
    const veldorin::pack::PackOutput out{
        [](const std::string& line) {
            veldorin::toolkit::ToolFrame::print(line);
            veldorin::toolkit::ToolFrame::print("\n");
        },
        [&](const std::string& line) { (void)tool.complain(line); },
    };
    return veldorin::pack::pack_main(argc, argv, files, out);
}
