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

QString outcome(const PatientExporter& exporter)
{
    if (exporter.root().isEmpty())
        return QStringLiteral("Nothing was exported:\n") + entries(exporter.errors()).join(QLatin1Char('\n'));
    if (exporter.isComplete())
        return QStringLiteral("Exported the selected patients to %1.").arg(exporter.root());
    // Whatever is missing, the user learns it here before carrying the
    // export away.
    QStringList text = {QStringLiteral("The export to %1 is incomplete:").arg(exporter.root())};
    text << entries(exporter.errors());
    if (!exporter.skipped().isEmpty())
        text << QString() << QStringLiteral("Not copied, because they lie outside the repository:")
             << entries(exporter.skipped());
    return text.join(QLatin1Char('\n'));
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
    PatientExporter exporter(field(QStringLiteral("exportPath")).toString());
    CaProgressMonitor* monitor = CaProgressMonitor::getInstance();
    monitor->start("Exporting patients...", m_selection->size(), false, true, 1);
    for (auto patient = m_selection->cbegin(); patient != m_selection->cend(); ++patient) {
        m_label->setText(tr("Exporting patient %1.").arg(patient.key()->getName()));
        exporter.exportPatient(patient.key(), patient.value());
        monitor->tick();
    }
    monitor->end();
    m_label->setText(outcome(exporter));
}
