/*
 * Turns typed settings values into text for a tree cell and typed text back into a value of the
 * same type. The value lies in the cell's user role and its type decides everything: whether an
 * editor opens, which pattern limits typing and how the text is parsed. On commit the text passes
 * the pattern, then the parser; what fails either leaves the cell as it was. A value that passes
 * is put into the model and announced by a signal, on which the owner of the store writes it.
 */
#include "Widgets/SettingsEditorVariantDelegate.h"

#include "Base/Settings.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QRegExpValidator>
#include <QSize>
#include <QTime>

#include <algorithm>

namespace krv {

namespace {

// These check only the shape, so that a date can be typed piece by piece. "2024-13-01" fits and is
// turned down later by isoValue.
const char* const datePattern = "([0-9]{,4})-([0-9]{,2})-([0-9]{,2})";
const char* const timePattern = "([0-9]{,2}):([0-9]{,2}):([0-9]{,2})";
// The number may be missing altogether and then reads as 0: "[1, , 2]" gives 1, 0 and 2.
const char* const vectorNumber = "\\s*(-?\\d*\\.?\\d*)\\s*";

// The types whose text is their value's own string form.
bool isPlainType(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

// The id is handed out at run time, so it cannot be a case label; that is why the vector types are
// compared outside the switches.
int vector3dType()
{
    return qMetaTypeId<::Vector3d>();
}

int vector2dType()
{
    return qMetaTypeId<::Vector2d>();
}

// One captured number for each component, separated by commas, in square or round brackets.
QString vectorPattern(int components)
{
    QStringList numbers;
    for (int i = 0; i < components; ++i)
        numbers << QString::fromLatin1(vectorNumber);
    return QStringLiteral("\\s*[\\[\\(]") + numbers.join(",") + QStringLiteral("[\\]\\)]\\s*");
}

// Invalid when text is no valid ISO 8601 date, time or date and time.
QVariant isoValue(int type, const QString& text)
{
    if (type == QMetaType::QDate) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    if (type == QMetaType::QTime) {
        const QTime time = QTime::fromString(text, Qt::ISODate);
        return time.isValid() ? QVariant(time) : QVariant();
    }
    // Every type but date and time ends here, so callers pass only the three ISO types.
    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    return dateTime.isValid() ? QVariant(dateTime) : QVariant();
}

// Digits only, as the pattern lets through: none count as 0, too many for
// an int as the largest component.
int colourComponent(const QString& digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    // "300" is cut to 255, an empty text gives 0, and "99999999999", which no int holds, gives
    // 255.
    if (!ok)
        return digits.isEmpty() ? 0 : 255;
    return std::min(value, 255);
}

} // namespace

// Each pattern serves twice: as the line edit's validator and, through its captures, as the
// parser. The number of captures must therefore stay what parsedValue asks for, four for a
// rectangle or colour and two for a point or size. Double, string and string list have no pattern
// and accept any text while typing.
SettingsEditorVariantDelegate::SettingsEditorVariantDelegate(QObject* parent) : QItemDelegate(parent)
{
    const QString date = QString::fromLatin1(datePattern);
    const QString time = QString::fromLatin1(timePattern);
    const QRegExp signedInteger(QStringLiteral("-?[0-9]*"));
    const QRegExp unsignedInteger(QStringLiteral("[0-9]*"));
    const QRegExp pair(QStringLiteral("\\((-?[0-9]*),(-?[0-9]*)\\)"));
    // The conversion to bool takes nearly any text as true, "no" included, so only these two words
    // are let in.
    m_patterns.insert(QMetaType::Bool, QRegExp(QStringLiteral("true|false"), Qt::CaseInsensitive));
    // An empty text or a lone "-" fits as well; the conversion in parsedValue fails on them and
    // nothing is written.
    m_patterns.insert(QMetaType::Int, signedInteger);
    m_patterns.insert(QMetaType::LongLong, signedInteger);
    m_patterns.insert(QMetaType::UInt, unsignedInteger);
    m_patterns.insert(QMetaType::ULongLong, unsignedInteger);
    m_patterns.insert(QMetaType::QChar, QRegExp(QStringLiteral(".")));
    m_patterns.insert(QMetaType::QByteArray, QRegExp(QStringLiteral("[\\x00-\\xff]*")));
    m_patterns.insert(QMetaType::QDate, QRegExp(date));
    m_patterns.insert(QMetaType::QTime, QRegExp(time));
    m_patterns.insert(QMetaType::QDateTime, QRegExp(date + "T" + time));
    m_patterns.insert(QMetaType::QRect,
                      QRegExp(QStringLiteral("\\((-?[0-9]*),(-?[0-9]*),(-?[0-9]*),(-?[0-9]*)\\)")));
    m_patterns.insert(QMetaType::QPoint, pair);
    m_patterns.insert(QMetaType::QSize, pair);
    m_patterns.insert(QMetaType::QColor, QRegExp(QStringLiteral("\\(([0-9]*),([0-9]*),([0-9]*),([0-9]*)\\)")));
    m_patterns.insert(vector3dType(), QRegExp(vectorPattern(3)));
    m_patterns.insert(vector2dType(), QRegExp(vectorPattern(2)));
}

SettingsEditorVariantDelegate::~SettingsEditorVariantDelegate() = default;

// A type added here also needs its text in displayText and its way back in parsedValue.
bool SettingsEditorVariantDelegate::isSupportedType(int type)
{
    switch (type) {
    case QMetaType::QStringList:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QRect:
    case QMetaType::QSize:
    case QMetaType::QPoint:
    case QMetaType::QColor:
        return true;
    default:
        return isPlainType(type) || type == vector3dType() || type == vector2dType();
    }
}

// The text must be one that parsedValue reads back, since setEditorData puts it into the editor. A
// rectangle at 10, 20 of 300 by 200 shows as "(10,20,300,200)".
QString SettingsEditorVariantDelegate::displayText(const QVariant& value)
{
    const int type = value.userType();
    if (isPlainType(type))
        return value.toString();
    switch (type) {
    case QMetaType::UnknownType:
        return QStringLiteral("<Invalid>");
    case QMetaType::QStringList:
        // The comma is also where parsedValue splits the text again.
        return value.toStringList().join(",");
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QStringLiteral("(%1,%2,%3,%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("(%1,%2)").arg(size.width()).arg(size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y());
    }
    case QMetaType::QColor: {
        const QColor colour = value.value<QColor>();
        return QStringLiteral("(%1,%2,%3,%4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(colour.alpha());
    }
    default:
        break;
    }
    if (type == vector3dType()) {
        const auto vector = value.value<::Vector3d>();
        return QStringLiteral("[%1, %2, %3]").arg(vector.x()).arg(vector.y()).arg(vector.z());
    }
    if (type == vector2dType()) {
        const auto vector = value.value<::Vector2d>();
        return QStringLiteral("[%1, %2]").arg(vector.x()).arg(vector.y());
    }
    // Types without a text form show their name in angle brackets and cannot be edited.
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

bool SettingsEditorVariantDelegate::isEditableValue(const QModelIndex& index)
{
    // Groups carry an invalid value, whose type is not supported, so they are turned down here
    // too.
    return index.column() == valueColumn && isSupportedType(index.data(Qt::UserRole).userType());
}

void SettingsEditorVariantDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    // Only a value that cannot be edited is drawn as disabled; names and types keep their normal
    // look.
    if (index.column() != valueColumn || isEditableValue(index)) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem disabled(option);
    disabled.state &= ~QStyle::State_Enabled;
    QItemDelegate::paint(painter, disabled, index);
}

QWidget* SettingsEditorVariantDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                     const QModelIndex& index) const
{
    // Returning no editor keeps the cell closed, although its item is flagged editable as a whole.
    if (!isEditableValue(index))
        return nullptr;
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    const QRegExp pattern = m_patterns.value(index.data(Qt::UserRole).userType());
    // A type without an entry yields an empty pattern, and a validator made from it would refuse
    // all text.
    if (!pattern.isEmpty())
        edit->setValidator(new QRegExpValidator(pattern, edit));
    return edit;
}

void SettingsEditorVariantDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(displayText(index.data(Qt::UserRole)));
}

void SettingsEditorVariantDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                 const QModelIndex& index) const
{
    const auto* edit = qobject_cast<const QLineEdit*>(editor);
    // An editor opened and closed untouched writes nothing, while a value typed again as it was
    // counts as an edit.
    if (!edit || !edit->isModified())
        return;
    QString text = edit->text();
    if (const QValidator* validator = edit->validator()) {
        int position = 0;
        // Unfinished text such as "2024-" is allowed while typing but must not reach the store.
        if (validator->validate(text, position) != QValidator::Acceptable)
            return;
    }
    const QVariant value = parsedValue(text, index.data(Qt::UserRole));
    if (!value.isValid())
        return;
    // Both roles are set before the signal, because the receiver reads the new value from the
    // cell.
    model->setData(index, value, Qt::UserRole);
    model->setData(index, displayText(value), Qt::DisplayRole);
    emit valueTyped(index);
}

