#pragma once

// Deleting a block definition. A host whose block handles can delete the definition they stand
// for implements DeletableBlock beside Block; DeleteBlockDefinition then deletes through it.

#include "host/Automation.h"

namespace velmo {

class DeletableBlock {
public:
    virtual ~DeletableBlock() = default;
    // Removes the definition from the drawing's block table; throws HostError when the host
    // refuses (a definition still referenced, model space).
    virtual void DeleteObject() = 0;
};

// Deletes `block`'s definition; throws HostError when the host cannot delete block definitions
// or refuses this one.
inline void DeleteBlockDefinition(Block& block) {
    auto* deletable = dynamic_cast<DeletableBlock*>(&block);
    if (deletable == nullptr) {
        throw HostError("this host cannot delete block definitions");
    }
    deletable->DeleteObject();
}

}  // namespace velmo
