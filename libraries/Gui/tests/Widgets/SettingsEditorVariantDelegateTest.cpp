// Typed editing of settings values: what the line edit shows, which text it
// takes and which value the text becomes.

#include "Widgets/SettingsEditorVariantDelegate.h"

#include "Base/Settings.h"

#include <QBitArray>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QPainter>
#include <QRect>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using krv::SettingsEditorVariantDelegate;

namespace {

std::string describe(const QVariant& value)
{
    // An invalid QVariant has a null typeName, and a std::string must not be built from a null
    // pointer.
    return std::string(value.typeName() ? value.typeName() : "invalid") + " " +
           SettingsEditorVariantDelegate::displayText(value).toStdString();
}

// One row with a value in the value column, edited as the editor does.
class ValueCell : public ::testing::Test
{
protected:
    ValueCell() : model(1, 3) {}

    QModelIndex cell(int column = SettingsEditorVariantDelegate::valueColumn) const { return model.index(0, column); }

    // Fills both roles the delegate works with: the typed value under UserRole and its text under
    // DisplayRole. The model stores the two apart, so neither follows the other by itself.
    void setValue(const QVariant& value)
    {
        model.setData(cell(), value, Qt::UserRole);
        model.setData(cell(), SettingsEditorVariantDelegate::displayText(value), Qt::DisplayRole);
    }
    QVariant value() const { return model.data(cell(), Qt::UserRole); }

    // Runs the two calls a view makes to start editing. The result is null when the delegate gives
    // no editor, so callers check it first. The pointer owns the editor although it is also a
    // child of parent: a deleted child leaves its parent's list.
    std::unique_ptr<QLineEdit> openEditor(int column = SettingsEditorVariantDelegate::valueColumn)
    {
        QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), cell(column));
        if (editor)
            delegate.setEditorData(editor, cell(column));
        return std::unique_ptr<QLineEdit>(qobject_cast<QLineEdit*>(editor));
    }

    // Puts text into a new editor as the user would and commits it.
    void commit(const QString& text)
    {
        const std::unique_ptr<QLineEdit> edit = openEditor();
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        // setText clears the modified flag, so the flag has to be set afterwards to pass for
        // typing; without it setModelData writes nothing and the old value stays.
        edit->setModified(true);
        delegate.setModelData(edit.get(), &model, cell());
    }

    QWidget parent;
    QStandardItemModel model;
    SettingsEditorVariantDelegate delegate;
};

TEST_F(ValueCell, TheShownTextOfEveryEditableTypeGivesTheValueBack)
{
    // The 64-bit numbers lie outside the 32-bit range, whose unsigned end is 4294967295, so a
    // detour through int would show. The fractions, such as 0.125, are exact in binary.
    const std::vector<QVariant> values = {
        QVariant(true),
        QVariant(-42),
        QVariant(42u),
        QVariant(qlonglong(-9000000000)),
        QVariant(qulonglong(9000000000u)),
        QVariant(0.125),
        QVariant(QChar('x')),
        QVariant(QString("a text")),
        QVariant(QStringList({"a", "b c", "d"})),
        QVariant(QByteArray("bytes")),
        QVariant(QDate(2024, 2, 29)),
        QVariant(QTime(13, 45, 10)),
        QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
        QVariant(QRect(-1, 2, 30, 40)),
        QVariant(QSize(640, 480)),
        QVariant(QPoint(-5, 6)),
        QVariant(QColor(1, 2, 3, 4)),
        QVariant::fromValue(Vector3d(1.5, -2, 0.25)),
        QVariant::fromValue(Vector2d(-0.5, 3)),
    };
    for (const QVariant& original : values) {
        ASSERT_TRUE(SettingsEditorVariantDelegate::isSupportedType(original.userType())) << describe(original);
        setValue(original);
        const std::unique_ptr<QLineEdit> edit = openEditor();
        ASSERT_NE(edit, nullptr) << describe(original);
        const QString shown = edit->text();
        // Swaps the value for a default one of the same type, for example 0 for -42. The cell
        // keeps the type the text is to be read as, while the original can come back only through
        // the text.
        setValue(QVariant(original.userType(), nullptr));
        commit(shown);
        EXPECT_EQ(value().userType(), original.userType()) << describe(original);
        EXPECT_EQ(SettingsEditorVariantDelegate::displayText(value()), shown) << describe(original);
        EXPECT_EQ(model.data(cell(), Qt::DisplayRole).toString(), shown) << describe(original);
    }
}