// The captured parts without the whole match, which comes first: "(3,4)" gives "3" and "4". Text
// that does not fit gives an empty list, which the size checks in parsedValue turn into an invalid
// value.
QStringList SettingsEditorVariantDelegate::captures(int type, const QString& text) const
{
    QRegExp pattern = m_patterns.value(type);
    if (!pattern.exactMatch(text))
        return QStringList();
    QStringList numbers = pattern.capturedTexts();
    numbers.removeFirst();
    return numbers;
}

// The previous value only lends its type, so an edit never changes the type of a setting. An
// invalid result means the text is refused.
QVariant SettingsEditorVariantDelegate::parsedValue(const QString& text, const QVariant& previous) const
{
    const int type = previous.userType();
    const QStringList numbers = captures(type, text);
    switch (type) {
    case QMetaType::QChar:
        return text.isEmpty() ? QVariant() : QVariant(text.at(0));
    case QMetaType::QStringList:
        // An emptied text gives a list of one empty string, not an empty list.
        return text.split(",");
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return isoValue(type, text);
    case QMetaType::QRect:
        // A missing number reads as 0, so "(,5,10,10)" puts the rectangle at x 0.
        return numbers.size() == 4 ? QVariant(QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                                                    numbers[3].toInt()))
                                   : QVariant();
    case QMetaType::QSize:
        return numbers.size() == 2 ? QVariant(QSize(numbers[0].toInt(), numbers[1].toInt())) : QVariant();
    case QMetaType::QPoint:
        return numbers.size() == 2 ? QVariant(QPoint(numbers[0].toInt(), numbers[1].toInt())) : QVariant();
    case QMetaType::QColor:
        return numbers.size() == 4 ? QVariant(QColor(colourComponent(numbers[0]), colourComponent(numbers[1]),
                                                     colourComponent(numbers[2]), colourComponent(numbers[3])))
                                   : QVariant();
    default:
        break;
    }
    if (type == vector3dType())
        return numbers.size() == 3 ? QVariant::fromValue(::Vector3d(numbers[0].toDouble(), numbers[1].toDouble(),
                                                                    numbers[2].toDouble()))
                                   : QVariant();
    if (type == vector2dType())
        return numbers.size() == 2 ? QVariant::fromValue(::Vector2d(numbers[0].toDouble(), numbers[1].toDouble()))
                                   : QVariant();
    // The plain types are left to Qt's conversion, which fails for a text like "1.5x" as a double.
    QVariant converted(text);
    return converted.convert(type) ? converted : QVariant();
}

} // namespace krv
