#pragma once

#include <string>

// What the test plug-ins' entry points return.
class GreeterFactory
{
public:
    virtual ~GreeterFactory() = default;
    virtual std::string greeting() const = 0;
    // The flag is set when the factory is deleted.
    virtual void watchDeletion(bool* deleted) = 0;
};
