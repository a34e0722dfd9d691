/*
 * Sets up three pages in the order the user meets them. The first and the last are given the
 * address of the same m_selection, which carries the chosen patients from one to the other.
 */
#include "Widgets/QtExportDataDialog.h"

#include "Data/Patient.h"
#include "Widgets/QtChooseExportPathWizardPage.h"
#include "Widgets/QtChoosePatientsPage.h"
#include "Widgets/QtPerformExportPage.h"

#include <QGuiApplication>
#include <QScreen>

QtExportDataDialog::QtExportDataDialog(DataPointer<Data> item, const std::string&, QWidget* parent)
    : QWizard(parent)
{
    setWindowTitle(tr("Export Wizard"));
    addPage(new QtChoosePatientsPage(&m_selection, DataPointer<Patient>(item)));
    addPage(new QtChooseExportPathWizardPage);
    addPage(new QtPerformExportPage(&m_selection));
    // Room for the paths that the last page lists, on any screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room(760, 540);
    // Each dimension is limited separately: 1024 by 500 available gives 760 by 500.
    resize(screen ? room.boundedTo(screen->availableGeometry().size()) : room);
}

QtExportDataDialog::~QtExportDataDialog() = default;
