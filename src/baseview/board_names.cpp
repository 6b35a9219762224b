// The board names of CONFIG.BBS, as the listing shows them and --board looks them up.
#include "baseview/board_names.h"

#include "baseview/board_file.h"
#include "platform/ascii.h"
#include "platform/format.h"
#include "records/base_records.h"

namespace veldorin {

BoardNames BoardNames::read(FileSystem& files, const std::string& directory)
{
    BoardFile file = read_board_file(files, directory, CONFIG_FILE_NAME);
    const unsigned char* image = file.record(0, CONFIG_RECORD_SIZE);
    if (image == nullptr)
        throw Error(ErrorKind::file, std::string(CONFIG_FILE_NAME) + ": file is too short (" +
                        count_of(file.size(), "byte", "bytes") + ", needs " +
                        std::to_string(CONFIG_RECORD_SIZE) + ")");
    BoardNames names;
    std::copy(image, image + CONFIG_RECORD_SIZE, bytes_of(names.config_));
    return names;
}

std::string BoardNames::name(int board) const
{
    if (!board_in_range(board))
        return "";
    return config_.board_name(board);
}

std::optional<int> BoardNames::find(const std::string& wanted) const
{
    std::string key = to_upper_ascii(wanted);
    for (int board = 1; board <= BOARD_COUNT; ++board) {
        std::string have = name(board);
        // Unnamed boards are skipped, so an empty search text finds nothing. Where two boards
        // share a name, the lower number wins.
        if (!have.empty() && to_upper_ascii(have) == key)
            return board;
    }
    return std::nullopt;
}

}  // namespace veldorin
