#pragma once

#include "host/Automation.h"

#include <vector>

namespace velmo {

// The entities the annotation of the last baseline triangle created, so that the side exchange
// can delete them before it draws again. While recording is on, every label, line, circle and
// number text the annotation routines create is appended right after it is made.
std::vector<ObjectId>& BaselineEntityIds();
bool& RecordBaselineEntities();

// Appends the entity's id to BaselineEntityIds() while RecordBaselineEntities() is set.
void NoteCreatedEntity(Entity& entity);

}  // namespace velmo
