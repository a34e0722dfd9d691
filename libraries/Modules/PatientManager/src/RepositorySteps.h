#pragma once

#include "krvModulesExport.h"

#include <functional>

// The steps of the changes that write several files into the repositories
// (an import, the removal of a patient), announced as each is reached. A
// program can be killed between any two of them; tests install an observer
// that ends the process at a chosen step to see what the next start finds.
class KRV_MODULES_EXPORT RepositorySteps
{
public:
    using Observer = std::function<void(const char* step)>;

    // Installs observer (empty for none); returns the one installed before.
    static Observer setObserver(Observer observer);
    // Tells the installed observer that step was reached.
    static void reached(const char* step);

    RepositorySteps() = delete;

private:
    static Observer m_observer;
};
