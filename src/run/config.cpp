// Reading CONFIG.BBS and setting the run's start values from it.
#include "run/config.h"

#include "msgbase/endian.h"
#include "msgbase/records.h"
#include "run/data_file.h"
#include "run/dos_path.h"
#include "run/failure.h"
#include "script/tables.h"

namespace veldorin {

// Loads the first 9711 bytes of CONFIG.BBS and picks settings and board names out of them by byte
// offset. A file that is shorter ends the run, so the later lookups index the image without
// checking its length.
ConfigImage read_config_image()
{
    ConfigImage image(CONFIG_IMAGE_SIZE, 0);
    DataFile file;
    if (!file.open_read(board_file_path(CONFIG_FILE_NAME)))
        fail_file(LEVEL_DATA_FILE, "Can't open file <%s>!", CONFIG_FILE_NAME);
    if (file.read(image.data(), image.size()) != image.size())
        fail_file(LEVEL_DATA_FILE, "Error when reading from file <%s>!", CONFIG_FILE_NAME);
    if (!file.close())
        fail_file(LEVEL_SCRIPT, "Error when closing file <%s>!", CONFIG_FILE_NAME);
    return image;
}

void init_run_settings(RunSettings& settings, const ConfigImage& config)
{
    settings.forward_text = 1;
    settings.keep_original = 0;
    settings.display_log = 1;
    settings.netmail_board_present = 0;
    settings.point_net = 0;
    settings.own_zone = config[598];
    settings.own_net = read_s16le(&config[600]);
    settings.own_node = read_s16le(&config[602]);
    // Node 0 is accepted: zone 2, net 240, node 0 counts as valid, while a zero zone or net does
    // not.
    settings.own_address_valid = (settings.own_zone != 0 && settings.own_net != 0) ? 1 : 0;
    settings.netmail_board = config[624];
    // A board number above 200 names no board the base can hold.
    settings.netmail_board_present =
        (settings.netmail_board != 0 && settings.netmail_board <= BOARD_COUNT) ? 1 : 0;
}

std::string config_board_name(const ConfigImage& config, int board)
{
    // Boards count from 1, so board 0 would index far outside the image. Board 200 starts at 1911
    // + 39 * 199 = 9672 and its record ends at 9711, exactly the image size.
    const unsigned char* record =
        &config[CONFIG_BOARD_RECORDS + CONFIG_BOARD_RECORD_SIZE * static_cast<std::size_t>(board - 1)];
    return pstr_to_cstr(record, BOARD_NAME_CHARS);
}

}  // namespace veldorin
