#pragma once

#include "DataUtils/QtDataConfigurationWidget.h"
#include "krvGuiExport.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>

class QListView;
class QPushButton;
class QTabWidget;
class QtDataPathModel;

// The configuration widget of items whose content comes from files: the
// user adds files or a folder to a list (and, in subclasses, sees their
// thumbnails under "Preview"); the subclass's ok() turns the list into the
// item's URIs. File and folder choices go through krv::UserDialogs.
class KRV_GUI_EXPORT QtDataLoadingWidget : public QtDataConfigurationWidget
{
    Q_OBJECT

public:
    enum SelectionMode { SingleFile = 0, MultipleFiles = 1, Directory = 2 };

    QtDataLoadingWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                        Qt::WindowFlags flags = Qt::WindowFlags(), bool preview = false);
    ~QtDataLoadingWidget() override;

    bool ok() override;

    // How Add asks for files; the views' selection behaviour stays as built.
    void setSelectionMode(const SelectionMode& mode);
    SelectionMode getSelectionMode() const;

    // Copies the files into a new folder under baseFolder, named after the
    // current patient, the prefix and the time, after asking the user, and
    // returns the paths the item should use: the copies, or the files
    // themselves when the user keeps them in place (or there is no base
    // folder). A copy that fails is reported on "UERROR" and left out;
    // a second file of the same name gets a name of its own.
    static QStringList copyFiles(const QStringList& files, const QString& baseFolder, const QString& prefix);

protected:
    // "Any files (*)".
    virtual QString getFilter();
    // Makes the model on the first Add; subclasses make their own model.
    virtual void createModel();
    virtual QString getOpenFileName();
    virtual QStringList getOpenFileNames();

    // Null until the first Add.
    QtDataPathModel* model() const { return m_model; }
    // For createModel() of subclasses; the widget becomes its parent.
    void setModel(QtDataPathModel* model);
    // The model whose paths ok() turns into URIs; null, after logging,
    // while there is none (before the first Add).
    const QtDataPathModel* checkedModel() const;

private slots:
    void onAddButtonClicked();
    void onRemoveButtonClicked();
    void onFileListClicked(QModelIndex index);
    void onListChanged(int index);
    void onPreviewListClicked(QModelIndex index);

private:
    void addFolder();
    void updateRemoveButton(const QModelIndex& index);

    QtDataPathModel* m_model = nullptr;
    QListView* m_fileList = nullptr;
    SelectionMode m_selectionMode = MultipleFiles;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QTabWidget* m_tabs = nullptr;
    QListView* m_previewList = nullptr;
};
