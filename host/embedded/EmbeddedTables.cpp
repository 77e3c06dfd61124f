#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"
#include "host/BlockDeletion.h"
#include "host/embedded/EntityShapes.h"
#include "host/embedded/HostObjects.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace velmo::embedded {

namespace {

constexpr std::string_view kModelSpaceName = "*Model_Space";
constexpr std::string_view kPaperSpacePrefix = "*Paper_Space";

dxf::Point3 ToModel(const Point3& p) {
    for (double c : p) {
        if (!std::isfinite(c)) {
            throw HostError("a point must have finite coordinates");
        }
    }
    return {p[0], p[1], p[2]};
}

// As a CAD's automation measures angles against the degrees of DXF.
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// A new single-line text's value and height, checked before the model starts the entity: it
// would have it half made before it found out.
void RequireTextAndHeight(const std::string& text, double height) {
    if (!(height > 0.0) || !std::isfinite(height)) {
        throw HostError("a text height must be a positive number");
    }
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        !dxf::IsValidUtf8(text)) {
        throw HostError("a single-line text must be UTF-8 on one line");
    }
}

bool IsModelSpaceBlock(const dxf::Object& block) {
    return dxf::EqualsIgnoreCase(dxf::Document::EntryName(block), kModelSpaceName);
}

void RequireTableName(const std::string& name, const char* what) {
    if (name.empty() || name.find_first_of("<>/\\\":;?*|=`\r\n") != std::string::npos) {
        throw HostError(std::string("\"") + name + "\" is not a valid " + what + " name");
    }
}

void RequireIndex(int index, std::size_t count, const char* what) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        throw HostError(std::string(what) + " index " + std::to_string(index) +
                        " is out of range (" + std::to_string(count) + " items)");
    }
}

class BlockHandle : public Block, public DeletableBlock {
public:
    BlockHandle(SessionPtr session, dxf::Space space)
        : session_(std::move(session)), space_(space) {}

    LinePtr CreateLine(const Point3& start, const Point3& end) override {
        session_->CountCall();
        return Created<Line>(
            [&] { return &session_->doc->CreateLine(Space(), ToModel(start), ToModel(end)); });
    }

    TextPtr CreateText(const std::string& text, const Point3& point, double height) override {
        session_->CountCall();
        RequireTextAndHeight(text, height);
        return Created<Text>(
            [&] { return &session_->doc->CreateText(Space(), text, ToModel(point), height); });
    }

    // The text that the five steps leave, written at once: no tag is written and then
    // searched for and rewritten, and the insertion point comes from the frame before the text
    // exists. Whatever the steps would refuse part way (an alignment placed otherwise, a layer
    // that does not exist, a rotation that is not finite), or a failure made to strike within
    // them, goes the step-by-step way, so that the same error leaves the same drawing.
    TextPtr CreateAlignedText(const std::string& text, const Point3& point, double height,
                              double rotation, int alignment, const std::string& layer) override {
        constexpr std::uint64_t kSteps = 5;
        const std::optional<dxf::TextAlignment> wanted = dxf::DxfAlignment(alignment);
        const dxf::Object* entry = session_->doc->FindLayer(layer);
        if (!wanted || !wanted->IsPlacedByAlignmentPoint() || entry == nullptr ||
            !std::isfinite(rotation) || FailsWithin(kSteps)) {
            return Block::CreateAlignedText(text, point, height, rotation, alignment, layer);
        }
        for (std::uint64_t step = 0; step < kSteps; ++step) {
            session_->CountCall();
        }
        RequireTextAndHeight(text, height);
        const dxf::Point3 at = ToModel(point);
        const std::string layerName = dxf::Document::EntryName(*entry);
        const std::string decoded = dxf::DecodeDxfEscapes(text);
        dxf::PlacedText placed;
        placed.value = text;
        placed.layer = layerName;
        placed.alignmentPoint = at;
        placed.height = height;
        placed.rotationDegrees = rotation * kDegreesPerRadian;
        placed.horizontal = wanted->horizontal;
        placed.vertical = wanted->vertical;
        TextLayout layout;
        layout.insertion = at;
        layout.alignmentPoint = at;
        layout.horizontal = placed.horizontal;
        layout.vertical = placed.vertical;
        layout.value = decoded;
        layout.height = height;
        layout.rotationDegrees = placed.rotationDegrees;
        const PlanePoint start = FrameOfText(layout).BaselineStart();
        placed.insertion = {start.x, start.y, at[2]};
        const dxf::Space space = Space();
        dxf::Object* entity =
            ModelCall([&] { return &session_->doc->CreatePlacedText(space, placed); });
        session_->EntityCreated(*entity, space_);
        return WrapText(session_, *entity);
    }

