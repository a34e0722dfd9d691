/*
 * Wraps a list widget whose current row is the whole result. Call setList before setSelected,
 * because new rows move the choice back to the first.
 */
#include "Widgets/QtListSelectionDialog.h"

#include "Widgets/OkCancelRow.h"

#include <QListWidget>
#include <QVBoxLayout>

QtListSelectionDialog::QtListSelectionDialog(QWidget* parent)
    : QDialog(parent)
    , m_layout(new QVBoxLayout(this))
    , m_list(new QListWidget(this))
{
    m_layout->addWidget(m_list);
    krv::addOkCancelRow(this, m_layout, krv::OkCancelDefault::Ok);
    // Up and Down choose the row at once, Return takes it.
    m_list->setFocus();
}

QtListSelectionDialog::~QtListSelectionDialog() = default;

void QtListSelectionDialog::setList(const QStringList& content)
{
    m_list->clear();
    m_list->addItems(content);
    // An empty list keeps no current row, so selectedIndex() then gives -1.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void QtListSelectionDialog::setSelected(int index)
{
    if (index < m_list->count())
        m_list->setCurrentRow(index);
}

int QtListSelectionDialog::selectedIndex()
{
    return m_list->currentRow();
}

void QtListSelectionDialog::setHeader(QWidget* header)
{
    // Position 0 is above everything, so a second header lands above the first and does not
    // replace it.
    m_layout->insertWidget(0, header);
}
