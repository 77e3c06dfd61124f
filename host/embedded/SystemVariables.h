#pragma once

// The system variables the tool reads and writes, over the drawing's header.
//
// | name      | Variant         | where it lives                                  | default |
// |-----------|-----------------|-------------------------------------------------|---------|
// | SNAPMODE  | int16 (0, 1)    | the *ACTIVE viewport's snap flag (VPORT 75)     | 0       |
// | AUNITS    | int16 (0 to 4)  | $AUNITS                                         | 0       |
// | ANGBASE   | double          | $ANGBASE (radians), given in the AUNITS units   | 0       |
// | ANGDIR    | int16 (0, 1)    | $ANGDIR                                         | 0       |
// | VIEWSIZE  | double, read    | the front end's value, else the *ACTIVE         |         |
// |           |                 | viewport's height (VPORT 40), else the height   |         |
// |           |                 | of model space's extents                        |         |
// | CLAYER    | string          | $CLAYER; only an existing layer is taken        | "0"     |
// | EXTMIN    | 3 doubles, read | the extents of model space as it stands         |         |
// | EXTMAX    | 3 doubles, read | (an empty model space: $EXTMIN/$EXTMAX)         |         |
// | LASTPOINT | 3 doubles       | the last point answered to a prompt             | 0, 0, 0 |
// | DIMASZ    | double (>= 0)   | $DIMASZ                                         | 0.18    |
// |           |                 |                                                 | (2.5 metric) |
// | DIMSCALE  | double (>= 0)   | $DIMSCALE                                       | 1       |
// | DIMLDRBLK | string          | $DIMLDRBLK; "" and "." are the closed filled    | ""      |
// |           |                 | arrow                                           |         |
//
// A variable that its place in the file does not hold (a header without it, a drawing without
// an *ACTIVE viewport) is kept in memory for the session: the file is not changed for it.
// ANGBASE converts by AUNITS: 0 decimal degrees, 1 degrees/minutes/seconds and 4 surveyor's
// units as degrees, 2 grads, 3 radians. Names compare without regard to case. An unknown name,
// a value of the wrong kind, a value out of range and a write to a read-only variable raise
// HostError.

#include "host/Variant.h"
#include "host/embedded/Session.h"

#include <string_view>

namespace velmo::embedded {

Variant ReadSystemVariable(Session& session, std::string_view name);
void WriteSystemVariable(Session& session, std::string_view name, const Variant& value);

// VIEWSIZE as a number.
double ViewSize(Session& session);

struct Extents {
    Point3 min{};
    Point3 max{};
};

// The model-space extents as EXTMIN/EXTMAX report them.
Extents DrawingExtents(Session& session);

}  // namespace velmo::embedded
