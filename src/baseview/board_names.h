// The board names of CONFIG.BBS, as the listing shows them and --board looks them up.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "records/config_record.h"

namespace veldorin {

class BoardNames {
public:
    // Reads CONFIG.BBS from `directory`; it must hold its first 9711 bytes.
    // Throws an Error of kind file.
    static BoardNames read(FileSystem& files, const std::string& directory);

    // Board n's name (cut to 16 characters, as veldorin uses it), or "" for a
    // board that is not set up or a number outside 1 to 200.
    std::string name(int board) const;

    // The first board whose name equals `name` without regard to ASCII case.
    std::optional<int> find(const std::string& name) const;

private:
    ConfigRecord config_{};
};

}  // namespace veldorin
