#pragma once

#include "Base/CaSubject.h"
#include "krvCoreExport.h"

#include <string>

// How long operations report progress without knowing the user interface.
// One monitor is installed for the whole process; this base does nothing,
// so code without a user interface runs unchanged. The GUI installs a
// subclass that shows the progress and notifies CANCELLED when the user
// cancels.
class KRV_CORE_EXPORT CaProgressMonitor : public CaSubject
{
public:
    static const char* const CANCELLED;

    ~CaProgressMonitor() override;

    virtual void start();
    // Opens the display with the text, a range of totalSteps, a Cancel
    // button when cancelable and a step counter when showCounter is set;
    // each tick() then advances by stepSize.
    virtual void start(const std::string& text, int totalSteps, bool cancelable, bool showCounter,
                       int stepSize);
    virtual void end();
    virtual void reset();
    virtual int getProgress() const;
    virtual void setProgress(int progress);
    virtual int getTotalSteps() const;
    virtual void setTotalSteps(int totalSteps);
    virtual std::string getText();
    virtual void setText(const std::string& text);
    virtual bool getShowCounterFlag() const;
    virtual void setShowCounterFlag(bool showCounter);
    virtual void setMinimumDuration(int milliseconds);
    virtual int getMinimumDuration();
    virtual void tick();

    // The installed monitor; installs a base monitor when none is.
    static CaProgressMonitor* getInstance();

    // Advances the installed monitor; attach it to any subject's event.
    static void tickCallback(CaSubject* subject, void* userData, const char* event);

protected:
    CaProgressMonitor();

    // Deletes the installed monitor and installs this one; null is ignored.
    static void setInstance(CaProgressMonitor* monitor);
};
