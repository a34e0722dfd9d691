// The configuration widget of the patient manager: it shows the interval
// and the four row colours of its item, lets the user choose colours, and
// writes all of it to the item on OK only.

#include "QtPMConfigWidget.h"
#include "QtPMConfigWidgetDataFactoryRegistration.h"

#include "DataUtils/DataFactory.h"
#include "DataUtils/DataModelConfig.h"
#include "ModalDriver.h"
#include "PMConfig.h"
#include "PatientModelConfig.h"
#include "QtPrinters.h"
#include "QtPatientModel.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using krv::test::ModalDriver;

namespace {

// The order is the one in which colorsOf() lists the item's colours: child, data, process data,
// study. The tests pair the i-th button with the i-th colour, so a change of order here has to be
// made there too.
const char* const buttonNames[] = {"childColorButton", "dataColorButton", "processDataColorButton",
                                   "studyColorButton"};

QSpinBox* spinBox(const QWidget& widget)
{
    // Null when the widget built no such box. The test with an item of another class counts on
    // that; the others use the result at once and would crash on it.
    return widget.findChild<QSpinBox*>("intervalSpinBox");
}

QPushButton* button(const QWidget& widget, const char* name)
{
    return widget.findChild<QPushButton*>(name);
}

// The colour a button shows: the middle of its icon.
QColor shownColor(const QPushButton* button)
{
    // The icon may yield a pixmap of another size than asked for, so the middle is taken from the
    // size of the image itself.
    const QImage image = button->icon().pixmap(128, 128).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The colours of child, data, process-data and study rows.
std::vector<QColor> colorsOf(const DataModelConfig& config)
{
    // Same order as buttonNames, so that this list can be compared with the colours read from the
    // buttons.
    return {config.childBackgroundColor(), config.dataBackgroundColor(), config.processDataBackgroundColor(),
            config.studyBackgroundColor()};
}

// Chooses the colour in the colour chooser on top and accepts it.
ModalDriver::Action choosing(const QColor& color)
{
    // The colour is captured by value, because the action runs only when a dialog is open, after
    // this function has returned. A failed assertion leaves the action alone, not the test that
    // queued it.
    return [color](QWidget* modal) {
        auto* chooser = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(chooser, nullptr) << "a colour chooser opened";
        chooser->setCurrentColor(color);
        chooser->accept();
    };
}

// Each test gets an item of its own, filled with an interval within the allowed range and four
// different colours, so that two colours swapped between buttons or rows would show.
class PMConfigWidget : public ::testing::Test
{
protected:
    PMConfigWidget()
    {
        config->patientModelConfig()->setPatientUpdateInterval(2500);
        config->dataModelConfig()->setChildBackgroundColor(QColor(10, 20, 30));
        config->dataModelConfig()->setDataBackgroundColor(QColor(40, 50, 60));
        config->dataModelConfig()->setProcessDataBackgroundColor(QColor(70, 80, 90));
        config->dataModelConfig()->setStudyBackgroundColor(QColor(100, 110, 120));
    }

    std::vector<QColor> storedColors() const { return colorsOf(*config->dataModelConfig()); }

    // The widgets get a bare pointer to this item. They are locals of the test bodies and so are
    // gone before the fixture lets go of it.
    DataPointer<PMConfig> config{new PMConfig};
    ModalDriver driver;
};

} // namespace

TEST_F(PMConfigWidget, ShowsTheIntervalAndTheFourColoursOfTheItem)
{
    const QtPMConfigWidget widget(config.get(), "Patient Manager Configuration");
    ASSERT_NE(spinBox(widget), nullptr);
    EXPECT_EQ(spinBox(widget)->value(), 2500);
    EXPECT_EQ(spinBox(widget)->minimum(), PatientModelConfig::minimumPatientUpdateInterval);
    EXPECT_EQ(spinBox(widget)->maximum(), 10000);
    std::vector<QColor> shown;
    for (const char* name : buttonNames) {
        ASSERT_NE(button(widget, name), nullptr) << name;
        // The colour is told by the icon alone, which shownColor() reads.
        EXPECT_EQ(button(widget, name)->text(), "") << name;
        shown.push_back(shownColor(button(widget, name)));
    }
    EXPECT_EQ(shown, storedColors());

    QStringList titles;
    for (const QGroupBox* box : widget.findChildren<QGroupBox*>())
        titles << box->title();
    // Compared in the order in which the children are found, so a group added or moved in the
    // layout changes this list as well.
    EXPECT_EQ(titles, QStringList({"Update Interval:", "Backgroung Colors:"}));
    QStringList labels;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_EQ(labels, QStringList({"Interval:", "ms", "Child:", "Data:", "Process Data:", "Study:"}));
}

TEST_F(PMConfigWidget, EditsReachTheItemOnlyThroughOk)
{
    QtPMConfigWidget widget(config.get(), "Patient Manager Configuration");
    spinBox(widget)->setValue(700);
    const std::vector<QColor> chosen = {Qt::red, Qt::green, Qt::blue, Qt::cyan};
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // Queued before the click, since the chooser opens and closes within it: the button's new
        // colour is read as soon as click() returns.
        driver.then(choosing(chosen[i]));
        button(widget, buttonNames[i])->click();
        EXPECT_EQ(shownColor(button(widget, buttonNames[i])), chosen[i]) << buttonNames[i];
    }
    // The buttons show the new colours by now, while the item must still hold what the fixture
    // gave it.
    EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), 2500) << "nothing written before OK";
    EXPECT_NE(storedColors(), chosen);

    EXPECT_TRUE(widget.ok());
    EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), 700);
    EXPECT_EQ(storedColors(), chosen);
}

