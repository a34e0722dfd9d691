/*
 * Keeps the process-wide progress monitor and supplies its do-nothing base. The base setters
 * discard their values and the getters return constants, so getProgress() stays 0 after
 * setProgress(5). Callers reach the monitor through getInstance(), which makes a base monitor if
 * none is installed; setInstance() replaces it.
 */
#include "Base/CaProgressMonitor.h"

#include <memory>

const char* const CaProgressMonitor::CANCELLED = "CaProgressMonitor::CANCELLED";

namespace {

// Holds the installed monitor and deletes it at process exit.
std::unique_ptr<CaProgressMonitor>& installed()
{
    static std::unique_ptr<CaProgressMonitor> monitor;
    return monitor;
}

} // namespace

CaProgressMonitor::CaProgressMonitor() = default;

CaProgressMonitor::~CaProgressMonitor() = default;

void CaProgressMonitor::start()
{
}

void CaProgressMonitor::start(const std::string&, int, bool, bool, int)
{
}

void CaProgressMonitor::end()
{
}

void CaProgressMonitor::reset()
{
}

int CaProgressMonitor::getProgress() const
{
    return 0;
}

void CaProgressMonitor::setProgress(int)
{
}

int CaProgressMonitor::getTotalSteps() const
{
    return 0;
}

void CaProgressMonitor::setTotalSteps(int)
{
}

std::string CaProgressMonitor::getText()
{
    return "DEFAULT";
}

void CaProgressMonitor::setText(const std::string&)
{
}

bool CaProgressMonitor::getShowCounterFlag() const
{
    return false;
}

void CaProgressMonitor::setShowCounterFlag(bool)
{
}

void CaProgressMonitor::setMinimumDuration(int)
{
}

int CaProgressMonitor::getMinimumDuration()
{
    return 0;
}

void CaProgressMonitor::tick()
{
}

CaProgressMonitor* CaProgressMonitor::getInstance()
{
    std::unique_ptr<CaProgressMonitor>& monitor = installed();
    if (!monitor)
        monitor.reset(new CaProgressMonitor);
    return monitor.get();
}

// Takes ownership. Pointers from an earlier getInstance() dangle once the old monitor is replaced,
// and callbacks attached to it are not carried over.
void CaProgressMonitor::setInstance(CaProgressMonitor* monitor)
{
    // Installing the installed monitor again must not delete it.
    if (monitor && monitor != installed().get())
        installed().reset(monitor);
}

void CaProgressMonitor::tickCallback(CaSubject*, void*, const char*)
{
    // Looked up on each call, so a monitor installed after attaching still gets the tick.
    getInstance()->tick();
}
