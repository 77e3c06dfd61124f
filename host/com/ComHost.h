#pragma once

// The host interface over COM: the running CAD reached through its automation object model by
// late binding. Every call crosses to the CAD's process; the thread must be a COM apartment
// (ComApartment). Windows only.

#include "host/Automation.h"
#include "host/com/ComRef.h"

#include <string>

namespace velmo::com {

// The host interface on a CAD's application object (what the connector finds running).
ApplicationPtr MakeComApplication(ComRef<IDispatch> application);

// Finds the CAD registered under a ProgID through the running object table.
class ComConnector final : public HostConnector {
public:
    explicit ComConnector(std::string progId = kDefaultHostProgId) : progId_(std::move(progId)) {}
    // Throws HostError naming the ProgID when no program is registered under it.
    bool IsHostRunning() override;
    ApplicationPtr ConnectApplication() override;

    const std::string& ProgId() const { return progId_; }

private:
    std::string progId_;
};

}  // namespace velmo::com
