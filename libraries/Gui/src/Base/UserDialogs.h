#pragma once

#include "krvGuiExport.h"

#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace krv {

// The one way the GUI asks the user for files, folders and yes/no answers:
// the toolkit's dialogs by default. An installed answerer replaces them, so
// that tests answer directly and never block in a dialog.
class KRV_GUI_EXPORT UserDialogs
{
public:
    enum class FileRequestKind { OpenFile, OpenFiles, SaveFile, ExistingDirectory };

    struct FileRequest
    {
        FileRequestKind kind;
        QWidget* parent;
        QString caption;
        QString directory;
        QString filter;
    };

    struct Question
    {
        QWidget* parent;
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        // Shown under the text when not empty.
        QString informativeText = QString();
        // Shown in place of the standard icon when not null.
        QPixmap iconPixmap = QPixmap();
    };

    class KRV_GUI_EXPORT Answerer
    {
    public:
        virtual ~Answerer();
        // The chosen paths; empty when the user cancels.
        virtual QStringList chooseFiles(const FileRequest& request) = 0;
        virtual QMessageBox::StandardButton answer(const Question& question) = 0;
    };

    // Empty when cancelled.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& filter);
    static QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                        const QString& filter);
    // A file that exists already is replaced only when the user says so to
    // the question that follows (the one overwrite question, asked here for
    // every save); a refusal gives an empty path as a cancel does.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& filter);
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory);
    // Runs a file dialog that the caller has built (with widgets of its own
    // beside the file list): the chosen paths when it is accepted, else
    // empty. An installed answerer is asked instead, with the dialog's
    // caption, folder and filters; the dialog is then never shown.
    static QStringList runFileDialog(QFileDialog& dialog);

    // The button that closed a modal box with the icon; the escape button
    // when the box is closed otherwise.
    static QMessageBox::StandardButton question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::Yes,
        QMessageBox::Icon icon = QMessageBox::Question);

    // The same for a question with every part given.
    static QMessageBox::StandardButton ask(const Question& question);

    // Installs answerer (not owned) in place of the toolkit's dialogs; null
    // gives them back. Returns the one installed before.
    static Answerer* setAnswerer(Answerer* answerer);

    UserDialogs() = delete;

private:
    static QStringList chooseFiles(const FileRequest& request);
    static QString firstOf(const QStringList& paths);
    static FileRequestKind requestKindOf(const QFileDialog& dialog);

    static Answerer* m_answerer;
};

} // namespace krv
