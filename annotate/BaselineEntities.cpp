/*
 * Holds the id list and the recording switch as function-local statics, shared by reference among
 * callers; recording starts switched off.
 */
#include "annotate/BaselineEntities.h"

namespace velmo {

std::vector<ObjectId>& BaselineEntityIds() {
    static std::vector<ObjectId> ids;
    return ids;
}

bool& RecordBaselineEntities() {
    static bool recording = false;
    return recording;
}

void NoteCreatedEntity(Entity& entity) {
    if (RecordBaselineEntities()) {
        BaselineEntityIds().push_back(entity.ReadObjectId());
    }
}

}  // namespace velmo
