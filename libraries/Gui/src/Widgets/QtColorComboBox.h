#pragma once

#include "krvGuiExport.h"

#include <QColor>
#include <QComboBox>
#include <QMap>
#include <QString>

// A combo box of named colours: each entry shows a swatch and the name.
// Names are unique (case-sensitive); two names may share a colour.
class KRV_GUI_EXPORT QtColorComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QtColorComboBox(QWidget* parent = nullptr);
    ~QtColorComboBox() override;

    // Appends an entry; false, with a line on "ERROR", when the name is
    // taken.
    bool addColor(const QString& name, const QColor& color);
    // The colour of the current entry; invalid when there is none.
    QColor getCurrentColor() const;
    // Makes current the first name, in ascending name order, whose colour
    // has the same red, green and blue (alpha is not compared); nothing
    // changes when no colour matches.
    void setCurrentColor(const QColor& color);

signals:
    // The user chose the entry of this colour.
    void activated(QColor color);

private slots:
    void onItemActivated(QString name);

private:
    QMap<QString, QColor> m_colors;
};