TEST_F(ValueCell, TextIsTakenOnlyWhenItFitsTheType)
{
    struct Case
    {
        QVariant previous;
        QString text;
        QVariant expected;  // the previous value when the text is refused
    };
    const QVariant date(QDate(2024, 1, 1));
    const QVariant number(7);
    const QVariant real(1.0);
    const QVariant rect(QRect(1, 1, 1, 1));
    // Colour channels are limited rather than refused: 300 becomes 255, and so does 99999999999,
    // which does not fit an int. Elsewhere unfit text leaves the previous value, as with "12a", a
    // negative number for an unsigned value, 30 February or a rectangle of three numbers. Spaces
    // around a vector's numbers and the case of "TRUE" do not matter.
    const std::vector<Case> cases = {
        {QVariant::fromValue(QColor(0, 0, 0)), "(300,10,10,255)", QVariant(QColor(255, 10, 10, 255))},
        {QVariant::fromValue(QColor(0, 0, 0)), "(1,2,3,99999999999)", QVariant(QColor(1, 2, 3, 255))},
        {QVariant::fromValue(Vector3d()), " ( 4.5 , -1 , .25 ) ", QVariant::fromValue(Vector3d(4.5, -1, 0.25))},
        {QVariant(false), "TRUE", QVariant(true)},
        {QVariant(false), "yes", QVariant(false)},
        {number, "-12", QVariant(-12)},
        {number, "12a", number},
        {number, "-", number},
        {QVariant(7u), "-1", QVariant(7u)},
        {real, "2.5e3", QVariant(2500.0)},
        {real, "abc", real},
        {QVariant(QChar('a')), "zz", QVariant(QChar('a'))},
        {date, "2024-02-30", date},
        {date, "2024-12-31", QVariant(QDate(2024, 12, 31))},
        {QVariant(QTime(1, 0)), "25:00:00", QVariant(QTime(1, 0))},
        {rect, "(1,2,3)", rect},
    };
    for (const Case& c : cases) {
        setValue(c.previous);
        commit(c.text);
        EXPECT_EQ(value(), c.expected) << describe(c.previous) << " <- \"" << c.text.toStdString() << "\"";
        // This has to hold after a refusal too, so refused text must not be left in the cell.
        EXPECT_EQ(model.data(cell(), Qt::DisplayRole).toString(), SettingsEditorVariantDelegate::displayText(value()))
            << c.text.toStdString();
    }
}

TEST_F(ValueCell, AnUnchangedEditorWritesNothing)
{
    setValue(QVariant(5));
    const std::unique_ptr<QLineEdit> edit = openEditor();
    ASSERT_NE(edit, nullptr);
    edit->setText("6");
    // The text differs from the stored 5, so a write would be noticed; the cleared flag alone has
    // to prevent it.
    edit->setModified(false);
    delegate.setModelData(edit.get(), &model, cell());
    EXPECT_EQ(value(), QVariant(5));
}

TEST_F(ValueCell, OnlyEditableValuesInTheValueColumnGetAnEditor)
{
    struct Case
    {
        const char* what;
        QVariant value;
        int column;
        bool editor;
    };
    const std::vector<Case> cases = {
        {"a string value", QVariant(QString("x")), SettingsEditorVariantDelegate::valueColumn, true},
        {"a bit array", QVariant(QBitArray(3)), SettingsEditorVariantDelegate::valueColumn, false},
        {"a group (no value)", QVariant(), SettingsEditorVariantDelegate::valueColumn, false},
        {"the name column", QVariant(QString("x")), 0, false},
        {"the type column", QVariant(QString("x")), 1, false},
    };
    for (const Case& c : cases) {
        // Writes the value role alone, so the outcome rests on that value and the column. Columns
        // 0 and 1 get a string that is editable in the value column, which leaves the column as
        // the reason for the null editor.
        model.setData(cell(c.column), c.value, Qt::UserRole);
        EXPECT_EQ(openEditor(c.column) != nullptr, c.editor) << c.what;
    }
}

TEST(SettingsEditorValueTexts, ValuesThatCannotBeEditedAreNamedByType)
{
    EXPECT_EQ(SettingsEditorVariantDelegate::displayText(QVariant()), "<Invalid>");
    EXPECT_EQ(SettingsEditorVariantDelegate::displayText(QVariant(QBitArray(2))), "<QBitArray>");
    // A null rectangle is still a valid QVariant of an editable type, so its x, y, width and
    // height are shown instead of the type name.
    EXPECT_EQ(SettingsEditorVariantDelegate::displayText(QVariant(QRect())), "(0,0,0,0)");
    EXPECT_EQ(SettingsEditorVariantDelegate::displayText(QVariant::fromValue(Vector3d(0.5, 1e6, -3))),
              "[0.5, 1e+06, -3]");
}

// Records whether the value column's text is drawn enabled.
class RecordingDelegate : public SettingsEditorVariantDelegate
{
public:
    // Mutable because drawDisplay is const; it gets one entry per call, in paint order.
    mutable std::vector<bool> enabled;

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override
    {
        enabled.push_back(option.state.testFlag(QStyle::State_Enabled));
        SettingsEditorVariantDelegate::drawDisplay(painter, option, rect, text);
    }
};

TEST(SettingsEditorValuePainting, ValuesThatCannotBeEditedArePaintedDisabled)
{
    QStandardItemModel model(1, 3);
    RecordingDelegate delegate;
    QImage canvas(200, 20, QImage::Format_ARGB32);
    // Declared after the canvas so that it is destroyed first; a painter must not outlive its
    // device.
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    // Starts enabled, so a false entry can come only from the delegate.
    option.state = QStyle::State_Enabled;
    const QModelIndex value = model.index(0, SettingsEditorVariantDelegate::valueColumn);

    for (const QVariant& shown : {QVariant(QBitArray(3)), QVariant(12)}) {
        model.setData(value, shown, Qt::UserRole);
        model.setData(value, SettingsEditorVariantDelegate::displayText(shown), Qt::DisplayRole);
        delegate.paint(&painter, option, value);
    }
    // The name cell holds nothing under UserRole, which in the value column would mean no editor,
    // yet its text has to be drawn enabled.
    model.setData(model.index(0, 0), "name");
    delegate.paint(&painter, option, model.index(0, 0));
    EXPECT_EQ(delegate.enabled, std::vector<bool>({false, true, true}));
}

} // namespace
