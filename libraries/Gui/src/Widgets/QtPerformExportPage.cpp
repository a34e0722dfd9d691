#include "Widgets/QtPerformExportPage.h"

#include "Base/CaProgressMonitor.h"
#include "Data/Patient.h"
#include "DataUtils/PatientExporter.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// Each entry a paragraph of its own: most are long paths that wrap.
QStringList entries(const QStringList& texts)
{
    QStringList marked;
    for (const QString& text : texts)
        marked << QStringLiteral("\u2022 ") + text;
    return marked;
}

// names: the patients chosen.
QString outcome(const PatientExporter& exporter, const QStringList& names)
{
    if (exporter.root().isEmpty())
        return QStringLiteral("Nothing was exported:\n") + entries(exporter.errors()).join(QLatin1Char('\n'));
    if (exporter.isComplete()) {
        return names.size() == 1 ? QStringLiteral("Exported the patient %1 to %2.").arg(names.first(), exporter.root())
                                 : QStringLiteral("Exported the selected patients to %1.").arg(exporter.root());
    }
    // Whatever is missing, the user learns it here before carrying the
    // export away.
    // As the heading says: no patient in the export is a failed export.
    QStringList text = {(exporter.patientsInExport() == 0 ? QStringLiteral("The export to %1 failed:")
                                                          : QStringLiteral("The export to %1 is incomplete:"))
                            .arg(exporter.root())};
    text << entries(exporter.errors());
    if (!exporter.skipped().isEmpty())
        text << QString() << QStringLiteral("Not copied, because they lie outside the repository:")
             << entries(exporter.skipped());
    return text.join(QLatin1Char('\n'));
}

// How an export came out, for the page's heading.
enum class Outcome { Done, Incomplete, Failed };

// The patients as the heading names them: a few names, each cut to a length
// that keeps the heading within the wizard's width on a small screen.
QString patientsPhrase(const QStringList& names)
{
    constexpr int longestName = 40;
    constexpr int namesShown = 3;
    QStringList shown;
    for (const QString& name : names.mid(0, names.size() > namesShown ? namesShown - 1 : namesShown))
        shown << (name.size() > longestName ? name.left(longestName - 1) + QChar(0x2026) : name);
    if (names.size() > namesShown)
        shown << QtPerformExportPage::tr("%n more", nullptr, names.size() - shown.size());
    if (shown.size() == 1)
        return QtPerformExportPage::tr("the patient %1").arg(shown.first());
    const QString last = shown.takeLast();
    return QtPerformExportPage::tr("the patients %1 and %2").arg(shown.join(QStringLiteral(", ")), last);
}

QString heading(Outcome outcome, const QStringList& names)
{
    const QString patients = patientsPhrase(names);
    switch (outcome) {
    case Outcome::Done:
        return QtPerformExportPage::tr("Exported %1").arg(patients);
    case Outcome::Incomplete:
        return QtPerformExportPage::tr("Export of %1 incomplete").arg(patients);
    case Outcome::Failed:
        break;
    }
    return QtPerformExportPage::tr("Export of %1 failed").arg(patients);
}

} // namespace

QtPerformExportPage::QtPerformExportPage(PatientExportSelection* selection)
    : m_selection(selection)
{
    setTitle(tr("Exporting..."));
    m_label = new QLabel(tr("Exporting selected data..."), this);
    m_label->setObjectName(QStringLiteral("statusLabel"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long list of failures scrolls instead of stretching the wizard.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_label);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
}

QtPerformExportPage::~QtPerformExportPage() = default;

void QtPerformExportPage::initializePage()
{
    // Entered again after Back, it exports again.
    setTitle(tr("Exporting..."));
    PatientExporter exporter(field(QStringLiteral("exportPath")).toString());
    CaProgressMonitor* monitor = CaProgressMonitor::getInstance();
    monitor->start("Exporting patients...", m_selection->size(), false, true, 1);
    QStringList names;
    for (auto patient = m_selection->cbegin(); patient != m_selection->cend(); ++patient) {
        names << patient.key()->getName();
        m_label->setText(tr("Exporting patient %1.").arg(patient.key()->getName()));
        exporter.exportPatient(patient.key(), patient.value());
        monitor->tick();
    }
    monitor->end();
    m_label->setText(outcome(exporter, names));
    Outcome result = Outcome::Incomplete;
    if (exporter.isComplete())
        result = Outcome::Done;
    else if (exporter.patientsInExport() == 0)
        result = Outcome::Failed;
    // The selection is in no order a user knows.
    names.sort(Qt::CaseInsensitive);
    setTitle(heading(result, names));
}
