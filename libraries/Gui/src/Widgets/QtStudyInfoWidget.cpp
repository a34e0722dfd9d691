/*
 * Shows one study and follows its content changes through a single subscription that setStudy
 * moves from study to study. The name comes from the constructor's caller and not from the study,
 * so it stays the same whichever study is set.
 */
#include "Widgets/QtStudyInfoWidget.h"

#include "Widgets/InfoRow.h"

#include <QGridLayout>
#include <QLabel>

QtStudyInfoWidget::QtStudyInfoWidget(QWidget* parent)
    : QtStudyInfoWidget(DataPointer<Study>(), std::string(), parent)
{
}

QtStudyInfoWidget::QtStudyInfoWidget(DataPointer<Study> study, const std::string& name, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
{
    auto* grid = new QGridLayout(this);
    const krv::InfoRow nameRow = krv::addInfoRow(grid, 0, tr("<b>Name:</b>"));
    m_nameCaption = nameRow.caption;
    m_nameValue = nameRow.value;
    const bool named = !m_name.empty();
    // Decided once, as m_name is not changed afterwards; without a name the whole row stays
    // hidden.
    m_nameCaption->setVisible(named);
    m_nameValue->setVisible(named);
    m_institution = krv::addInfoRow(grid, 1, tr("<b>Institution:</b>")).value;
    m_creationTime = krv::addWholeInfoRow(grid, 2, tr("<b>Creation Time:</b>")).value;
    // Needs all value labels in place, since it fills them through refresh.
    setStudy(study);
}

QtStudyInfoWidget::~QtStudyInfoWidget()
{
    // Ends the subscription before the widget goes, as the study may live on and would call its
    // callback.
    if (m_study)
        m_study->detach(Data::CONTENT_CHANGED, this, &QtStudyInfoWidget::studyChangedCB);
}

void QtStudyInfoWidget::setStudy(DataPointer<Study> study)
{
    // The old study can be reached only until m_study is overwritten, so it is detached first.
    if (m_study)
        m_study->detach(Data::CONTENT_CHANGED, this, &QtStudyInfoWidget::studyChangedCB);
    m_study = study;
    if (m_study)
        m_study->attach(Data::CONTENT_CHANGED, this, &QtStudyInfoWidget::studyChangedCB);
    refresh();
}

void QtStudyInfoWidget::studyChangedCB(CaSubject*, void*, const char*, void*)
{
    refresh();
}

void QtStudyInfoWidget::refresh()
{
    if (!m_study) {
        // Clears the label but keeps m_name, so the name returns with the next study.
        for (QLabel* value : {m_nameValue, m_institution, m_creationTime})
            value->clear();
        return;
    }
    m_nameValue->setText(QString::fromStdString(m_name));
    m_institution->setText(m_study->getInstitution());
    // An invalid date or time gives an empty string, so with neither set only the space remains.
    m_creationTime->setText(m_study->getDate().toString(Qt::TextDate) + QLatin1Char(' ')
                            + m_study->getTime().toString(Qt::TextDate));
}
