/*
 * Keeps the spatial index in step with the drawing as entities are created, changed and erased,
 * and serves the handles' call counting, input and previous selection. An entity in the index is
 * updated there directly; for one inside a block definition the index is told that the block
 * changed.
 */
#include "host/embedded/Session.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"

#include <algorithm>
#include <string>

namespace velmo::embedded {

// The index refers to the document, so `doc` must stay declared before `index`: it is then
// constructed first and destroyed last.
Session::Session(std::unique_ptr<dxf::Document> drawing) : doc(std::move(drawing)), index(*doc) {}

void Session::EntityCreated(dxf::Object& entity, const dxf::Space& space) {
    if (space.block == nullptr) {
        index.Add(entity);
    } else {
        index.BlockChanged(*space.block);
    }
}

void Session::ModelEntitiesCreatedAfter(dxf::Object* lastBefore) {
    dxf::Object* o = lastBefore != nullptr ? lastBefore->Next() : nullptr;
    if (lastBefore == nullptr) {
        const dxf::EntityRange all = doc->ModelSpace();
        o = all.empty() ? nullptr : &*all.begin();
    }
    for (; o != nullptr && dxf::TrimBlanks(o->Type()) != "ENDSEC"; o = o->Next()) {
        // The walk follows the file's order to the end of the section, so it also meets
        // sub-entities and paper-space entities, which do not belong in the index.
        if (o->IsEntity() && !o->IsSubEntity() && !o->IsPaperSpace()) {
            PutOnCurrentLayer(*o);
            index.Add(*o);
        }
    }
}

void Session::PutOnCurrentLayer(dxf::Object& entity) {
    if (auto it = variables.find("CLAYER"); it != variables.end()) {
        dxf::WriteLayer(entity, it->second.As<std::string>());
    }
}

void Session::EntityChanged(dxf::Object& entity) {
    if (index.Contains(entity)) {
        index.Update(entity);
    } else if (dxf::Object* block = OwningBlock(entity)) {
        index.BlockChanged(*block);
    }
}

void Session::EraseEntity(dxf::Object& entity) {
    // The block is looked up first because the search walks back from the entity's place in the
    // drawing. The index lets go of the entity before the deletion, as it still reads its type and
    // block name.
    dxf::Object* block = index.Contains(entity) ? nullptr : OwningBlock(entity);
    index.Remove(entity);
    doc->DeleteEntity(entity);
    if (block != nullptr) {
        index.BlockChanged(*block);
    }
}

dxf::Object* Session::OwningBlock(const dxf::Object& entity) const {
    // The nearest marker before the entity decides: BLOCK means inside that block, ENDBLK or
    // SECTION means outside any.
    for (dxf::Object* o = entity.Prev(); o != nullptr; o = o->Prev()) {
        const std::string_view type = dxf::TrimBlanks(o->Type());
        if (type == "BLOCK") {
            return o;
        }
        if (type == "ENDBLK" || type == "SECTION") {
            return nullptr;
        }
    }
    return nullptr;
}

void Session::CountCall() {
    // Counting starts at 1, so a failAt of 0 never matches. With failAt 3, the third call throws
    // and the fourth runs again.
    const std::uint64_t call = ++calls->calls;
    if (call == calls->failAt) {
        throw HostError("host call " + std::to_string(call) + " failed (injected fault)");
    }
}

InputAnswer Session::Ask(const InputRequest& request) {
    if (!input) {
        throw HostCancelled("no input source to answer \"" + request.prompt + "\"");
    }
    const InputAnswer answer = input->NextAnswer(request);
    if (answer.kind == InputAnswer::Kind::kEscape) {
        throw HostCancelled();
    }
    return answer;
}

void Session::RememberSelection(const std::vector<dxf::Object*>& entities) {
    if (!entities.empty()) {
        previousSelection = entities;
    }
}

}  // namespace velmo::embedded
