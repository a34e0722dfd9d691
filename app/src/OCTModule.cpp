/*
 * Does the work the OCT tabs share: it tracks the current study, scan and segmentation and feeds
 * them to the control panel and the derived tab's views. A choice in the panel and activate() both
 * lead to setOCTScanPrivate() and setOCTScanSegmentationPrivate(), which clear the views, update
 * the current items and fill the views again through the virtual setOCTScan() and
 * setOCTScanSegmentation(). Between tabs the items travel through the holder: deactivate() stores
 * them, and the next activate() filters them by study before taking them over.
 */
#include "OCTModule.h"

#include "OCTDataHolder.h"
#include "SegmentationId.h"

#include "view/OCTScanControlWidget.h"

#include "AppBase/AppBase.h"
#include "Base/UserDialogs.h"

#include <QMessageBox>

#include <iostream>

namespace krv::oct {

namespace {

const QString newSegmentationError = QStringLiteral("Error Creating a New Segmentation");

void trace(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

QString guidOf(const DataPointer<Study>& study)
{
    return study ? study->getGUID() : QString();
}

bool belongsTo(const OCTScanSegPtr& segmentation, const OCTScanPtr& scan)
{
    // GUIDs are compared, not pointers, so two objects for the same scan count as one. A missing
    // scan on either side gives false.
    const OCTScanPtr own = segmentation->getOCTScan();
    return own && scan && own->getGUID() == scan->getGUID();
}

} // namespace

OCTModule::OCTModule(OCTDataHolder* holder, QString name) : QtAppModule(std::move(name), false), m_holder(holder)
{
    try {
        m_controlWidget = new OCTScanControlWidget;
    } catch (const krv::WatchdogException&) {
        throw;
    } catch (const krv::Exception& error) {
        // The box has no parent because the derived tab, which supplies the main widget, is not
        // constructed yet.
        QMessageBox::critical(nullptr, QStringLiteral("Error Creating the OCTScan Control Widget"),
                              QStringLiteral("Creating the OCTScan control widget failed:\n")
                                  + QString::fromUtf8(error.what()),
                              QMessageBox::Ok, QMessageBox::NoButton);
        // Every operation of the tab goes through the panel.
        throw;
    }
    connectPanel();
}

OCTModule::~OCTModule()
{
    // The derived destructor runs first and deletes the main widget with the panel and views, so
    // the items are let go after the widgets that showed them.
    m_currentStudy.reset();
    m_currentSegmentation.reset();
    m_currentOCT.reset();
}

void OCTModule::connectPanel()
{
    // The SIGNAL and SLOT strings are matched at run time: after renaming a slot or its parameter
    // type the code still compiles, but connect() returns false, which KRV_ASSERT checks.
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(newOCTScanLoaded(OCTScanPtr)), this,
                       SLOT(setOCTScanPrivate(OCTScanPtr))));
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(OCTScanDeselected()), this, SLOT(deselectOCT())));
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(segmentationSelected(OCTScanSegPtr)), this,
                       SLOT(setOCTScanSegmentationPrivate(OCTScanSegPtr))));
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(btnNewSegmentationPressed()), this, SLOT(createNewSegmentation())));
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(deleteSegment(OCTScanSegPtr)), this,
                       SLOT(deleteSegment(OCTScanSegPtr))));
}

