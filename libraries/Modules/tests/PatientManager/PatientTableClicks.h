#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace krv::test {

// The user's click on a row of the patient table: a press and a release of
// the left button on its first cell, with the keys held.
inline void clickRow(QAbstractItemView* table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(row >= 0 && row < table->model()->rowCount()) << "no row " << row;
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// The row chosen by a click, and what the patient manager does about it
// once the click is over.
inline void chooseRow(QAbstractItemView* table, int row)
{
    clickRow(table, row);
    QCoreApplication::processEvents();
}

} // namespace krv::test
