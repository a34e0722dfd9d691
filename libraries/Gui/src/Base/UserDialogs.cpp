/*
 * Asks the user for paths and button answers, through the installed answerer or, while m_answerer
 * is null, through Qt's dialogs. The path getters pack their arguments into a FileRequest for
 * chooseFiles(); those that want one path take the first of the returned list, so a cancel comes
 * out as an empty string. Button questions all end in ask(), including the overwrite question that
 * follows a save.
 */
#include "Base/UserDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace krv {

// Whoever installs an answerer must take it out again before destroying it, since requests go
// straight to this pointer.
UserDialogs::Answerer* UserDialogs::m_answerer = nullptr;

UserDialogs::Answerer::~Answerer() = default;

QString UserDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                     const QString& filter)
{
    return firstOf(chooseFiles({FileRequestKind::OpenFile, parent, caption, directory, filter}));
}

QStringList UserDialogs::getOpenFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                          const QString& filter)
{
    return chooseFiles({FileRequestKind::OpenFiles, parent, caption, directory, filter});
}

QString UserDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                     const QString& filter)
{
    const QString path = firstOf(chooseFiles({FileRequestKind::SaveFile, parent, caption, directory, filter}));
    // A cancel and a path not yet on disk need no question, so both go back as they are.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return path;
    // No is the default button, so pressing Return at once keeps the existing file.
    const QMessageBox::StandardButton replace =
        question(parent, caption,
                 QObject::tr("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path)),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::Warning);
    return replace == QMessageBox::Yes ? path : QString();
}

QString UserDialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    return firstOf(chooseFiles({FileRequestKind::ExistingDirectory, parent, caption, directory, QString()}));
}

QStringList UserDialogs::runFileDialog(QFileDialog& dialog)
{
    // The dialog is only read here. Its filters are joined in the form that Qt's static dialogs
    // take: "A (*.a)" and "B (*.b)" become "A (*.a);;B (*.b)".
    if (m_answerer)
        return m_answerer->chooseFiles({requestKindOf(dialog), dialog.parentWidget(), dialog.windowTitle(),
                                        dialog.directory().absolutePath(),
                                        dialog.nameFilters().join(QStringLiteral(";;"))});
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QMessageBox::StandardButton UserDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton,
                                                  QMessageBox::Icon icon)
{
    return ask({parent, icon, title, text, buttons, defaultButton, QString(), QPixmap()});
}

QMessageBox::StandardButton UserDialogs::ask(const Question& question)
{
    if (m_answerer)
        return m_answerer->answer(question);
    QMessageBox box(question.icon, question.title, question.text, question.buttons, question.parent);
    box.setDefaultButton(question.defaultButton);
    box.setInformativeText(question.informativeText);
    // A null pixmap would wipe out the standard icon that the constructor has set.
    if (!question.iconPixmap.isNull())
        box.setIconPixmap(question.iconPixmap);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // NoButton stands for a box that ended without a button to report.
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

UserDialogs::Answerer* UserDialogs::setAnswerer(Answerer* answerer)
{
    // Handing back the former answerer lets a caller restore it afterwards, so installations can
    // be nested.
    Answerer* previous = m_answerer;
    m_answerer = answerer;
    return previous;
}

QStringList UserDialogs::chooseFiles(const FileRequest& request)
{
    if (m_answerer)
        return m_answerer->chooseFiles(request);
    switch (request.kind) {
    case FileRequestKind::OpenFile: {
        const QString path =
            QFileDialog::getOpenFileName(request.parent, request.caption, request.directory, request.filter);
        // A cancelled dialog gives an empty string. It has to become an empty list, not a list
        // with one empty path, so that callers can tell a cancel by isEmpty().
        return path.isEmpty() ? QStringList() : QStringList(path);
    }
    case FileRequestKind::OpenFiles:
        return QFileDialog::getOpenFileNames(request.parent, request.caption, request.directory, request.filter);
    case FileRequestKind::SaveFile: {
        // The overwrite question is asked by getSaveFileName, for answerers
        // and this dialog alike, and only once.
        const QString path =
            QFileDialog::getSaveFileName(request.parent, request.caption, request.directory, request.filter,
                                         nullptr, QFileDialog::DontConfirmOverwrite);
        return path.isEmpty() ? QStringList() : QStringList(path);
    }
    case FileRequestKind::ExistingDirectory: {
        const QString path = QFileDialog::getExistingDirectory(request.parent, request.caption, request.directory,
                                                               QFileDialog::ShowDirsOnly);
        return path.isEmpty() ? QStringList() : QStringList(path);
    }
    }
    return QStringList();
}

UserDialogs::FileRequestKind UserDialogs::requestKindOf(const QFileDialog& dialog)
{
    // The accept mode is checked first because a save dialog has a file mode too; by that mode
    // alone, AnyFile for instance, it would pass for a request to open a file.
    if (dialog.acceptMode() == QFileDialog::AcceptSave)
        return FileRequestKind::SaveFile;
    switch (dialog.fileMode()) {
    case QFileDialog::ExistingFiles:
        return FileRequestKind::OpenFiles;
    case QFileDialog::Directory:
    case QFileDialog::DirectoryOnly:
        return FileRequestKind::ExistingDirectory;
    // AnyFile and ExistingFile both end up here as a single file to open.
    default:
        return FileRequestKind::OpenFile;
    }
}

QString UserDialogs::firstOf(const QStringList& paths)
{
    // first() must not be called on an empty list, which is what a cancel leaves.
    return paths.isEmpty() ? QString() : paths.first();
}

} // namespace krv
