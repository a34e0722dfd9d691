/*
 * Keeps one observer for the whole process and calls it synchronously at each announced step.
 */
#include "RepositorySteps.h"

#include <utility>

RepositorySteps::Observer RepositorySteps::m_observer;

RepositorySteps::Observer RepositorySteps::setObserver(Observer observer)
{
    // After the swap the parameter holds the previous observer, which the caller can install again
    // later.
    std::swap(observer, m_observer);
    return observer;
}

void RepositorySteps::reached(const char* step)
{
    if (m_observer)
        m_observer(step);
}
