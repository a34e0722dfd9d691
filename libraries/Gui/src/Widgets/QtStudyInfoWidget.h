#pragma once

#include "Data/DataPointer.h"
#include "Data/Study.h"
#include "krvGuiExport.h"

#include <QWidget>

#include <string>

class QLabel;

// A read-only panel of a study's name, institution and creation time. The
// name is the text given at construction; without one its row is hidden.
// It follows the study's content changes for as long as it shows it.
class KRV_GUI_EXPORT QtStudyInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QtStudyInfoWidget(QWidget* parent = nullptr);
    QtStudyInfoWidget(DataPointer<Study> study, const std::string& name, QWidget* parent = nullptr);
    ~QtStudyInfoWidget() override;

public slots:
    // Null shows empty values.
    void setStudy(DataPointer<Study> study);

private:
    void studyChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void refresh();

    DataPointer<Study> m_study;
    const std::string m_name;
    QLabel* m_nameCaption;
    QLabel* m_nameValue;
    QLabel* m_institution;
    QLabel* m_creationTime;
};