void OCTModule::showCritical(const QString& title, const QString& text)
{
    QMessageBox::critical(getMainWidget(), title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Empties the derived tab's views and then the panel, but leaves the current study, scan and
// segmentation set; callers rely on that to fill the views again from them.
void OCTModule::clearViews(const QString& title, const QString& text)
{
    clearOCT();
    guarded(title, text, [this] { m_controlWidget->clearOCT(); });
}

void OCTModule::activate()
{
    trace(QStringLiteral("OCTModule: activate"));
    DataPointer<Study> current;
    // If this fails, current stays null: keepOnlyChildrenOf() below then empties the holder and
    // the tab comes up without a scan.
    guarded(QStringLiteral("Error Getting the Current Study"), QStringLiteral("Could not get the current study:\n"),
            [&] { current = AppBase::getCurrentStudy(); });
    const QString clearTitle = QStringLiteral("Error clearing the OCT");
    const QString clearText = QStringLiteral("Clearing the OCT from the OCTScan control widget failed:\n");
    if (!m_currentStudy) {
        trace(QStringLiteral("m_currentStudy is null"));
        clearViews(clearTitle, clearText);
    } else if (!current || current->getGUID() != m_currentStudy->getGUID()) {
        // What this tab showed belongs to the study it saw last. The holder
        // is not this tab's to empty: another OCT tab may have filled it
        // under the current study since.
        trace(QStringLiteral("study changed: ") + guidOf(m_currentStudy) + QStringLiteral(" -vs- ") + guidOf(current)
              + QStringLiteral(" --> removing all active data items"));
        clearViews(clearTitle, clearText);
    }
    m_currentStudy = current;
    // Only items of the current study come into the tab: the holder may
    // still hold those of a study the user has left, and the patient manager
    // may have removed an item since another tab left it.
    m_holder->keepOnlyChildrenOf(current);
    // Scan first: when the holder has a scan but no segmentation, the second call clears the views
    // again and refills them from m_currentOCT, which the first call has set. The second call also
    // drops a segmentation left in this tab from an earlier visit.
    setOCTScanPrivate(m_holder->getOCTScan());
    setOCTScanSegmentationPrivate(m_holder->getOCTScanSegmentation());
}

void OCTModule::deactivate()
{
    trace(QStringLiteral("OCTModule::deactivate"));
    // The current items stay set after leaving. On return, activate() replaces them with what the
    // holder then has, and uses m_currentStudy to notice a change of study.
    m_holder->setData(m_currentOCT, m_currentSegmentation, m_currentStudy);
    clearViews(QStringLiteral("Error clearing the OCT"), QStringLiteral("Clearing the OCT failed:\n"));
}

void OCTModule::setOCTScanPrivate(OCTScanPtr oct)
{
    trace(QStringLiteral("OCTModule::setOCTScanPrivate"));
    // The same scan still goes the whole way. For example, deactivate() clears the views but keeps
    // m_currentOCT, so on coming back the holder can offer the very same scan, and returning here
    // would leave the tab empty.
    if (oct == m_currentOCT)
        trace(QStringLiteral("OCTModule::setOCTScanPrivate: oct has not changed"));
    clearViews(QStringLiteral("Error clearing the OCT"), QStringLiteral("Clearing the OCT failed:\n"));
    m_currentOCT = oct;
    if (!oct) {
        trace(QStringLiteral("OCTModule::setOCTScanPrivate: oct is null"));
        clearViews(QStringLiteral("Error Clearing the OCT"), QStringLiteral("Clearing the OCT failed:\n"));
        return;
    }
    // If scan B is chosen while a segmentation of scan A is current, the GUIDs differ and the
    // segmentation is dropped, or deactivate() would hand over a pair that does not match. In a
    // call from setOCTScanSegmentationPrivate() the new segmentation is already current and oct is
    // its own scan, so it stays.
    if (m_currentSegmentation && !belongsTo(m_currentSegmentation, oct)) {
        trace(QStringLiteral("OCTModule::setOCTScanPrivate: the segmentation belongs to another scan"));
        m_currentSegmentation.reset();
    }
    // A scan that fails to load stays current; the views report their own
    // failures with it.
    guarded(QStringLiteral("Error Loading the OCT"), QStringLiteral("Loading the OCT failed:\n"),
            [&] { oct->ensureLoaded(); });
    setOCTScan(oct);
    guarded(QStringLiteral("Error Setting the OCT"),
            QStringLiteral("Setting the OCT in the controll widget failed:\n"),
            [&] { m_controlWidget->setOCT(oct); });
}

void OCTModule::setOCTScanSegmentationPrivate(OCTScanSegPtr octSeg)
{
    trace(QStringLiteral("OCTModule::setOCTScanSegmentationPrivate"));
    clearViews(QStringLiteral("Error setting the OCT"), QStringLiteral("Clearing the OCT failed:\n"));
    m_currentSegmentation = octSeg;
    if (octSeg) {
        guarded(QStringLiteral("Error setting the OCT"), QStringLiteral("Setting the OCT in the OCT module failed:\n"),
                [&] {
                    // The order matters: setOCTScanPrivate() clears the views before it shows the
                    // scan, so the segmentation can be handed over only afterwards. If a step
                    // throws, the ones after it are skipped, while m_currentSegmentation stays
                    // octSeg.
                    octSeg->ensureInitialized();
                    setOCTScanPrivate(octSeg->getOCTScan());
                    setOCTScanSegmentation(octSeg);
                    m_controlWidget->setOCTScanSegmentation(octSeg);
                    m_controlWidget->refresh();
                });
        return;
    }
    if (m_currentOCT) {
        trace(QStringLiteral("OCTModule::setOCTScanSegmentationPrivate oct seg is null: setting oct"));
        guarded(QStringLiteral("Error setting the OCT"),
                QStringLiteral("Setting the OCT in the controll widget failed:\n"), [&] {
                    // The views were cleared above: the scan goes back into
                    // them too, not only into the panel.
                    setOCTScan(m_currentOCT);
                    m_controlWidget->setOCT(m_currentOCT);
                    m_controlWidget->refresh();
                });
        return;
    }
    trace(QStringLiteral("OCTModule::setOCTScanSegmentationPrivate oct seg and oct are null"));
    clearViews(QStringLiteral("Error clearing the OCT"),
               QStringLiteral("Clearing the OCT from the OCTScan control widget failed:\n"));
}

void OCTModule::deselectOCT()
{
    m_currentOCT.reset();
    clearViews(QStringLiteral("Error clearing the OCT"),
               QStringLiteral("Clearing the OCT from the OCTScan control widget failed:\n"));
}

void OCTModule::createNewSegmentation()
{
    if (!m_currentOCT) {
        showCritical(newSegmentationError,
                     QStringLiteral("Creating a new segmentation failed because the current OCT is null"));
        return;
    }
    OCTScanSegPtr segmentation;
    if (!guarded(newSegmentationError, QStringLiteral("Creating a new segmentation object failed:\n"),
                 [&] { segmentation = new OCTScanSegmentation(m_currentOCT); }))
        return;

    // A separate flag is needed because a missing study leaves the lambda by a plain return, which
    // guarded() does not see as a failure.
    bool added = false;
    guarded(newSegmentationError, QStringLiteral("Adding a new segmentation failed:\n"), [&] {
        const DataPointer<Study> study = AppBase::getCurrentStudy();
        if (!study) {
            showCritical(newSegmentationError, QStringLiteral("Getting the current study failed."));
            return;
        }
        const QString id = newSegmentationId(*study);
        // A second child of a taken name would make the names ambiguous:
        // deleting one by its name could remove the other.
        if (id.isEmpty())
            throw krv::RuntimeException("Every segmentation name of this minute is taken; try again in a minute.");
        // The object's id and the name it is added under have to be the same, because
        // deleteSegment() removes it from the study by getId().
        segmentation->setId(id);
        AppBase::getCurrentStudy()->addProcessData(segmentation.get(), id, true);
        added = true;
    });
    if (!added)
        return;

    guarded(QStringLiteral("Error setting the segmentation"), QStringLiteral("Setting the OCT segmentation failed:\n"),
            [&] { setOCTScanSegmentationPrivate(segmentation); });
    guarded(newSegmentationError, QStringLiteral("Updating the OCTScan control widget failed:\n"),
            [&] { m_controlWidget->updateSegmentationList(m_currentOCT); });
    // The panel was given the segmentation once already, inside setOCTScanSegmentationPrivate(),
    // but its list has been updated since, so it is handed over again.
    guarded(QStringLiteral("Error Setting the Segmentation"),
            QStringLiteral("Setting the segmentation in the control widget failed:\n"),
            [&] { m_controlWidget->setOCTScanSegmentation(segmentation); });
}

bool OCTModule::confirmDeletion(const OCTScanSegmentation& segmentation)
{
    // A segmentation carries the user's corrections by hand, which nothing
    // can make again: a slip of the mouse must not throw them away.
    const QString text = QStringLiteral("Do you want to delete the segmentation \"%1\"? Its layers and every "
                                        "correction made by hand are lost.")
                             .arg(segmentation.getId());
    // Anything but an explicit Yes, such as closing the box, counts as No, which is also the
    // default button.
    return krv::UserDialogs::question(getMainWidget(), QStringLiteral("Delete Segmentation?"), text,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::Warning)
        == QMessageBox::Yes;
}

void OCTModule::deleteSegment(OCTScanSegPtr octSeg)
{
    if (!octSeg || !confirmDeletion(*octSeg))
        return;
    // The steps from here on are guarded one by one, each with its own title and text, so the user
    // can tell which of them failed.
    guarded(QStringLiteral("Error Removing the Segmentation"),
            QStringLiteral("Removing the segmentation from to study failed:\n"), [&] {
                const DataPointer<Study> study = AppBase::getCurrentStudy();
                if (!study)
                    throw krv::RuntimeException("There is no current study.");
                study->removeProcessData(octSeg->getId());
            });
    guarded(QStringLiteral("Error Clearing the OCT"), QStringLiteral("Clearing the OCT failed:\n"),
            [&] { octSeg.reset(); });
    guarded(QStringLiteral("Error setting the OCT segmentation"), QStringLiteral("Setting the OCT segmentation failed:\n"),
            [&] {
                // Leaves the tab without a chosen segmentation, whichever one was deleted; a
                // current scan is shown again on its own.
                setOCTScanSegmentationPrivate(OCTScanSegPtr());
                // Without a scan there is nothing to show, and the views
                // would refuse the null scan with a box of their own.
                if (m_currentOCT)
                    setOCTScan(m_currentOCT);
            });
    guarded(QStringLiteral("Error Updating the Segmentation List"),
            QStringLiteral("Updating the segmentation list in the control widget failed:\n"),
            [&] { m_controlWidget->updateSegmentationList(m_currentOCT); });
}

} // namespace krv::oct
