#pragma once

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "AppBase/QtAppModule.h"
#include "Base/Exception.h"
#include "Data/DataPointer.h"
#include "Data/Study.h"

#include <QString>

namespace krv::oct {

class OCTDataHolder;
class OCTScanControlWidget;

// The common base of the interactive OCT tabs (automatic segmentation,
// manual segmentation, measurement). It owns the tab's control panel and
// answers its signals: a scan chosen or deselected, a segmentation chosen, a
// new segmentation asked for, one to delete (only once the user has said Yes
// to the question, whose default is No). It keeps the tab's current scan
// and segmentation, hands them over to the next OCT tab through the shared
// holder when the user leaves, and takes them back from the holder when the
// tab becomes active again under the same study. Showing them is the
// subclass's work, through the three pure virtual slots.
//
// A segmentation is current only together with its own scan: choosing
// another scan lets go of it, so that layers are never drawn, segmented or
// exported over another scan.
class OCTModule : public QtAppModule
{
    Q_OBJECT

public:
    // The holder is shared with the other OCT tabs and not owned. Throws
    // krv::WatchdogException when a connection to the panel fails.
    OCTModule(OCTDataHolder* holder, QString name);
    ~OCTModule() override;

public slots:
    void activate() override;
    void deactivate() override;

    // Shows the scan in the tab's views.
    virtual void setOCTScan(OCTScanPtr oct) = 0;
    // Shows the segmentation in the tab's views.
    virtual void setOCTScanSegmentation(OCTScanSegPtr octSeg) = 0;
    // Takes scan and segmentation out of the tab's views.
    virtual void clearOCT() = 0;

protected slots:
    void setOCTScanPrivate(OCTScanPtr oct);
    void setOCTScanSegmentationPrivate(OCTScanSegPtr octSeg);
    void deselectOCT();

private slots:
    void createNewSegmentation();
    void deleteSegment(OCTScanSegPtr octSeg);

protected:
    const OCTScanPtr& currentOCT() const { return m_currentOCT; }
    const OCTScanSegPtr& currentSegmentation() const { return m_currentSegmentation; }

    // Runs one step of an operation. A krv::Exception ends in a critical
    // box over the tab, its text followed by the exception's; the caller
    // goes on either way. A failed connection check is not caught. True
    // when the step went through.
    template <typename Step>
    bool guarded(const QString& title, const QString& text, Step&& step)
    {
        try {
            step();
            return true;
        } catch (const krv::WatchdogException&) {
            throw;
        } catch (const krv::Exception& error) {
            showCritical(title, text + QString::fromUtf8(error.what()));
            return false;
        }
    }
    // A critical box over the tab with one "Ok" button.
    void showCritical(const QString& title, const QString& text);

    // The tab's control panel; the subclass places it into its widgets,
    // which own it from then on.
    OCTScanControlWidget* m_controlWidget = nullptr;

private:
    // The subclass's views, then the panel, whose failure ends in a box of
    // that title and text.
    void clearViews(const QString& title, const QString& text);
    void connectPanel();
    // Asks the user, default No; true for Yes.
    bool confirmDeletion(const OCTScanSegmentation& segmentation);

    OCTScanPtr m_currentOCT;
    OCTScanSegPtr m_currentSegmentation;
    OCTDataHolder* m_holder;
    // The current study as it was at the last activation.
    DataPointer<Study> m_currentStudy;
};

} // namespace krv::oct
