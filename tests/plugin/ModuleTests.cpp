// Loads the built VST3 module the way a host does and checks what it registers.

#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include "SharedLibrary.h"

#include <array>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace
{
/** The module, loaded and entered as a Linux host does, for the life of the fixture. */
struct ModuleFixture : public ::testing::Test
{
    // Members are initialised in the order they are declared, so the module must stay above the
    // factory pointer that is read from it.
    kr7test::Vst3Module module;
    IPluginFactory* factory = module.getFactory();

    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below use the
    // factory without checking it for null.
    void SetUp() override { ASSERT_NE (factory, nullptr) << module.getError(); }

    // A successful query adds a reference that the caller has to release. The cast goes through
    // void*, so nothing but the caller's pairing of Interface with iid keeps it correct. A failed
    // query does not end the test here, which is why callers assert on the pointer.
    template <typename Interface>
    Interface* factoryAs (const TUID iid)
    {
        void* result = nullptr;
        EXPECT_EQ (factory->queryInterface (iid, &result), kResultOk);
        return static_cast<Interface*> (result);
    }
};

/** A class ID of ours, in the byte order of the platform's VST3 (Windows's is
    COM's, whose first three fields are little-endian): the SDK's own layout.
*/
std::array<uint8, 16> classId (uint32 word1, uint32 word2)
{
    const TUID words = INLINE_UID (word1, word2, 0x4d6f7276 /* Morv */, 0x4b723730 /* Kr70 */);
    std::array<uint8, 16> id {};
    std::memcpy (id.data(), words, id.size());
    return id;
}

// A TUID parameter decays to a pointer, so == would compare addresses and sizeof would give the
// pointer's size. The array compares by content, and the length is spelled out as 16.
std::array<uint8, 16> toArray (const TUID id)
{
    std::array<uint8, 16> result {};
    std::memcpy (result.data(), id, 16);
    return result;
}

std::u16string wide (const char16* text)
{
    return std::u16string (reinterpret_cast<const char16_t*> (text));
}

// Widens one char to one UTF-16 unit, which is right only for ASCII text such as the strings
// expected here.
std::u16string wide (const char* text)
{
    return std::u16string (text, text + std::strlen (text));
}

// One row per factory index: a row's position in the table is itself part of what is checked.
struct ExpectedClass
{
    const char* category;
    std::array<uint8, 16> cid;
    const char* subCategories;
};

// The audio component and its controller, under the same class IDs on every
// JUCE release, so that saved projects find the plug-in after an upgrade.
// JUCE 8 registers a third class after them: the compatibility record (naming
// the plug-ins this one replaces, none), which hosts read but never create as
// an effect. JUCE 7.0.5 registers the first two only.
const ExpectedClass expectedClasses[] {
    { kVstAudioEffectClass, classId (0xABCDEF01, 0x9182FAEB), "Fx" },
    { kVstComponentControllerClass, classId (0xABCDEF01, 0x1234ABCD), "Fx" },
    { "Plugin Compatibility Class", classId (0xABCDEF01, 0xC0DEF00D), "" },
};

// Bounds the loop over the table, so it must not exceed the number of rows; at 2 the last row is
// never read.
constexpr int32 numRegisteredClasses = JUCE_MAJOR_VERSION >= 8 ? 3 : 2;

// The VST3 SDK each release carries and names in every class record.
constexpr auto expectedSdkVersion = JUCE_MAJOR_VERSION >= 8 ? "VST 3.7.12" : "VST 3.7.2";
} // namespace

//==============================================================================
TEST (Module, ExportsTheVst3EntryPointsOnly)
{
    auto* handle = kr7test::library::open (KR7_VST3_BINARY);
    ASSERT_NE (handle, nullptr) << kr7test::library::lastError();

    // The module's entry and exit are the platform's (VST3's Linux and Windows names)
#if defined(_WIN32)
    const auto entryPoints = { "GetPluginFactory", "InitDll", "ExitDll" };
#else
    const auto entryPoints = { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
#endif

    for (auto* name : entryPoints)
        EXPECT_NE (kr7test::library::symbol (handle, name), nullptr) << name;

    for (auto* name : { "VSTPluginMain", "main_macho", "lv2_descriptor", "ARAGetFactory" })
        EXPECT_EQ (kr7test::library::symbol (handle, name), nullptr) << name;

    kr7test::library::close (handle);
}

TEST_F (ModuleFixture, FactoryRecordNamesTheVendor)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Morvane Rededa");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
}

TEST_F (ModuleFixture, RegistersTheComponentThenTheController)
{
    ASSERT_EQ (factory->countClasses(), numRegisteredClasses);

    auto* factory2 = factoryAs<IPluginFactory2> (IPluginFactory2_iid);
    auto* factory3 = factoryAs<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 index = 0; index < numRegisteredClasses; ++index)
    {
        SCOPED_TRACE (index);
        const auto& expected = expectedClasses[index];

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_EQ (toArray (info.cid), expected.cid);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "KR-7 Rerazu");

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (toArray (info2.cid), expected.cid);
        EXPECT_EQ (info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "KR-7 Rerazu");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected.subCategories);
        EXPECT_STREQ (info2.vendor, "Morvane Rededa");
        EXPECT_STREQ (info2.version, "1.2.0");
        EXPECT_STREQ (info2.sdkVersion, expectedSdkVersion);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (toArray (infoW.cid), expected.cid);
        EXPECT_EQ (infoW.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (wide (infoW.name), wide ("KR-7 Rerazu"));
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, expected.subCategories);
        EXPECT_EQ (wide (infoW.vendor), wide ("Morvane Rededa"));
        EXPECT_EQ (wide (infoW.version), wide ("1.2.0"));
        EXPECT_EQ (wide (infoW.sdkVersion), wide (expectedSdkVersion));
    }

    factory2->release();
    factory3->release();
}

TEST_F (ModuleFixture, UnknownClassIdCreatesNothing)
{
    // Shares its last eight bytes with the registered classes, so the factory has to compare the
    // first two words to turn it down.
    const auto unknown = classId (0x01234567, 0x89ABCDEF);
    TUID cid;
    std::memcpy (cid, unknown.data(), 16);

    void* object = nullptr;
    EXPECT_NE (factory->createInstance (cid, FUnknown_iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
}

// Relies on the table's order: row 0 is the component that gets created, row 1 the controller it
// has to name. The component is asked without being initialised first.
TEST_F (ModuleFixture, ComponentNamesTheControllerClass)
{
    TUID componentId;
    std::memcpy (componentId, expectedClasses[0].cid.data(), 16);

    void* object = nullptr;
    ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent_iid, &object), kResultOk);
    auto* component = static_cast<Vst::IComponent*> (object);
    ASSERT_NE (component, nullptr);

    TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (toArray (controllerId), expectedClasses[1].cid);

    // The object's code lives in the module, so it has to go before the fixture does.
    component->release();
}
