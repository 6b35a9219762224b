// Disposal of a forwarded original: kept and marked, or deleted.
#include "forward/message_actions.h"

namespace veldorin {

bool keeps_original(const NameEntry& name, const RunSettings& settings)
{
    if (name.keep_flag)
        return true;
    if (name.delete_flag)
        return false;
    return settings.keep_original;
}

void dispose_of_original(ForwardContext& context, SelectedMessage& message)
{
    RunTransaction& transaction = context.transaction;
    const std::size_t i = message.position;
    const bool keep = keeps_original(*message.name, context.settings);
    MsgHdrRecord header = message.header;

    if (keep) {
        header.msg_attr = static_cast<std::uint8_t>(header.msg_attr | ATTR_FORWARDED);
    } else {
        transaction.remove_from_index(i);
        header.msg_attr = ATTR_DELETED;
    }
    transaction.rewrite_header(i, message.header, header);
    if (keep)
        return;

    MsgToIdxRecord deleted{};
    deleted.to_name.set("Deleted");
    transaction.rewrite_addressee(i, deleted);
}

}  // namespace veldorin
