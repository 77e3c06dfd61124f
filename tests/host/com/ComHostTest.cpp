// The host classes over an in-process automation object: how they map the object model's
// answers and errors onto the host interface.

#include "host/com/ComHost.h"

#include "FakeDispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmo::com {
namespace {

using testing::FakeCall;
using testing::FakeDispatch;
using testing::FakeMember;
using testing::Gives;
using testing::GivesObject;
using testing::Raises;

// An application with one document whose Utility answers picks as the test sets them.
class ComHostObjects : public ::testing::Test {
protected:
    // Builds the fake objects from the inside out: line, utility, document, application. Handlers
    // that capture this read the fixture's fields when they are called, so a test can change an
    // answer after the objects are built.
    ComHostObjects() {
        const ComRef<IDispatch> line = FakeDispatch::Make({
            {L"ObjectName", Gives(MakeText("AcDbLine"))},
            {L"StartPoint", Gives(MakePoint({1, 2, 0}))},
            {L"EndPoint", Gives(MakePoint({4, 6, 0}))},
            {L"ObjectID", Gives(ObjectIdValue())},
            {L"GetXData",
             [](const FakeCall& call, VARIANT*, EXCEPINFO*) {
                 *call.args.at(1).pvarVal =
                     ToComVariant(Variant(Variant::Int16Array{1001, 1040})).Release();
                 *call.args.at(2).pvarVal = ToComVariant(Variant(Variant::VariantArray{
                                                             Variant("LT_VELMO"), Variant(12.5)}))
                                                .Release();
                 // The types and values went out through arguments 1 and 2, so nothing is put in
                 // the result.
                 return S_OK;
             }},
        });
        const ComRef<IDispatch> utility = FakeDispatch::Make({
            {L"GetPoint",
             [this](const FakeCall& call, VARIANT* result, EXCEPINFO* error) -> HRESULT {
                 pointArgs = call.args.size();
                 // An omitted base point has to arrive as VT_ERROR with DISP_E_PARAMNOTFOUND; both
                 // are checked, since VT_ERROR could also carry another code.
                 baseMissing = call.args.at(0).vt == VT_ERROR &&
                               call.args.at(0).scode == DISP_E_PARAMNOTFOUND;
                 if (cancelPoint) {
                     // Delegates to the ready-made raising handler, so the cancel reaches the
                     // caller as an automation exception with a text.
                     return Raises("ユーザーによるキャンセル")(call, result, error);
                 }
                 *result = MakePoint({7, 8, 9}).Release();
                 return S_OK;
             }},
            {L"GetEntity",
             [this, line](const FakeCall& call, VARIANT* result, EXCEPINFO* error) -> HRESULT {
                 // One field plays two parts: any value but 0 makes the pick fail, and the same
                 // value is what GetVariable later reports as ERRNO.
                 if (errnoAfterPick != 0) {
                     return Raises("エンティティを選択できません")(call, result, error);
                 }
                 VARIANT* object = call.args.at(0).pvarVal;
                 object->vt = VT_DISPATCH;
                 object->pdispVal = line.Get();
                 // The caller's variant will release the object it receives, so the extra
                 // reference keeps the line alive for later picks.
                 line->AddRef();
                 *call.args.at(1).pvarVal = MakePoint({3, 3, 0}).Release();
                 return S_OK;
             }},
        });
        const ComRef<IDispatch> document = FakeDispatch::Make({
            {L"Utility", GivesObject(utility)},
            {L"GetVariable",
             [this](const FakeCall& call, VARIANT* result, EXCEPINFO*) -> HRESULT {
                 // Guards the fake itself: another variable name would get the ERRNO value as its
                 // answer.
                 EXPECT_EQ(ReadText(call.args.at(0), "name"), "ERRNO");
                 *result = ToComVariant(Variant(std::int16_t(errnoAfterPick))).Release();
                 return S_OK;
             }},
        });
        application = MakeComApplication(FakeDispatch::Make({
            {L"ActiveDocument", GivesObject(document)},
            {L"HWND", Gives(ObjectIdValue())},
            {L"GetAcadState",
             [this](const FakeCall&, VARIANT* result, EXCEPINFO*) {
                 // Each state object is a snapshot: quiescent from the third one on.
                 const bool quiet = ++stateReads >= 3;
                 const ComRef<IDispatch> state =
                     FakeDispatch::Make({{L"IsQuiescent", Gives(MakeBool(quiet))}});
                 return GivesObject(state)(FakeCall{}, result, nullptr);
             }},
        }));
    }

