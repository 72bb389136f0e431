#pragma once

#include <functional>

class CanOutputChannel;
class CanOutputMessage;
class QWidget;

// What the two tables of the CAN outputs page share: the modal runs of the
// edit dialogs, with the trigger shortcuts moved onto the open dialog so that
// they keep firing.
namespace CanOutputsTableHelpers {

// True when the dialog was accepted.
// `preview` runs at every change the open dialog makes.
bool runMessageDialog(CanOutputMessage* message, QWidget* parent, const std::function<void()>& preview);
// Index -1 edits a new signal: when accepted, it is stored in `added` (the
// caller puts it into the message).
bool runChannelDialog(CanOutputMessage* message, int index, const std::function<void()>& preview,
                      CanOutputChannel** added = nullptr);

} // namespace CanOutputsTableHelpers