    CirclePtr CreateCircle(const Point3& center, double radius) override {
        session_->CountCall();
        RequireRadius(radius);
        return Created<Circle>(
            [&] { return &session_->doc->CreateCircle(Space(), ToModel(center), radius); });
    }

    // The circle that the two steps leave, made on its layer at once: it is not put on the
    // current layer first. A layer that does not exist, or a failure made to strike within the
    // steps, goes the step-by-step way, so that the same error leaves the same drawing.
    CirclePtr CreateCircleOnLayer(const Point3& center, double radius,
                                  const std::string& layer) override {
        constexpr std::uint64_t kSteps = 2;
        const dxf::Object* entry = session_->doc->FindLayer(layer);
        if (entry == nullptr || FailsWithin(kSteps)) {
            return Block::CreateCircleOnLayer(center, radius, layer);
        }
        // The creation's own refusals come before the second step, as they would.
        session_->CountCall();
        RequireRadius(radius);
        const dxf::Space space = Space();
        const dxf::Point3 at = ToModel(center);
        session_->CountCall();
        const std::string layerName = dxf::Document::EntryName(*entry);
        dxf::Object* entity =
            ModelCall([&] { return &session_->doc->CreateCircle(space, at, radius, layerName); });
        session_->EntityCreated(*entity, space_);
        return WrapCircle(session_, *entity);
    }

    std::string ReadBlockName() override {
        session_->CountCall();
        if (space_.block == nullptr) {
            return std::string(kModelSpaceName);
        }
        Live();
        return dxf::Document::EntryName(*space_.block);
    }

    // As a CAD: model space, paper space and a definition that a reference still uses stay.
    void DeleteObject() override {
        session_->CountCall();
        Live();
        if (space_.block == nullptr) {
            throw HostError("model space cannot be deleted");
        }
        const std::string name = dxf::Document::EntryName(*space_.block);
        if (name.starts_with(kPaperSpacePrefix)) {
            throw HostError("paper space cannot be deleted");
        }
        for (const dxf::Object* o = session_->doc->First(); o != nullptr; o = o->Next()) {
            const auto referenced = dxf::TrimBlanks(o->Type()) == "INSERT"
                                        ? o->ReadRaw(dxf::gc::kInsertBlockName)
                                        : std::nullopt;
            if (referenced && (dxf::EqualsIgnoreCase(dxf::TrimBlanks(*referenced), name) ||
                               dxf::EqualsIgnoreCase(dxf::DecodeDxfEscapes(*referenced), name))) {
                throw HostError("the block \"" + name + "\" is still referenced");
            }
        }
        dxf::Object& block = *space_.block;
        ModelCall([&] { session_->doc->DeleteBlock(block); });
        session_->index.BlockChanged(block);
    }

private:
    static void RequireRadius(double radius) {
        if (!(radius > 0.0) || !std::isfinite(radius)) {
            throw HostError("a circle radius must be a positive number");
        }
    }

    // Whether a failure made to strike (EmbeddedHost::FailHostCall) falls within the next
    // `steps` calls.
    bool FailsWithin(std::uint64_t steps) const {
        const HostCallCounter& counter = *session_->calls;
        return counter.failAt > counter.calls && counter.failAt <= counter.calls + steps;
    }

    void Live() const {
        if (space_.block != nullptr && space_.block->IsDeleted()) {
            throw HostError("the block definition was deleted");
        }
    }

    dxf::Space Space() const {
        Live();
        if (space_.block != nullptr &&
            dxf::Document::EntryName(*space_.block).starts_with(kPaperSpacePrefix)) {
            throw HostError("drawing into paper space is not supported");
        }
        return space_;
    }