    // The value needs more than 32 bits, so any step that narrows it to an int32 changes it. It
    // serves as the object id and as the window handle.
    static ComVariant ObjectIdValue() {
        ComVariant id;
        id.Get().vt = VT_I8;
        id.Get().llVal = 0x1234567890LL;
        return id;
    }

    ApplicationPtr application;
    // The fields from here on are the link between a test and the fake handlers: some steer the
    // next answer, others record what the last call passed.
    bool cancelPoint = false;
    bool baseMissing = false;
    std::size_t pointArgs = 0;
    int errnoAfterPick = 0;
    int stateReads = 0;
};

TEST_F(ComHostObjects, APickedPointComesBackAndAMissingBaseIsLeftOut) {
    const UserInputPtr input = application->FetchActiveDrawing()->FetchUserInput();
    EXPECT_EQ(input->AskPoint(std::nullopt, "点を指示"), (Point3{7, 8, 9}));
    // The base point is passed as a missing argument rather than dropped, so two arguments arrive
    // even without one.
    EXPECT_EQ(pointArgs, 2u);
    EXPECT_TRUE(baseMissing);
    // The origin is a real base point and must not be mistaken for an absent one.
    input->AskPoint(Point3{0, 0, 0}, "");
    EXPECT_FALSE(baseMissing);

    // From here the fake raises an error whose text reports a cancel, and that has to come out as
    // HostCancelled.
    cancelPoint = true;
    EXPECT_THROW(input->AskPoint(std::nullopt, "点を指示"), HostCancelled);
}

TEST_F(ComHostObjects, APickedEntityComesWithItsPointAndKind) {
    const UserInputPtr input = application->FetchActiveDrawing()->FetchUserInput();
    Point3 at{};
    const EntityPtr entity = input->AskEntity("線を選択", at);
    EXPECT_EQ(at, (Point3{3, 3, 0}));
    // The id is wider than 32 bits and must come through whole.
    EXPECT_EQ(entity->ReadObjectId(), 0x1234567890LL);
    EXPECT_EQ(AsLine(entity)->ReadEndPoint(), (Point3{4, 6, 0}));
    // Asking for the wrong kind gives null, while converting to the wrong kind throws.
    EXPECT_EQ(entity->QueryKind(EntityKind::Text), nullptr);
    EXPECT_THROW(AsCircle(entity), HostError);

    Variant types;
    Variant values;
    // The fake fills both variants through references, so this checks that they are converted and
    // handed to the caller.
    entity->ReadTagData("LT_VELMO", types, values);
    EXPECT_EQ(types, Variant(Variant::Int16Array{1001, 1040}));
    EXPECT_EQ(values, Variant(Variant::VariantArray{Variant("LT_VELMO"), Variant(12.5)}));
}

// A failed pick tells through ERRNO: nothing under the point is an error, Escape a cancel.
TEST_F(ComHostObjects, AFailedEntityPickIsACancelOnlyWhenTheUserCancelled) {
    const UserInputPtr input = application->FetchActiveDrawing()->FetchUserInput();
    Point3 at{};
    // The raised text is the same for both values of ERRNO; the number alone decides between a
    // cancel and an error.
    errnoAfterPick = 52;
    EXPECT_THROW(input->AskEntity("線を選択", at), HostCancelled);
    errnoAfterPick = 7;
    try {
        input->AskEntity("線を選択", at);
        FAIL() << "no error";
    } catch (const HostCancelled&) {
        FAIL() << "a missed pick was taken for a cancel";
    } catch (const HostError& e) {
        // For a missed pick the object's own description has to survive in the message.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("エンティティを選択できません"));
    }
}

// The third read turns true only if each read fetches a new state object exactly once. Had
// FetchHostState fetched one too, the second read would already be true.
TEST_F(ComHostObjects, TheIdleFlagIsAskedAfreshEachTime) {
    const HostStatePtr state = application->FetchHostState();
    EXPECT_FALSE(state->ReadIdleFlag());
    EXPECT_FALSE(state->ReadIdleFlag());
    EXPECT_TRUE(state->ReadIdleFlag());
}

TEST_F(ComHostObjects, TheMainWindowHandleMayComeAs64Bits) {
    EXPECT_EQ(application->FetchMainWindow(), static_cast<WindowHandle>(0x1234567890LL));
}

}  // namespace
}  // namespace velmo::com
