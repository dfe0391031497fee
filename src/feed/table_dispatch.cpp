/*
 * Copies the members that a table's update reads out of its JSON part as text, then runs the
 * handler on them under that table's lock. The lock belongs to the slot, so it orders the updates
 * of one table and does not hold up another's.
 */
#include "feed/table_dispatch.h"

#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "text/json_document.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <mutex>
#include <string>
#include <string_view>

namespace velmora {
namespace {

std::string memberText(const boost::json::object& part, std::string_view key) {
    // A missing key gives empty text, so one absent member leaves the others readable.
    const auto member = part.find(key);
    return member == part.end() ? std::string() : valueText(member->value());
}

}  // namespace

TableFeedUpdate tableFeedUpdateOf(const boost::json::value& part) {
    TableFeedUpdate update;
    const boost::json::object* object = part.if_object();
    if (object == nullptr) {
        return update;
    }
    update.cards = memberText(*object, "pk");
    update.state = memberText(*object, "st");
    update.roundNumber = memberText(*object, "rn");
    update.roundSerial = memberText(*object, "rs");
    update.countdown = memberText(*object, "cd");
    return update;
}

void runTableUpdate(SessionState& session, const TableHandler& handler, int table,
                    const TableFeedUpdate& update, std::uint32_t connectionId) {
    TableSlot* slot = session.slot(table);
    // Calling an empty std::function would throw; it is turned away here, before the lock is
    // taken.
    if (slot == nullptr || !handler) {
        return;
    }
    std::lock_guard lock(slot->updateLock);
    try {
        handler(table, update, connectionId);
    } catch (...) {
        // One failed update must not stop the frame's other tables.
        diag::caught("the update of table " + std::to_string(table));
    }
}

}  // namespace velmora
