#include "table/WorkBlock.h"

#include "host/BlockDeletion.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace velmo {

namespace {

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
            largest =
                std::max(largest, IntegerOrZero(std::string_view(name).substr(prefix.size())));
        }
    }
    const BlockPtr block =
        blocks->CreateBlock(Point3{0, 0, 0}, prefix + std::to_string(largest + 1));
    return {block, block->ReadBlockName()};
}

bool DeleteBlockByName(Document& drawing, const std::string& name) {
    try {
        const std::string wanted = UpperAscii(name);
        const BlockTablePtr blocks = drawing.FetchBlockTable();
        const int count = blocks->CountItems();
        for (int i = 0; i < count; ++i) {
            const BlockPtr block = blocks->ItemAt(i);
            if (UpperAscii(block->ReadBlockName()) == wanted) {
                DeleteBlockDefinition(*block);
                return true;
            }
        }
    } catch (const HostError&) {
    }
    return false;
}

bool IsCommandSafeName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '"' || c == '\\';
    });
}

std::string InsertBlockCommand(std::string_view blockName) {
    if (!IsCommandSafeName(blockName)) {
        throw std::invalid_argument("block name cannot be put into a command line: " +
                                    std::string(blockName));
    }
    return "(command \"_-INSERT\" \"" + std::string(blockName) + "\" \"S\" 1 \"R\" 0)(princ)\r";
}

}  // namespace velmo
