// The widgets that edit the shell's options: application options (show
// mode, touch-screen mode, cell colours) and a module's general options
// (number of layouts).

#include "AppBase/QtAppBaseConfigWidget.h"

#include "AppBase/AppBaseConfig.h"
#include "AppBase/MainWindowConfig.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QtModuleConfigWidget.h"
#include "AppBase/QuadViewConfig.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "QtPrinters.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using krv::test::ModalDriver;

namespace {

// Searches the whole widget tree and lists the boxes in the order they were created, so a caller
// that compares the list also checks the layout order.
QStringList groupTitles(const QWidget& widget)
{
    QStringList titles;
    for (const QGroupBox* box : widget.findChildren<QGroupBox*>())
        titles << box->title();
    return titles;
}

// Samples the centre of a 16 by 16 rendering, away from anything drawn along the edge. A button
// without an icon gives a null image and so an invalid colour, which equals none of the expected
// ones.
QColor iconColor(const QPushButton* button)
{
    return button->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

class ApplicationOptions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These values differ from those of a fresh item, which is Normal with touch mode off, so
        // a widget that shows them must have read the item.
        config->setShowMode(AppBaseConfig::Maximized);
        config->setTouchScreenModeEnabled(true);
        quadView()->setResourceColor(2, QColor(10, 20, 30));
    }

    DataPointer<QuadViewConfig> quadView() { return config->mainWindowConfig()->quadViewConfig(); }

    // Finds a cell's button by position, so the widget has to create its push buttons in cell
    // order and have no others before them. An index past the end gives null, which is why the
    // first test asserts four buttons before it reads an icon.
    QPushButton* colorButton(QWidget& widget, int cell)
    {
        const auto buttons = widget.findChildren<QPushButton*>();
        return buttons.value(cell);
    }

    DataPointer<AppBaseConfig> config{new AppBaseConfig};
};

TEST_F(ApplicationOptions, TheWidgetShowsTheItemAndWritesOnlyOnOk)
{
    QtAppBaseConfigWidget widget(config.get(), QString());
    EXPECT_EQ(groupTitles(widget),
              QStringList({"Show Mode:", "Viewer Manipulation Button Colors:", "Various Options:"}));
    auto* modes = widget.findChild<QComboBox*>();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->itemText(3), "Full Screen");
    EXPECT_EQ(modes->currentText(), "Maximized");
    auto* touch = widget.findChild<QCheckBox*>();
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->text(), "Enable Touch Screen Mode");
    EXPECT_TRUE(touch->isChecked());
    ASSERT_EQ(widget.findChildren<QPushButton*>().size(), 4);
    EXPECT_EQ(iconColor(colorButton(widget, 2)), QColor(10, 20, 30));
    EXPECT_EQ(iconColor(colorButton(widget, 0)), QColor(Qt::yellow));

    // The entries follow the enum's values: index 0 is written as Minimized, just as index 3 is
    // labelled "Full Screen".
    modes->setCurrentIndex(0);
    touch->setChecked(false);
    EXPECT_EQ(config->showMode(), AppBaseConfig::Maximized) << "nothing before ok()";
    EXPECT_TRUE(widget.ok());
    EXPECT_EQ(config->showMode(), AppBaseConfig::Minimized);
    EXPECT_FALSE(config->isTouchScreenModeEnabled());
    // The colour was not edited, so ok() has to leave it as it was.
    EXPECT_EQ(quadView()->resourceColor(2), QColor(10, 20, 30));
    EXPECT_FALSE(widget.canSaveAsDefault());
}

TEST_F(ApplicationOptions, APickedColourReachesTheItemOnOkAndACancelledPickChangesNothing)
{
    QtAppBaseConfigWidget widget(config.get(), QString());
    QColor offered;
    // The answers are queued before the clicks because click() does not return until the modal
    // dialog has closed. The first dialog is cancelled, the second accepted.
    ModalDriver driver;
    driver
        .then([&offered](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << krv::test::describeModal(modal);
            // Kept outside the lambda so the test can check, after the click, that the dialog
            // opened with the cell's present colour.
            offered = dialog->currentColor();
            dialog->reject();
        })
        .then([](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << krv::test::describeModal(modal);
            dialog->setCurrentColor(QColor(200, 100, 50));
            dialog->accept();
        });

    colorButton(widget, 2)->click();
    EXPECT_EQ(offered, QColor(10, 20, 30));
    EXPECT_EQ(iconColor(colorButton(widget, 2)), QColor(10, 20, 30));
    colorButton(widget, 2)->click();
    EXPECT_EQ(iconColor(colorButton(widget, 2)), QColor(200, 100, 50));
    EXPECT_EQ(quadView()->resourceColor(2), QColor(10, 20, 30)) << "nothing before ok()";

    widget.ok();
    EXPECT_EQ(quadView()->resourceColor(2), QColor(200, 100, 50));
    // The neighbouring cell still has its default, so the picked colour went to cell 2 alone.
    EXPECT_EQ(quadView()->resourceColor(1), QColor(Qt::green));
}

TEST(ShellOptionWidgets, AnotherItemGivesAnEmptyWidgetThatChangesNothing)
{
    // Each widget gets the other one's item: it must build no controls, and ok() must still report
    // success.
    DataPointer<Data> other(new ModuleConfig);
    QtAppBaseConfigWidget application(other.get(), QString());
    EXPECT_TRUE(application.findChildren<QWidget*>().isEmpty());
    EXPECT_TRUE(application.ok());

    DataPointer<Data> appOptions(new AppBaseConfig);
    QtModuleConfigWidget module(appOptions.get(), QString());
    EXPECT_TRUE(module.findChildren<QWidget*>().isEmpty());
    EXPECT_TRUE(module.ok());
}

TEST(ShellOptionWidgets, TheModuleWidgetOffersAtMostTenLayouts)
{
    DataPointer<ModuleConfig> config(new ModuleConfig);
    QtModuleConfigWidget widget(config.get(), QString());
    auto* layouts = widget.findChild<QSpinBox*>();
    ASSERT_NE(layouts, nullptr);
    EXPECT_EQ(layouts->value(), 5);
    EXPECT_EQ(layouts->minimum(), 0);
    EXPECT_EQ(layouts->maximum(), 10);
    // The spin box clamps 40 to its maximum, so ok() hands 10 to the item.
    layouts->setValue(40);
    EXPECT_EQ(config->noDimensionSets(), 5) << "nothing before ok()";
    EXPECT_TRUE(widget.ok());
    EXPECT_EQ(config->noDimensionSets(), 10);
}

} // namespace
