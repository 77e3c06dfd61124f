// The connector's lookup through the registry and the running object table: a ProgID nobody
// registered, one registered with nothing running, and one whose object runs.

#include "host/com/ComApartment.h"
#include "host/com/ComHost.h"
#include "host/com/ComVariant.h"

#include "FakeDispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmo::com {
namespace {

using ::testing::HasSubstr;

// A ProgID registered for the test, removed afterwards: under the user's classes, or under the
// machine's where the class lookup reads only those (Wine).
class ThrowawayProgId {
public:
    // The user's key is written first and then looked up. The second write happens when that
    // lookup fails, so one object may have written two keys.
    ThrowawayProgId(const std::wstring& progId, const GUID& id) : progId_(progId) {
        Write(HKEY_CURRENT_USER, L"Software\\Classes\\", id);
        CLSID found{};
        if (FAILED(CLSIDFromProgID(progId_.c_str(), &found))) {
            Write(HKEY_CLASSES_ROOT, L"", id);
        }
    }
    // Goes through the keys that were noted and ignores the result of each deletion, so a key that
    // was never created does no harm here.
    ~ThrowawayProgId() {
        for (const auto& [root, key] : written_) {
            RegDeleteTreeW(root, key.c_str());
        }
    }

private:
    // Returns void because ASSERT_EQ leaves the function with a plain return; for the same reason
    // the assertion could not stand in the constructor.
    void Write(HKEY root, const std::wstring& prefix, const GUID& id) {
        wchar_t text[64] = {};
        StringFromGUID2(id, text, 64);
        const std::wstring key = prefix + progId_ + L"\\CLSID";
        // Noted before the key is created, so the destructor also covers a write that stops
        // halfway. The noted path is the ProgID's own key, and deleting its tree takes the CLSID
        // subkey with it.
        written_.emplace_back(root, prefix + progId_);
        HKEY handle = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
        // The size is in bytes and includes the terminating zero, as REG_SZ data requires.
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }

    std::wstring progId_;
    std::vector<std::pair<HKEY, std::wstring>> written_;
};

// The fallback text contains none of the expected parts, so a call that does not throw fails the
// match and shows why.
std::string ErrorOf(auto call) {
    try {
        call();
    } catch (const HostError& e) {
        return e.what();
    }
    return "no error";
}

class Connector : public ::testing::Test {
protected:
    // As a fixture member it starts COM before the test body runs and outlives the objects the
    // body creates.
    ComApartment apartment;
    // {6B1F7C52-0E43-4C1B-9A57-2D4E1B9C0A11}, made for these tests only.
    static constexpr GUID kTestClass = {
        0x6b1f7c52, 0x0e43, 0x4c1b, {0x9a, 0x57, 0x2d, 0x4e, 0x1b, 0x9c, 0x0a, 0x11}};
};

TEST_F(Connector, AProgIdNobodyRegisteredIsAnErrorThatNamesIt) {
    ComConnector connector("Velmo.NoSuchCad.Application");
    EXPECT_THAT(ErrorOf([&] { connector.IsHostRunning(); }),
                HasSubstr("\"Velmo.NoSuchCad.Application\""));
    EXPECT_THAT(ErrorOf([&] { connector.ConnectApplication(); }),
                HasSubstr("\"Velmo.NoSuchCad.Application\""));
}

TEST_F(Connector, ARegisteredCadThatIsNotRunningIsNotFound) {
    // The registration must live as long as the connector is used, since its destructor takes the
    // ProgID away again.
    const ThrowawayProgId registered(L"Velmo.IdleCad.Application", kTestClass);
    ComConnector connector("Velmo.IdleCad.Application");
    EXPECT_FALSE(connector.IsHostRunning());
    EXPECT_THAT(ErrorOf([&] { connector.ConnectApplication(); }), HasSubstr("is not running"));
}

TEST_F(Connector, ARunningCadIsFoundAndAnswers) {
    const ThrowawayProgId registered(L"Velmo.RunningCad.Application", kTestClass);
    const ComRef<IDispatch> application =
        testing::FakeDispatch::Make({{L"HWND", testing::Gives(MakeInt(4242))}});
    DWORD cookie = 0;
    // The strong registration holds its own reference to the object until the cookie is revoked.
    ASSERT_EQ(RegisterActiveObject(application.Get(), kTestClass, ACTIVEOBJECT_STRONG, &cookie),
              S_OK);
    ComConnector connector("Velmo.RunningCad.Application");
    EXPECT_TRUE(connector.IsHostRunning());
    EXPECT_EQ(connector.ConnectApplication()->FetchMainWindow(), 4242);
    RevokeActiveObject(cookie, nullptr);
    // The same connector said yes a moment ago, so this fails if it remembers its earlier answer.
    EXPECT_FALSE(connector.IsHostRunning());
}

TEST(ComConnectorDefaults, LooksForBricscadUnlessToldOtherwise) {
    EXPECT_EQ(ComConnector().ProgId(), "BricscadApp.AcadApplication");
}

}  // namespace
}  // namespace velmo::com
