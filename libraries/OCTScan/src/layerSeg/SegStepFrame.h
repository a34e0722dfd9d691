#pragma once

#include "layerSeg/SegWatcher.h"

#include "Base/Exception.h"
#include "data/OCTScanSegmentation.h"

#include <QString>

#include <exception>
#include <string>

namespace krv::oct {

// The common frame of every segmentation step: abort checks, start, argument
// checks, guarded stages and the end. Every failure reaches the watcher; no
// exception leaves a guarded stage, since an exception that leaves a queued
// slot ends the program and loses the user's unsaved work.
class SegStepFrame
{
public:
    // file and operation name the failures: the location prefix.
    SegStepFrame(SegWatcher& watcher, const char* file, const char* operation);

    // Abort check, stepStarted, the start text, progress 0 and the checks of
    // the segmentation and its scan. False when the step must return.
    bool begin(const OCTScanSegPtr& octSeg, const QString& startText);

    // Between stages: says "Aborting segmentation" and is true when the run
    // has been stopped.
    bool aborted();

    // A failed check of the step: the location prefix and the text.
    bool check(bool failure, const QString& text);

    // Runs one stage; any exception becomes the failure text, a line feed and
    // the exception's text. False when the stage failed.
    template <typename Stage>
    bool guard(const QString& failureText, Stage&& stage)
    {
        try {
            stage();
            return true;
        } catch (const krv::Exception& error) {
            fail(failureText, error.what());
        } catch (const std::bad_alloc&) {
            fail(failureText, "Not enough memory.");
        } catch (const std::exception& error) {
            fail(failureText, error.what());
        } catch (...) {
            fail(failureText, "Unknown error.");
        }
        return false;
    }

    // The finish text, progress 1 and stepFinished.
    void finish(const QString& finishText);

    QString prefix() const;
    SegWatcher& watcher() const;

private:
    void fail(const QString& failureText, const char* what);

    SegWatcher& m_watcher;
    std::string m_prefix;
};

} // namespace krv::oct
