#pragma once

// Members of the CAD's object model that only the tests call: the test driver saves the drawing
// and ends the CAD through them, and the automation double answers them. The tool itself
// never saves or quits the CAD.

#include "host/com/ComDispatch.h"

namespace velmo::comtest::members {

struct Application {
    static constexpr com::Member Quit{L"Quit"};
};

struct Document {
    static constexpr com::Member SaveAs{L"SaveAs"};
};

}  // namespace velmo::comtest::members
