/*
 * Runs Dispatch calls against a fake automation object and checks both directions: what reaches
 * the object and what comes back as a result, an out parameter or an error. The fixture's handlers
 * copy flags, arguments and named ids into one shared record, which the tests read after the call;
 * the next recorded call overwrites it. The last two tests need no fake object: they ask the retry
 * filter for its decisions directly and check how a COM apartment starts and ends on the test's
 * thread.
 */
#include "host/com/ComApartment.h"
#include "host/com/ComDispatch.h"

#include "FakeDispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmo::com {
namespace {

using testing::FakeCall;
using testing::FakeDispatch;
using ::testing::HasSubstr;

constexpr Member kEcho{L"Echo"};
constexpr Member kValue{L"Value"};
constexpr Member kFails{L"Fails"};
constexpr Member kRaises{L"Raises"};
constexpr Member kRaisesLate{L"RaisesLate"};
constexpr Member kFill{L"Fill"};
constexpr Member kBusy{L"Busy"};
// The fake has no entry under this name, so looking it up fails before any handler runs.
constexpr Member kUnknown{L"NoSuchMember"};

// What the object was last asked.
struct Seen {
    WORD flags = 0;
    std::vector<Variant> args;
    // Kept next to the values because a missing argument is recorded as an empty Variant; its
    // VT_ERROR type here is what tells it from a real empty value.
    std::vector<VARTYPE> types;
    std::vector<DISPID> named;
};

class DispatchCalls : public ::testing::Test {
protected:
    DispatchCalls() {
        const auto record = [this](const FakeCall& call) {
            seen = Seen{call.flags, {}, {}, call.named};
            for (const VARIANT& arg : call.args) {
                seen.types.push_back(arg.vt);
                // VT_ERROR marks an omitted argument, so it is replaced by an empty Variant
                // instead of being converted.
                seen.args.push_back(arg.vt == VT_ERROR ? Variant() : FromComVariant(arg));
            }
        };
        object = Dispatch(FakeDispatch::Make({
            {L"Echo",
             [record](const FakeCall& call, VARIANT* result, EXCEPINFO*) {
                 record(call);
                 // Answers with a copy of the first argument, so a call that reaches this handler
                 // needs at least one.
                 return VariantCopy(result, const_cast<VARIANT*>(&call.args.front()));
             }},
            {L"Value",
             [record](const FakeCall& call, VARIANT* result, EXCEPINFO*) {
                 record(call);
                 // This handler serves both reading and writing the property, and a write may come
                 // without a result slot.
                 if (result != nullptr) {
                     *result = MakeText("値").Release();
                 }
                 return S_OK;
             }},
            {L"Fails", testing::Fails(E_INVALIDARG)},
            {L"Raises", testing::Raises("図面がありません")},
            {L"RaisesLate", testing::Raises("遅れて届く説明", true)},
            {L"Busy", testing::Fails(RPC_E_CALL_REJECTED)},
            {L"Fill",
             [record](const FakeCall& call, VARIANT*, EXCEPINFO*) {
                 // Recorded before the out parameters are filled, so the record shows them as they
                 // arrived.
                 record(call);
                 // Out parameters: the entity's types and values, as GetXData fills them.
                 VARIANT* types = call.args.at(1).pvarVal;
                 VARIANT* values = call.args.at(2).pvarVal;
                 // The old contents are cleared first, because the plain assignments below would
                 // otherwise lose whatever the caller's variants held.
                 VariantClear(types);
                 VariantClear(values);
                 *types = ToComVariant(Variant(Variant::Int16Array{1001, 1010})).Release();
                 *values =
                     ToComVariant(Variant(Variant::VariantArray{
                                      Variant("LT_VELMO"), Variant(Variant::DoubleArray{3, 4, 5})}))
                         .Release();
                 return S_OK;
             }},
        }));
    }

    // Takes any callable and returns the error's text; the fallback makes a call that did not
    // throw fail the match.
    std::string ErrorOf(auto call) {
        try {
            call();
        } catch (const HostError& e) {
            return e.what();
        }
        return "no error";
    }

