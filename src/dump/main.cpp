// The veldorin-dump command: shows or checks a board's QuickBBS message base, reading only.
#include "dump/dump.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv)
{
    veldorin::PosixFileSystem files;
    return veldorin::dump::dump_main(argc, argv, files);
}
