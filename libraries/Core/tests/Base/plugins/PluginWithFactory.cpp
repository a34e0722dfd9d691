// A plug-in with the conventional entry point and a second one.
#include "GreeterFactory.h"

namespace {

class Greeter : public GreeterFactory
{
public:
    explicit Greeter(std::string text) : m_text(std::move(text)) {}
    ~Greeter() override
    {
        // Stays null unless watchDeletion() was called. The flag must outlive the object.
        if (m_deleted)
            *m_deleted = true;
    }
    std::string greeting() const override { return m_text; }
    void watchDeletion(bool* deleted) override { m_deleted = deleted; }

private:
    std::string m_text;
    bool* m_deleted = nullptr;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* factory0()
{
    // Converted to the base first, because a void pointer may only be cast back to the type it
    // came from. The caller owns the new object.
    return static_cast<GreeterFactory*>(new Greeter("from factory0"));
}

extern "C" __attribute__((visibility("default"))) void* otherFactory()
{
    return static_cast<GreeterFactory*>(new Greeter("from otherFactory"));
}