    Seen seen;
    Dispatch object;
};

TEST_F(DispatchCalls, ArgumentsArriveInTheirOrderWithOptionalOnesMissing) {
    const ComVariant first = MakeText("a");
    const ComVariant second = MakeInt(2);
    const ComVariant missing = MakeMissing();
    const ComVariant echoed = object.Call(kEcho, {&first, &second, &missing});
    EXPECT_EQ(seen.flags, DISPATCH_METHOD);
    // The handler sees a, 2, missing, in the order of the call, although automation passes
    // arguments in reverse.
    EXPECT_EQ(seen.args, (std::vector<Variant>{Variant("a"), Variant(std::int32_t{2}), Variant()}));
    EXPECT_EQ(seen.types, (std::vector<VARTYPE>{VT_BSTR, VT_I4, VT_ERROR}));
    EXPECT_EQ(ReadText(echoed.Get(), "Echo"), "a");
}

TEST_F(DispatchCalls, PropertiesAreReadAndWrittenAsProperties) {
    EXPECT_EQ(ReadText(object.Get(kValue).Get(), "Value"), "値");
    EXPECT_EQ(seen.flags, DISPATCH_PROPERTYGET);
    EXPECT_TRUE(seen.named.empty());

    object.Put(kValue, MakeDouble(1.5));
    EXPECT_EQ(seen.flags, DISPATCH_PROPERTYPUT);
    // A property write must name its value with DISPID_PROPERTYPUT; a read, checked above, names
    // nothing.
    EXPECT_EQ(seen.named, (std::vector<DISPID>{DISPID_PROPERTYPUT}));
    EXPECT_EQ(seen.args, (std::vector<Variant>{Variant(1.5)}));
}

TEST_F(DispatchCalls, OutParametersComeBackByReference) {
    const ComVariant app = MakeText("LT_VELMO");
    ComVariant types;
    ComVariant values;
    // The references point at the two variants above, which therefore have to outlive the call.
    const ComVariant typesRef = MakeOutRef(types);
    const ComVariant valuesRef = MakeOutRef(values);
    object.Call(kFill, {&app, &typesRef, &valuesRef});
    // Index 1 is the first out parameter; the application name comes before it.
    EXPECT_EQ(seen.types[1], VT_BYREF | VT_VARIANT);
    EXPECT_EQ(FromComVariant(types.Get()), Variant(Variant::Int16Array{1001, 1010}));
    EXPECT_EQ(FromComVariant(values.Get()),
              Variant(Variant::VariantArray{Variant("LT_VELMO"),
                                            Variant(Variant::DoubleArray{3, 4, 5})}));
}

// Each row gives a member, the pieces its message must contain and the HRESULT the exception must
// carry. Fails, for example, returns E_INVALIDARG, so both its name and 0x80070057 are expected in
// the text.
TEST_F(DispatchCalls, FailuresNameTheMemberAndTheirCause) {
    struct Case {
        Member member;
        std::vector<std::string> parts;
        HRESULT code;
    };
    const std::vector<Case> cases = {
        {kRaises, {"Raises", "図面がありません"}, DISP_E_EXCEPTION},
        {kRaisesLate, {"RaisesLate", "遅れて届く説明"}, DISP_E_EXCEPTION},
        {kFails, {"Fails", "0x80070057"}, E_INVALIDARG},
        {kUnknown, {"NoSuchMember", "does not know", "0x80020006"}, DISP_E_UNKNOWNNAME},
        {kBusy, {"Busy", "busy", "0x80010001"}, RPC_E_CALL_REJECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c.member));
        try {
            object.Call(c.member);
            // Reached when the call returns normally; without it such a row would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ComCallError& e) {
            for (const std::string& part : c.parts) {
                EXPECT_THAT(e.what(), HasSubstr(part));
            }
            EXPECT_EQ(e.Code(), c.code);
        }
    }
}

TEST_F(DispatchCalls, AnObjectResultMustBeAnObject) {
    const ComVariant text = MakeText("x");
    // Echo returns the text it was given, which is not an object, so the result has to be refused.
    EXPECT_THAT(ErrorOf([&] { object.CallDispatch(kEcho, {&text}); }), HasSubstr("Echo"));
    // An empty Dispatch has no object to ask, and still the error has to name the member.
    EXPECT_THAT(ErrorOf([] { Dispatch().Call(kEcho); }), HasSubstr("Echo"));
}

// COM asks the filter what to do with a call the CAD rejected: retry while it is busy, up to
// the limit; give up on a plain refusal.
TEST(BusyRetryFilter, RetriesABusyCadUntilTheLimit) {
    // The limit is in milliseconds of waiting: at 19999 the answer is still a pause, at 20000 it
    // is -1, which tells COM to give the call up.
    BusyRetryFilter filter(20000);
    EXPECT_EQ(filter.RetryRejectedCall(nullptr, 0, SERVERCALL_RETRYLATER),
              BusyRetryFilter::kRetryPause);
    EXPECT_EQ(filter.RetryRejectedCall(nullptr, 19999, SERVERCALL_RETRYLATER),
              BusyRetryFilter::kRetryPause);
    EXPECT_EQ(filter.RetryRejectedCall(nullptr, 20000, SERVERCALL_RETRYLATER),
              static_cast<DWORD>(-1));
    // A plain refusal ends the call at once, even with no time spent.
    EXPECT_EQ(filter.RetryRejectedCall(nullptr, 0, SERVERCALL_REJECTED), static_cast<DWORD>(-1));
}

TEST(ComApartment, MakesTheThreadASingleThreadedApartment) {
    {
        const ComApartment apartment;
        // A second start of another kind on this thread is refused: the thread is an STA.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        IMessageFilter* ours = nullptr;
        // Registering null removes the current filter and hands it back, which is the way to see
        // whether one was installed.
        ASSERT_EQ(CoRegisterMessageFilter(nullptr, &ours), S_OK);
        EXPECT_NE(ours, nullptr);
        // Put back so that the apartment ends in the state it set up.
        CoRegisterMessageFilter(ours, nullptr);
    }
    // Gone with it: the thread can start COM of another kind now.
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // Balances the successful start above. The refused start inside the block needs no such call.
    CoUninitialize();
}

}  // namespace
}  // namespace velmo::com