    // The handle of the entity `create` made, of its kind (taken without a host call of its
    // own, so that the creation is one call).
    template <typename Kind, typename F>
    std::shared_ptr<Kind> Created(F&& create) {
        dxf::Object* entity = ModelCall(create);
        session_->PutOnCurrentLayer(*entity);
        session_->EntityCreated(*entity, space_);
        return std::dynamic_pointer_cast<Kind>(WrapEntity(session_, *entity));
    }

    SessionPtr session_;
    dxf::Space space_;
};

class LayerHandle : public Layer {
public:
    LayerHandle(SessionPtr session, dxf::Object& entry)
        : session_(std::move(session)), entry_(&entry) {}
    std::string ReadLayerName() override {
        session_->CountCall();
        return dxf::Document::EntryName(*entry_);
    }

private:
    SessionPtr session_;
    dxf::Object* entry_;
};

class LayerTableHandle : public LayerTable {
public:
    explicit LayerTableHandle(SessionPtr session) : session_(std::move(session)) {}

    int CountItems() override {
        session_->CountCall();
        return static_cast<int>(Layers().size());
    }

    LayerPtr ItemAt(int index) override {
        session_->CountCall();
        const std::vector<dxf::Object*>& layers = Layers();
        RequireIndex(index, layers.size(), "layer");
        return std::make_shared<LayerHandle>(session_, *layers[static_cast<std::size_t>(index)]);
    }

    LayerPtr CreateLayer(const std::string& name) override {
        session_->CountCall();
        RequireTableName(name, "layer");
        dxf::Object& layer =
            ModelCall([&]() -> dxf::Object& { return session_->doc->CreateLayer(name); });
        return std::make_shared<LayerHandle>(session_, layer);
    }

private:
    // The layers in table order, gathered again only when the drawing's objects have changed:
    // a loop over the layers by index (as one that looks for a layer by name) walks the table
    // once, not once for each layer.
    const std::vector<dxf::Object*>& Layers() {
        const dxf::Document& doc = *session_->doc;
        if (!layersOrder_ || *layersOrder_ != doc.Order()) {
            layers_ = doc.TableEntries("LAYER");
            layersOrder_ = doc.Order();
        }
        return layers_;
    }

    SessionPtr session_;
    std::vector<dxf::Object*> layers_;
    std::optional<dxf::Document::OrderStamp> layersOrder_;
};

class BlockTableHandle : public BlockTable {
public:
    explicit BlockTableHandle(SessionPtr session) : session_(std::move(session)) {}

    int CountItems() override {
        session_->CountCall();
        return static_cast<int>(session_->doc->BlockDefinitions().size());
    }

    BlockPtr ItemAt(int index) override {
        session_->CountCall();
        const std::vector<dxf::Object*> blocks = session_->doc->BlockDefinitions();
        RequireIndex(index, blocks.size(), "block");
        dxf::Object& block = *blocks[static_cast<std::size_t>(index)];
        return MakeBlock(session_,
                         IsModelSpaceBlock(block) ? dxf::Space::Model() : dxf::Space::Block(block));
    }

    BlockPtr CreateBlock(const Point3& origin, const std::string& name) override {
        session_->CountCall();
        RequireTableName(name, "block");
        const dxf::Point3 base = ToModel(origin);
        dxf::Object& block =
            ModelCall([&]() -> dxf::Object& { return session_->doc->CreateBlock(name, base); });
        return MakeBlock(session_,
                         IsModelSpaceBlock(block) ? dxf::Space::Model() : dxf::Space::Block(block));
    }

private:
    SessionPtr session_;
};

}  // namespace

BlockPtr MakeBlock(const SessionPtr& session, const dxf::Space& space) {
    return std::make_shared<BlockHandle>(session, space);
}

LayerTablePtr MakeLayerTable(const SessionPtr& session) {
    return std::make_shared<LayerTableHandle>(session);
}

BlockTablePtr MakeBlockTable(const SessionPtr& session) {
    return std::make_shared<BlockTableHandle>(session);
}

}  // namespace velmo::embedded
