/*
 * Creates, finds and deletes the temporary block definition, and builds the command line that
 * inserts it. CreateWorkBlock returns the name the host reports, and that name is the key for
 * InsertBlockCommand and later for DeleteWorkBlock. Names are compared in ASCII upper case
 * throughout.
 */
#include "table/WorkBlock.h"

#include "host/BlockDeletion.h"
#include "host/HostSteps.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace velmo {

namespace {

// Only a to z change; other bytes, such as those of multibyte characters, and the length stay as
// they are.
std::string UpperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return text;
}

// The integer `text` stands for, 0 when it is none.
long long IntegerOrZero(std::string_view text) {
    int value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    // The whole text must be a number within int: "12a" or an overflowing number gives 0.
    return ec == std::errc{} && end == last && !text.empty() ? value : 0;
}

}  // namespace

WorkBlock CreateWorkBlock(Document& drawing, const std::string& prefix) {
    const std::string upperPrefix = UpperAscii(prefix);
    const BlockTablePtr blocks = drawing.FetchBlockTable();
    long long largest = 0;
    const int count = blocks->CountItems();
    for (int i = 0; i < count; ++i) {
        const std::string name = UpperAscii(blocks->ItemAt(i)->ReadBlockName());
        if (name.starts_with(upperPrefix)) {
            // With Velmo_3, VELMO_12 and Velmo_x present, the largest is 12 and the new block
            // becomes Velmo_13. A negative rest cannot win, since the search starts at 0.
            largest =
                std::max(largest, IntegerOrZero(std::string_view(name).substr(prefix.size())));
        }
    }
    const BlockPtr block =
        blocks->CreateBlock(Point3{0, 0, 0}, prefix + std::to_string(largest + 1));
    try {
        return {block, block->ReadBlockName()};
    } catch (const HostError&) {
        // The caller never learns the block's name: it goes again here.
        RunRestoringStep([&] { DeleteBlockDefinition(*block); });
        throw;
    }
}

namespace {

// DeleteBlockByName, with the host's errors thrown on.
bool DeleteBlockNamed(Document& drawing, const std::string& name) {
    const std::string wanted = UpperAscii(name);
    const BlockTablePtr blocks = drawing.FetchBlockTable();
    const int count = blocks->CountItems();
    for (int i = 0; i < count; ++i) {
        const BlockPtr block = blocks->ItemAt(i);
        if (UpperAscii(block->ReadBlockName()) == wanted) {
            DeleteBlockDefinition(*block);
            // Returning at once matters: after the deletion, count and the indexes no longer fit
            // the table.
            return true;
        }
    }
    return false;
}

}  // namespace

bool DeleteBlockByName(Document& drawing, const std::string& name) {
    try {
        // A host refusal and a missing block both end as false, so the caller cannot tell them
        // apart.
        return DeleteBlockNamed(drawing, name);
    } catch (const HostError&) {
        return false;
    }
}

bool DeleteWorkBlock(Document& drawing, const std::string& name) {
    // Stays false until DeleteBlockNamed has returned, so a step that fails earlier reports no
    // deletion.
    bool deleted = false;
    RunRestoringStep([&] {
        const std::string wanted = UpperAscii(name);
        TempSelectionSet references(drawing);
        references->ClearSet();
        references->SelectByMode(kSelectAll, Point3{}, Point3{},
                                 SelectionFilter::EntityType("INSERT"));
        // Going backwards keeps a deletion from shifting the indexes still to be visited.
        for (int i = references->CountItems() - 1; i >= 0; --i) {
            const EntityPtr entity = references->ItemAt(i);
            // The class is checked first, so that only plain block references reach
            // AsBlockReference.
            if (entity->ReadClassName() == "AcDbBlockReference" &&
                UpperAscii(AsBlockReference(entity)->ReadReferenceName()) == wanted) {
                entity->DeleteObject();
            }
        }
        // The definition comes last because the CAD does not delete a block that is still
        // referenced. The throwing variant is used so that RunRestoringStep sees a refusal.
        deleted = DeleteBlockNamed(drawing, name);
    });
    return deleted;
}

bool IsCommandSafeName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and names
        // with multibyte characters would be refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '"' || c == '\\';
    });
}

std::string InsertBlockCommand(std::string_view blockName) {
    if (!IsCommandSafeName(blockName)) {
        throw std::invalid_argument("block name cannot be put into a command line: " +
                                    std::string(blockName));
    }
    // Scale and rotation are answered in advance, so only the insertion point is left to the user.
    // The closing princ keeps the expression from echoing a value, and the carriage return enters
    // the line.
    return "(command \"_-INSERT\" \"" + std::string(blockName) + "\" \"S\" 1 \"R\" 0)(princ)\r";
}

}  // namespace velmo