TEST_F(PMConfigWidget, ACancelledColourChoiceKeepsTheColour)
{
    QtPMConfigWidget widget(config.get(), "Patient Manager Configuration");
    driver.then([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    button(widget, "studyColorButton")->click();
    EXPECT_EQ(shownColor(button(widget, "studyColorButton")), QColor(100, 110, 120));
    // OK after the cancelled choice writes the colour the button still shows, so the item keeps
    // 100, 110, 120.
    EXPECT_TRUE(widget.ok());
    EXPECT_EQ(config->dataModelConfig()->studyBackgroundColor(), QColor(100, 110, 120));
}

TEST_F(PMConfigWidget, AStoredIntervalOutsideTheRangeIsShownAndWrittenBackClamped)
{
    // Below the lower bound the table would look for changes all the time.
    const int bound = PatientModelConfig::minimumPatientUpdateInterval;
    // Pairs of the stored interval and the one expected: 20000 comes down to 10000, 499 goes up to
    // the bound, and both limits stay as they are. Zero counts as too small an interval, not as a
    // stop, which only negative values are.
    const std::vector<std::pair<int, int>> cases = {{20000, 10000}, {10000, 10000}, {0, bound},
                                                    {499, bound},   {bound, bound}};
    for (const auto& c : cases) {
        config->patientModelConfig()->setPatientUpdateInterval(c.first);
        // Built anew for each pair, after the interval is set, so that it starts from that value.
        QtPMConfigWidget widget(config.get(), "Patient Manager Configuration");
        EXPECT_EQ(spinBox(widget)->value(), c.second) << c.first;
        widget.ok();
        EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), c.second) << c.first;
    }
}

TEST_F(PMConfigWidget, AStoredStopIsShownAsStoppedAndOkKeepsItUnlessAnIntervalIsChosen)
{
    const int bound = PatientModelConfig::minimumPatientUpdateInterval;
    // Two negative values, to show that OK keeps the very number stored: -250 comes back as -250
    // and is not turned into -1.
    for (const int stored : {-1, -250}) {
        config->patientModelConfig()->setPatientUpdateInterval(stored);
        QtPMConfigWidget widget(config.get(), "Patient Manager Configuration");
        // Without this, isVisible() would be false for the unit label whatever the widget did, as
        // a child of a window not shown is not visible.
        widget.show();
        QSpinBox* interval = spinBox(widget);
        QLabel* unit = nullptr;
        // The unit label is found by its text, as it is the one label that says "ms".
        for (QLabel* label : widget.findChildren<QLabel*>())
            unit = label->text() == "ms" ? label : unit;
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(interval->text(), "Stopped") << stored;
        EXPECT_FALSE(unit->isVisible()) << "\"Stopped ms\"";
        EXPECT_TRUE(widget.ok());
        EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), stored);

        // One step up is the smallest interval, one step down the stop again.
        interval->stepUp();
        EXPECT_EQ(interval->value(), bound);
        EXPECT_TRUE(unit->isVisible());
        EXPECT_TRUE(widget.ok());
        EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), bound);
        interval->stepDown();
        EXPECT_EQ(interval->text(), "Stopped");
        EXPECT_TRUE(widget.ok());
        // The item held the bound after the OK before, so the widget itself must remember the
        // negative value it started with to write it again.
        EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), stored);
    }
    // A running interval offers no stop.
    config->patientModelConfig()->setPatientUpdateInterval(2500);
    const QtPMConfigWidget widget(config.get(), "Patient Manager Configuration");
    // With 2500 stored, the range begins at the smallest interval, so stepping down cannot reach
    // "Stopped".
    EXPECT_EQ(spinBox(widget)->minimum(), bound);
}

