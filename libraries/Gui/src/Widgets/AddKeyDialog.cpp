/*
 * Runs a small modal form that yields a settings key and an empty value of the chosen type. The
 * names already in use are collected once, when the dialog is built, and every edit of the text is
 * checked against that set, so keys added to the store later are not noticed. Nothing is written
 * here: the caller reads key() and value() after the dialog was accepted.
 */
#include "Widgets/AddKeyDialog.h"

#include "Base/Settings.h"

#include <QBitArray>
#include <QByteArray>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QGridLayout>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTime>

namespace krv {

AddKeyDialog::AddKeyDialog(QWidget* parent, QSettings* settings, QAbstractItemDelegate*, const QString& key)
    : QDialog(parent),
      m_key(new QLineEdit(key, this)),
      m_type(new QComboBox(this)),
      m_add(new QPushButton(tr("Add"), this)),
      m_taken(takenNames(settings))
{
    setModal(true);
    setWindowTitle(tr("Add Configuration Key"));
    m_key->setMinimumWidth(400);
    m_key->setFrame(true);
    addPrototypes();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    m_add->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_key, 0, 0);
    layout->addWidget(m_type, 0, 1);
    layout->addWidget(cancel, 1, 0, Qt::AlignLeft);
    layout->addWidget(m_add, 1, 1, Qt::AlignRight);
    layout->setColumnStretch(1, 10);

    connect(m_add, SIGNAL(clicked()), this, SLOT(accept()));
    connect(cancel, SIGNAL(clicked()), this, SLOT(reject()));
    connect(m_key, SIGNAL(textEdited(QString)), this, SLOT(validateInputSL(QString)));
    // textEdited reports only what the user types, so the initial text has to be checked here;
    // otherwise "Add" would start enabled even for a name that is taken.
    validateInputSL(m_key->text());
}

AddKeyDialog::~AddKeyDialog() = default;

QString AddKeyDialog::key() const
{
    return normalized(m_key->text());
}

QVariant AddKeyDialog::value() const
{
    return m_type->currentData();
}

void AddKeyDialog::validateInputSL(QString text)
{
    // An empty name names nothing the store could file.
    const QString name = normalized(text);
    // The trailing slash is looked for in the raw text because normalizing removes it: "a/b/"
    // would pass as the key "a/b".
    m_add->setEnabled(!name.isEmpty() && !text.endsWith('/') && !m_taken.contains(name));
}

void AddKeyDialog::addPrototypes()
{
    const QList<QVariant> prototypes = {
        QVariant(QString()),
        QVariant::fromValue(::Vector3d()),
        QVariant::fromValue(::Vector2d()),
        QVariant(0),
        QVariant(false),
        QVariant(QByteArray()),
        QVariant(QBitArray()),
        QVariant(QBitArray()),
        QVariant(QColor()),
        QVariant(QDate()),
        QVariant(QDateTime()),
        QVariant(0.0),
        QVariant(qlonglong(0)),
        QVariant(QPoint(0, 0)),
        QVariant(QRect()),
        QVariant(QSize()),
        QVariant(QTime()),
        QVariant(0u),
        QVariant(qulonglong(0)),
    };
    // Each entry shows the type's name and carries the prototype as its item data, which value()
    // hands out.
    for (const QVariant& prototype : prototypes)
        m_type->addItem(QString::fromLatin1(prototype.typeName()), prototype);
}

QSet<QString> AddKeyDialog::takenNames(QSettings* settings)
{
    QSet<QString> taken;
    if (!settings)
        return taken;
    for (const QString& key : settings->allKeys()) {
        taken.insert(key);
        // Walks the slashes from right to left: "a/b/c" adds "a/b", then "a". Stopping at cut 0
        // keeps a leading slash from adding an empty group name.
        for (int cut = key.lastIndexOf('/'); cut > 0; cut = key.lastIndexOf('/', cut - 1))
            taken.insert(key.left(cut));
    }
    return taken;
}

QString AddKeyDialog::normalized(const QString& key)
{
    // For example, "/a//b/" becomes "a/b", and a text of slashes alone becomes empty.
    return key.split('/', Qt::SkipEmptyParts).join('/');
}

} // namespace krv
