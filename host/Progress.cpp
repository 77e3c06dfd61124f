/*
 * Holds the current progress as a plain pointer that is never null, since nullptr is turned into
 * the silent object.
 */
#include "host/Progress.h"

namespace velmo {
namespace {

class Silent : public Progress {
public:
    void Report(const std::string&, double) override {}
    void Finish() override {}
};

Silent g_silent;
Progress* g_current = &g_silent;

}  // namespace

Progress& CurrentProgress() {
    return *g_current;
}

void SetCurrentProgress(Progress* progress) {
    g_current = progress != nullptr ? progress : &g_silent;
}

}  // namespace velmo
