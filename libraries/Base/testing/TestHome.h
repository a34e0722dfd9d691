#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace krv::test {

// Points HOME and the XDG locations at a fresh temporary directory for the
// life of the object, so that tests never read or write the user's real
// settings, data or caches. Must exist before the Qt application object.
class TestHome
{
public:
    TestHome();
    ~TestHome();

    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    // Whether the folder is such a private home.
    static bool isPrivateHome(const QString& folder);

private:
    QTemporaryDir m_dir;
};

// The body of every test program's main(): a private home, the Qt
// application object the library needs, then all tests.
template <typename Application>
int runAllTests(int argc, char** argv)
{
    TestHome home;
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace krv::test
