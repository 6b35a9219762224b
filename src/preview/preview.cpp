// The preview of a forwarding run: the run on an overlay, then its changes.
#include "preview/preview.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "baseview/base_image.h"
#include "baseview/board_names.h"
#include "baseview/message_listing.h"
#include "baseview/message_view.h"
#include "platform/overlay_file_system.h"
#include "preview/file_changes.h"
#include "preview/forwarded.h"
#include "run/run_program.h"
#include "toolkit/tool_frame.h"

namespace veldorin::preview {

namespace {

bool wrote_messages(const std::vector<ForwardedMessage>& messages)
{
    for (const ForwardedMessage& message : messages)
        for (const ForwardedWay& way : message.ways)
            if (way.kind != ForwardedWay::Kind::file)
                return true;
    return false;
}

// The position of the message the run wrote under `number`: the last that
// carries it in both its index record and its header, since a run appends
// and a damaged base may hold the number before.
std::optional<MessageView> written_as(const BaseImage& base, std::int16_t number)
{
    for (std::size_t position = base.positions(); position-- > 0;) {
        MessageView view = view_at(base, position);
        if (view.index && view.index->msg_number == number && view.header && view.header->msg_number == number)
            return view;
    }
    return std::nullopt;
}

// The new messages of the run as the base would hold them, read through the
// overlay, in the words of veldorin-dump.
class NewMessages {
public:
    explicit NewMessages(FileSystem& overlay)
        : base_(read_base_image(overlay, "")), names_(BoardNames::read(overlay, ""))
    {
    }
    std::string listed(const ForwardedMessage& message) const
    {
        std::string lines;
        for (const ForwardedWay& way : message.ways)
            if (way.kind != ForwardedWay::Kind::file)
                if (std::optional<MessageView> view = written_as(base_, way.number))
                    lines += message_lines(base_, names_, *view, true);
        return lines;
    }

private:
    BaseImage base_;
    BoardNames names_;
};

}  // namespace

int run_preview(const Options& options, PreviewSetup& setup)
{
    std::error_code unknown;
    const std::string board_directory = std::filesystem::current_path(unknown).string();

    OverlayFileSystem overlay(setup.disk);
    ForwardedList forwarded;
    RunEnvironment environment{overlay};
    environment.notices = setup.notices;
    environment.lock_wait = setup.lock_wait;
    environment.stop = setup.stop;
    environment.report = &forwarded;
    std::vector<const char*> argv{"veldorin"};
    for (const std::string& argument : options.run_arguments)
        argv.push_back(argument.c_str());
    const int level = run_program(static_cast<int>(argv.size()), argv.data(), setup.out, environment);
    setup.stopped_by = environment.stopped_by;

    const std::vector<OverlayChange> changes = overlay.changes();
    std::string lines = changes.empty() ? "-- Preview: nothing was written; a run now would change no file.\n"
                                        : "-- Preview: nothing was written; a run now would change these files:\n";
    for (const std::string& line : describe_changes(changes, setup.disk, overlay, board_directory))
        lines += line + "\n";
    setup.out.write(lines);
    std::optional<NewMessages> listing;
    if (options.messages && wrote_messages(forwarded.messages()))
        listing.emplace(overlay);
    // A message at a time: with its new messages listed, the lines of a big
    // run are many times its mail.
    for (const ForwardedMessage& message : forwarded.messages()) {
        lines = forwarded_line(message) + "\n";
        if (listing)
            lines += listing->listed(message);
        setup.out.write(lines);
    }
    setup.out.flush();
    return level;
}

int preview_main(int argc, const char* const* argv, PreviewSetup& setup)
{
    const ToolFrame tool(PROGRAM);
    return tool.run([&] {
        Options options = parse_options(argc, argv);
        if (options.mode == Mode::help) {
            tool.print(usage_text());
            return 0;
        }
        if (options.mode == Mode::version) {
            tool.print(tool.version_text());
            return 0;
        }
        return run_preview(options, setup);
    });
}

}  // namespace veldorin::preview
