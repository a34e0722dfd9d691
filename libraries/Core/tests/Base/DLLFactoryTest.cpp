/*
 * Loads real plug-in libraries through DLLFactory and checks what each outcome leaves behind. A
 * library that cannot be loaded leaves an error text and no factory. One that loads but lacks the
 * entry point also has no factory, yet reports no error. When the entry point exists, the factory
 * it returns belongs to the DLLFactory object and is deleted with it.
 */
#include "Base/DLLFactory.h"

#include "StdoutCapture.h"
#include "plugins/GreeterFactory.h"

#include <gtest/gtest.h>

#include <string>

using krv::test::stdoutOf;

namespace {

const char* const withFactory = KRV_TEST_PLUGIN_WITH_FACTORY;
const char* const withoutFactory = KRV_TEST_PLUGIN_WITHOUT_FACTORY;

} // namespace

TEST(DLLManager, MissingLibraryKeepsAndPrintsTheLoaderMessage)
{
    // The cases borrow this string's buffer through c_str(), so it must outlive them.
    const std::string missing = std::string("/nonexistent/libnothing") + DLLManager::GetDLLExtension();
    struct Case
    {
        const char* fileName;
        const char* expectedText;
    };
    const Case cases[] = {
        {missing.c_str(), "libnothing.so"},
        {nullptr, "No library file name given"},
    };
    for (const Case& c : cases) {
        // Declared outside the lambda so that the object built while output is captured can still
        // be examined afterwards.
        std::unique_ptr<DLLFactory<GreeterFactory>> library;
        const std::string printed =
            stdoutOf([&] { library = std::make_unique<DLLFactory<GreeterFactory>>(c.fileName); });
        // Must stop the test on null, because the next line builds a std::string from the pointer.
        ASSERT_NE(library->LastError(), nullptr);
        const std::string error = library->LastError();
        EXPECT_NE(error.find(c.expectedText), std::string::npos) << error;
        EXPECT_EQ(printed, error + "\n");
        EXPECT_EQ(library->factoryFunction(), nullptr);
        EXPECT_EQ(library->factory(), nullptr);

        // Its own address serves as a recognisable non-null value: a failed lookup must return
        // false and leave the output argument unwritten.
        void* untouched = &untouched;
        EXPECT_FALSE(library->GetSymbol(&untouched, "factory0"));
        EXPECT_EQ(untouched, &untouched);
    }
}

TEST(DLLManager, LibraryWithoutEntryPointHasNoFactoryAndNoError)
{
    DLLFactory<GreeterFactory> library(withoutFactory);
    EXPECT_EQ(library.LastError(), nullptr);
    EXPECT_EQ(library.factoryFunction(), nullptr);
    EXPECT_EQ(library.factory(), nullptr);

    void* address = nullptr;
    ASSERT_TRUE(library.GetSymbol(&address, "answer"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(address)(), 42);

    // Starts non-null so that the null seen afterwards must have been written by GetSymbol. In a
    // loaded library an absent symbol counts as success with a null address, unlike the failure
    // when no library is loaded.
    address = &address;
    EXPECT_TRUE(library.GetSymbol(&address, "factory0"));
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(library.LastError(), nullptr);
}

TEST(DLLManager, EntryPointReturnsTheFactoryDeletedBeforeUnloading)
{
    EXPECT_NE(std::string(withFactory).rfind(DLLManager::GetDLLExtension()), std::string::npos);
    // Lives outside the inner block because the factory's destructor writes to it while the
    // library object is being destroyed.
    bool deleted = false;
    {
        DLLFactory<GreeterFactory> library(withFactory);
        EXPECT_EQ(library.LastError(), nullptr);
        ASSERT_NE(library.factory(), nullptr);
        EXPECT_EQ(library.factory()->greeting(), "from factory0");
        // Its destructor runs in the plug-in's code: the library must still be loaded.
        library.factory()->watchDeletion(&deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(DLLManager, ExplicitEntryPointNameReplacesTheDefault)
{
    DLLFactory<GreeterFactory> library(withFactory, "otherFactory");
    ASSERT_NE(library.factory(), nullptr);
    EXPECT_EQ(library.factory()->greeting(), "from otherFactory");

    // An explicit name that is absent does not fall back to the default entry point, although this
    // plug-in has one.
    const DLLFactoryBase unknown(withFactory, "noSuchFactory");
    EXPECT_EQ(unknown.factoryFunction(), nullptr);
    EXPECT_EQ(unknown.LastError(), nullptr);
}