TEST_F(PMConfigWidget, OkOnTheDialogLeavesAStoppedTableStopped)
{
    // The link lets the dialog find the widget by the item's class. It is made in each test that
    // opens the dialog, so that each can run alone.
    linkDataToWidget("PMConfig", "QtPMConfigWidget", "Patient Manager Configuration", 12);
    config->patientModelConfig()->setPatientUpdateInterval(-1);
    QtPatientModel model;
    // The model works on the same configuration object that the dialog writes to, so whatever OK
    // stores could start its timer.
    model.setConfiguration(config->patientModelConfig());
    model.setActive(true);
    driver.then(ModalDriver::clicking("OK"));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(config.get()), CaError::nullError);
    EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), -1);
    const QTimer* timer = model.findChild<QTimer*>("refreshTimer");
    // The timer has to exist even while stopped; otherwise the check below would have nothing to
    // look at.
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(PMConfigWidget, AnItemOfAnotherClassGivesAnEmptyWidgetThatChangesNothing)
{
    // The class of the item's colour part, not PMConfig itself: a related class must not be taken
    // for the right one.
    const DataPointer<DataModelConfig> other(new DataModelConfig);
    QtPMConfigWidget widget(other.get(), "Patient Manager Configuration");
    EXPECT_EQ(spinBox(widget), nullptr);
    EXPECT_TRUE(widget.findChildren<QPushButton*>().isEmpty());
    EXPECT_TRUE(widget.ok());
    // A fresh item supplies the default colours to compare with, so the test need not know them.
    const DataPointer<DataModelConfig> untouched(new DataModelConfig);
    EXPECT_EQ(colorsOf(*other), colorsOf(*untouched));
}

TEST_F(PMConfigWidget, TheRegistryShowsItForLinkedItemsAndCancelWritesNothing)
{
    linkDataToWidget("PMConfig", "QtPMConfigWidget", "Patient Manager Configuration", 12);
    // The same 3300 is entered in both rounds; Cancel must leave 2500 in the item and OK must
    // store 3300.
    const std::vector<std::pair<const char*, int>> closings = {{"Cancel", 2500}, {"OK", 3300}};
    for (const auto& closing : closings) {
        config->patientModelConfig()->setPatientUpdateInterval(2500);
        // Two actions for one dialog: the first changes the interval and leaves the dialog open,
        // the second closes it with the button named.
        driver.then([](QWidget* dialog) {
                  QSpinBox* interval = dialog->findChild<QSpinBox*>("intervalSpinBox");
                  ASSERT_NE(interval, nullptr);
                  interval->setValue(3300);
              })
            .then(ModalDriver::clicking(closing.first));
        DataFactory::displayConfigurationDialog(config.get());
        EXPECT_EQ(config->patientModelConfig()->patientUpdateInterval(), closing.second) << closing.first;
    }
    EXPECT_EQ(createQtPMConfigWidgetFactory(), 1);
}

TEST_F(PMConfigWidget, OkGivesAnActivePatientTableItsNewInterval)
{
    QtPatientModel model;
    model.setConfiguration(config->patientModelConfig());
    // The table is already running at 2500 when the widget opens. The configuration is not set on
    // it again, so the new interval must reach its timer through the shared object when OK writes
    // it.
    model.setActive(true);
    QtPMConfigWidget widget(config.get(), "Patient Manager Configuration");
    spinBox(widget)->setValue(4000);
    widget.ok();
    const QTimer* timer = model.findChild<QTimer*>("refreshTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 4000);
    EXPECT_TRUE(timer->isActive());
}
