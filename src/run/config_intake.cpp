// Reading CONFIG.BBS and setting the run's start values from it.
#include "run/config_intake.h"

#include "platform/error.h"
#include "platform/format.h"
#include "records/base_records.h"

namespace veldorin {

std::unique_ptr<ConfigRecord> read_config(FileSystem& files, DosNames& names)
{
    auto config = std::make_unique<ConfigRecord>();
    const std::string path = names.board_file_path(CONFIG_FILE_NAME);
    std::unique_ptr<File> file;
    IoResult opened = files.open(path, OpenMode::read, file);
    if (!opened.ok())
        fail_file(ErrorKind::file, "Can't open file <%s>!", CONFIG_FILE_NAME,
                  why_not_opened(CONFIG_FILE_NAME, path, opened));
    IoResult got = file->read(bytes_of(*config), CONFIG_RECORD_SIZE);
    if (!got.ok())
        fail_file(ErrorKind::file, "Error when reading from file <%s>!", CONFIG_FILE_NAME,
                  about_file(path, got.status() == IoStatus::short_count
                                       ? "is " + count_of(got.value(), "byte", "bytes") + ", needs " +
                                             std::to_string(CONFIG_RECORD_SIZE)
                                       : got.reason()));
    IoResult closed = file->close();
    if (!closed.ok())
        fail_file(ErrorKind::closing, "Error when closing file <%s>!", CONFIG_FILE_NAME, about_file(path, closed.reason()));
    return config;
}

void init_run_settings(RunSettings& settings, const ConfigRecord& config)
{
    settings.forward_text = true;
    settings.keep_original = false;
    settings.display_log = true;
    settings.netmail_board_present = false;
    settings.point_net = 0;
    settings.own_zone = config.own_zone;
    settings.own_net = config.own_net;
    settings.own_node = config.own_node;
    settings.own_address_valid = settings.own_zone != 0 && settings.own_net != 0;
    settings.netmail_board = config.netmail_board;
    // A board number above 200 names no board the base can hold.
    settings.netmail_board_present = board_in_range(settings.netmail_board);
}

}  // namespace veldorin
