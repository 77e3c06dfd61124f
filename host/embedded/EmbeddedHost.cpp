#include "host/embedded/EmbeddedHost.h"

#include "host/embedded/HostObjects.h"
#include "host/embedded/Session.h"

#include <stdexcept>

namespace velmo::embedded {

EmbeddedHost::EmbeddedHost() : calls_(std::make_shared<HostCallCounter>()) {}
EmbeddedHost::~EmbeddedHost() = default;

void EmbeddedHost::LoadDrawing(std::unique_ptr<dxf::Document> drawing) {
    if (!drawing) {
        throw std::invalid_argument("no drawing to load");
    }
    session_ = std::make_shared<Session>(std::move(drawing));
    ApplySettings();
}

void EmbeddedHost::LoadFile(const std::filesystem::path& path, const dxf::LoadOptions& options) {
    LoadDrawing(dxf::LoadDxfFile(path, options));
}

void EmbeddedHost::SaveFile(const std::filesystem::path& path,
                            const dxf::SaveOptions& options) const {
    if (Drawing().RanOutOfHandles()) {
        throw dxf::HandlesUsedUp(
            "not saved: the drawing has no handles left for the objects the tool was adding "
            "(its $HANDSEED is too close to the largest handle, FFFFFFFFFFFFFFFF)");
    }
    dxf::SaveDxfFile(Drawing(), path, options);
}

void EmbeddedHost::CloseDrawing() {
    session_.reset();
}

dxf::Document& EmbeddedHost::Drawing() const {
    if (!session_) {
        throw std::logic_error("no drawing is loaded");
    }
    return *session_->doc;
}

void EmbeddedHost::DrawingChanged() {
    Drawing();
    session_->index.Rebuild();
}

void EmbeddedHost::SetInputSource(std::shared_ptr<InputSource> input) {
    input_ = std::move(input);
    ApplySettings();
}

void EmbeddedHost::SetViewSize(std::optional<double> height) {
    if (height && !(*height > 0.0)) {
        throw std::invalid_argument("a view height must be positive");
    }
    viewSize_ = height;
    ApplySettings();
}

void EmbeddedHost::SetMainWindow(WindowHandle window) {
    mainWindow_ = window != 0 ? window : 1;
    ApplySettings();
}

void EmbeddedHost::FailHostCall(std::uint64_t call) {
    *calls_ = HostCallCounter{0, call};
}

std::uint64_t EmbeddedHost::HostCalls() const {
    return calls_->calls;
}

void EmbeddedHost::ApplySettings() {
    if (session_) {
        session_->calls = calls_;
        session_->input = input_;
        session_->viewSize = viewSize_;
        session_->mainWindow = mainWindow_;
    }
}

bool EmbeddedHost::IsHostRunning() {
    return session_ != nullptr;
}

ApplicationPtr EmbeddedHost::ConnectApplication() {
    if (!session_) {
        throw HostError("no drawing is loaded");
    }
    session_->CountCall();
    return MakeApplication(session_);
}

}  // namespace velmo::embedded
