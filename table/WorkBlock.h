#pragma once

// The work block in which the area table is assembled before the user places it: a block
// definition named by a prefix and the next free number, inserted through the CAD's command
// line, and deleted again afterwards.

#include "host/Automation.h"

#include <string>
#include <string_view>

namespace velmo {

inline constexpr char kWorkBlockPrefix[] = "Velmo_";

struct WorkBlock {
    BlockPtr block;
    std::string name;  // as the host reports it
};

// A new, empty block definition at the origin named `prefix` and one more than the highest
// number behind that prefix (compared without regard to case; a name whose rest is not an
// integer counts as 0) among the drawing's block definitions.
WorkBlock CreateWorkBlock(Document& drawing, const std::string& prefix);

// Deletes the first block definition whose name equals `name` without regard to case. False
// when none matches or the host refuses; no error leaves this function.
bool DeleteBlockByName(Document& drawing, const std::string& name);

// Deletes the work block `name` at the end of the table, on every path: first the references
// to it that are left in the drawing (an insertion whose explosion failed half way: the table
// drawn from it stays when it was already exploded), then the definition. A refused call is
// tried again (RunRestoringStep); no error leaves this function. False when the definition is
// still there.
bool DeleteWorkBlock(Document& drawing, const std::string& name);

// True when `name` can stand between double quotes in a command line without ending the string
// or starting anything else: not empty, no double quote, no backslash, no control character.
bool IsCommandSafeName(std::string_view name);

// The command line that inserts the block at the point the user picks, at scale 1 and rotation
// 0. Throws std::invalid_argument for a name that IsCommandSafeName refuses.
std::string InsertBlockCommand(std::string_view blockName);

}  // namespace velmo
