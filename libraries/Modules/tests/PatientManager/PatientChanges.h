#pragma once

#include "AppBase/AppBase.h"
#include "Data/Patient.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace krv::test {

// Notes every change of the current patient while the object lives: the
// name of the patient current then ("<none>" for none), and the title of
// the modal dialog open then, if any.
class PatientChanges
{
public:
    PatientChanges() { AppBase::instance()->attach(AppBase::CURRENT_PATIENT_CHANGED, &noted, this); }
    ~PatientChanges() { AppBase::instance()->detach(AppBase::CURRENT_PATIENT_CHANGED, &noted, this); }

    PatientChanges(const PatientChanges&) = delete;
    PatientChanges& operator=(const PatientChanges&) = delete;

    // Every change, in its order, as "<name>" or "<name> under <title>".
    const QStringList& all() const { return m_all; }
    // Those made while a modal dialog was open.
    const QStringList& underDialogs() const { return m_underDialogs; }

private:
    static void noted(CaSubject*, void* self, const char*, void*)
    {
        auto* changes = static_cast<PatientChanges*>(self);
        const DataPointer<Patient> patient = AppBase::getCurrentPatient();
        QString change = patient ? patient->getName() : QStringLiteral("<none>");
        if (const QWidget* modal = QApplication::activeModalWidget()) {
            change += " under " + modal->windowTitle();
            changes->m_underDialogs << change;
        }
        changes->m_all << change;
    }

    QStringList m_all;
    QStringList m_underDialogs;
};

} // namespace krv::test
