/*
 * Lets the user build a list of data paths, shown in a file list and, if asked for, a preview tab
 * on the same model. The Add button creates the model when there is none, attaches it to the views
 * and fills it from a file or folder dialog, depending on m_selectionMode; Remove takes the
 * selected rows out by their paths. Apart from the lists, copyFiles() can copy given files into a
 * time-stamped folder and returns the paths to use from then on.
 */
#include "DataLoadingWidgets/QtDataLoadingWidget.h"

#include "AppBase/AppBase.h"
#include "Base/CaProgressMonitor.h"
#include "Base/Clock.h"
#include "Base/FreeFileName.h"
#include "Base/LogLine.h"
#include "Base/Resources.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"
#include "DataLoadingWidgets/QtDataPathModel.h"
#include "IO/FolderPath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace {

// One stored folder serves both the single and the multiple file dialog; addFolder() does not use
// it.
const char* const fileHistoryKey = "/Korvel/Gui/QtDataLoadingWidget/FileHistory";
// The title also identifies the tab: onListChanged() compares the translated text, so both places
// must use this constant.
const char* const previewTab = "Preview";

// The wait cursor for the life of the object.
class BusyCursor
{
public:
    // Override cursors are stacked, so each one set needs exactly one restore; a copy of the
    // object would restore once too often.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QListView* makeListView(QWidget* parent, const QSize& iconSize)
{
    auto* view = new QListView(parent);
    view->setViewMode(QListView::ListMode);
    view->setIconSize(iconSize);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return view;
}

// The folder the copies go to: the base folder, the current patient's name
// as a node id, "_", the prefix and "_" when there is one, and the time.
QString targetFolder(const QString& baseFolder, const QString& prefix)
{
    // The base "/data", the node id "P1" and the prefix "ct" give "/data/P1_ct_", followed by the
    // time and a slash. With neither patient nor prefix the folder name is a single "_" and the
    // time.
    QString target = QDir(baseFolder).absolutePath() + QLatin1Char('/');
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    if (patient)
        target += DataTreeNode::makeIdValid(patient->getName());
    target += QLatin1Char('_');
    if (!prefix.isEmpty())
        target += prefix + QLatin1Char('_');
    target += krv::Clock::now().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    // The closing slash lets copyFiles() append a file name directly.
    return target + QLatin1Char('/');
}

} // namespace

QtDataLoadingWidget::QtDataLoadingWidget(Data* data, const QString& extra, QWidget* parent, Qt::WindowFlags flags,
                                         bool preview)
    : QtDataConfigurationWidget(data, extra, parent, flags)
{
    auto* layout = new QGridLayout(this);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(m_tabs, 0, 0, 3, 3);

    m_fileList = makeListView(m_tabs, QSize(0, 0));
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setSelectionMode(m_selectionMode == SingleFile ? QAbstractItemView::SingleSelection
                                                               : QAbstractItemView::ExtendedSelection);
    // This has to stay the first tab, because onRemoveButtonClicked() takes index 0 for the file
    // list.
    m_tabs->addTab(m_fileList, tr("File List"));
    connect(m_fileList, SIGNAL(clicked(QModelIndex)), this, SLOT(onFileListClicked(QModelIndex)));

    if (preview) {
        m_previewList = makeListView(m_tabs, QSize(150, 150));
        m_previewList->setObjectName(QStringLiteral("previewList"));
        m_tabs->addTab(m_previewList, tr(previewTab));
        connect(m_previewList, SIGNAL(clicked(QModelIndex)), this, SLOT(onPreviewListClicked(QModelIndex)));
    }
    // Connected after the tabs are added, since adding the first one already emits
    // currentChanged().
    connect(m_tabs, SIGNAL(currentChanged(int)), this, SLOT(onListChanged(int)));

    m_addButton = new QPushButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setIcon(Resources::icon(QStringLiteral("Add"), QString()));
    layout->addWidget(m_addButton, 3, 0);
    connect(m_addButton, SIGNAL(clicked()), this, SLOT(onAddButtonClicked()));

    m_removeButton = new QPushButton(this);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_removeButton->setIcon(Resources::icon(QStringLiteral("Remove"), QString()));
    // Nothing can be removed until a row is clicked, which enables the button through
    // updateRemoveButton().
    m_removeButton->setEnabled(false);
    layout->addWidget(m_removeButton, 3, 2);
    connect(m_removeButton, SIGNAL(clicked()), this, SLOT(onRemoveButtonClicked()));
}

QtDataLoadingWidget::~QtDataLoadingWidget() = default;

bool QtDataLoadingWidget::ok()
{
    // No condition is checked, so an empty list is accepted as well.
    return true;
}

void QtDataLoadingWidget::setSelectionMode(const SelectionMode& mode)
{
    m_selectionMode = mode;
}

QtDataLoadingWidget::SelectionMode QtDataLoadingWidget::getSelectionMode() const
{
    return m_selectionMode;
}

QString QtDataLoadingWidget::getFilter()
{
    return tr("Any files (*)");
}

void QtDataLoadingWidget::createModel()
{
    // A model that is already set is kept, together with the paths in it.
    if (m_model)
        return;
    KRV_INFO << "Create QtDataPathModel";
    setModel(new QtDataPathModel(this));
}

void QtDataLoadingWidget::setModel(QtDataPathModel* model)
{
    m_model = model;
    // As the Qt parent, the widget deletes the model along with itself. The views are given the
    // model in onAddButtonClicked().
    if (m_model)
        m_model->setParent(this);
}

const QtDataPathModel* QtDataLoadingWidget::checkedModel() const
{
    // A missing model is logged but null is still returned, so callers have to test the result.
    if (!m_model)
        KRV_ERROR << "Cannot cast model to QtDataPathModel.";
    return m_model;
}

QString QtDataLoadingWidget::getOpenFileName()
{
    const QString start = krv::Settings::get(fileHistoryKey, "/");
    const QString path = krv::UserDialogs::getOpenFileName(this, tr("Select file"), start, getFilter());
    // Choosing "/data/a.dcm" stores "/data" as the next starting folder; a cancel leaves the
    // stored one alone.
    if (!path.isEmpty())
        krv::Settings::set(fileHistoryKey, QFileInfo(path).path());
    return path;
}

QStringList QtDataLoadingWidget::getOpenFileNames()
{
    const QString start = krv::Settings::get(fileHistoryKey, "/");
    const QStringList paths = krv::UserDialogs::getOpenFileNames(this, tr("Select files"), start, QString());
    // The first path alone decides which folder is remembered.
    if (!paths.isEmpty())
        krv::Settings::set(fileHistoryKey, QFileInfo(paths.first()).path());
    return paths;
}

void QtDataLoadingWidget::onAddButtonClicked()
{
    createModel();
    // Both lists share the one model, so a path added or removed shows up in both. The preview
    // list may be null.
    for (QListView* view : {m_fileList, m_previewList}) {
        if (view && !view->model())
            view->setModel(m_model);
    }
    if (!m_model)
        return;

    switch (m_selectionMode) {
    case SingleFile: {
        const QString path = getOpenFileName();
        if (path.isEmpty()) {
            KRV_INFO << "Nothing is selected.";
            return;
        }
        if (!m_model->addPath(path))
            KRV_ERROR << "Cannot add path " << path;
        // This mode takes one file; onRemoveButtonClicked() enables the button again once the
        // model is empty.
        m_addButton->setEnabled(false);
        break;
    }
    case MultipleFiles:
        // A cancel gives an empty list and adds nothing. A path that the model refuses is logged,
        // and the others still go in.
        for (const QString& path : getOpenFileNames()) {
            if (!m_model->addPath(path))
                KRV_ERROR << "Cannot add path = " << path;
        }
        break;
    case Directory:
        addFolder();
        break;
    default:
        KRV_ERROR << "Undefined selection mode.";
        break;
    }
}

void QtDataLoadingWidget::addFolder()
{
    const QString folder = krv::UserDialogs::getExistingDirectory(nullptr, tr("Select directory"), "/");
    if (folder.isEmpty()) {
        KRV_INFO << "Nothing is selected.";
        return;
    }
    // Only the direct entries are added: a subfolder goes in as a path of its own and is not
    // searched.
    const QDir directory(folder);
    for (const QString& name : directory.entryList(QDir::AllEntries, QDir::Unsorted)) {
        // AllEntries also lists the folder itself and its parent, which must not become data
        // paths.
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            KRV_WARNING << "file " << name << " does not exist.";
            continue;
        }
        // entryList() gives bare names, so "a.dcm" in "/data" has to become "/data/a.dcm" first.
        if (!m_model->addPath(directory.absolutePath() + QLatin1Char('/') + name))
            KRV_ERROR << "Cannot add path = " << name;
    }
}

void QtDataLoadingWidget::onRemoveButtonClicked()
{
    // Each list has its own selection, so only that of the tab in front counts.
    QListView* view = m_tabs->currentIndex() == 0 ? m_fileList : m_previewList;
    if (!view || !m_model || !view->selectionModel())
        return;
    // Paths first: rows move up as others are removed.
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    // This relies on the model giving a row's path as its display text, since removePath() is
    // called with that text.
    QStringList paths;
    for (auto index = selected.crbegin(); index != selected.crend(); ++index)
        paths << m_model->data(*index, Qt::DisplayRole).toString();
    for (const QString& path : paths)
        m_model->removePath(path);

    // The button stays enabled while rows are left, although the selection is cleared below; a
    // click with nothing selected removes nothing.
    if (m_model->rowCount() > 0) {
        m_removeButton->setEnabled(true);
    } else {
        m_removeButton->setEnabled(false);
        // The single file is gone, so the Add button that was locked after adding it is released.
        if (m_selectionMode == SingleFile)
            m_addButton->setEnabled(true);
    }
    for (QListView* list : {m_fileList, m_previewList}) {
        if (list && list->selectionModel())
            list->selectionModel()->clearSelection();
    }
}

void QtDataLoadingWidget::onFileListClicked(QModelIndex index)
{
    updateRemoveButton(index);
}

void QtDataLoadingWidget::onPreviewListClicked(QModelIndex index)
{
    updateRemoveButton(index);
}

void QtDataLoadingWidget::updateRemoveButton(const QModelIndex& index)
{
    m_removeButton->setEnabled(index.isValid());
}

void QtDataLoadingWidget::onListChanged(int index)
{
    // Only a switch to the preview tab refreshes the model, and only if there is one.
    if (m_tabs->tabText(index) == tr(previewTab) && m_model)
        m_model->updateModel();
}

// Returns the paths to use afterwards. These are the given files when baseFolder is empty, when
// the user declines either question or when the base folder cannot be created, and an empty list
// when the target folder cannot be created. Otherwise they are the copies that succeeded, in the
// order of files, so the result can be shorter than the input. The source files stay where they
// are.
QStringList QtDataLoadingWidget::copyFiles(const QStringList& files, const QString& baseFolder,
                                           const QString& prefix)
{
    using krv::UserDialogs;
    if (baseFolder.isEmpty())
        return files;

    if (!QDir(baseFolder).exists()) {
        const QMessageBox::StandardButton create = UserDialogs::question(
            nullptr, tr("Creating Directory"),
            tr("Directory configured for binary data (\"%1\") does not exists. Shall the application try to "
               "create the base directory?")
                .arg(baseFolder),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Critical);
        if (create != QMessageBox::Yes)
            return files;
        if (!krv::makePrivateFolderPath(baseFolder)) {
            QMessageBox::critical(nullptr, tr("Creating Directory"),
                                  tr("Directory (%1) could not be created! Giving up...").arg(baseFolder),
                                  QMessageBox::Ok);
            return files;
        }
    }

    // Worked out once, so that all files of this call land in the same folder even if copying
    // takes longer than a second.
    const QString target = targetFolder(baseFolder, prefix);
    const QMessageBox::StandardButton copy = UserDialogs::question(
        nullptr, tr("Creating Data Items..."),
        tr("Shall the selected data be copied to the default data location directory ( %1 )? \n For image "
           "data, located on removable media, such as USB sticks, this is MANDATORY to preserve the "
           "integrity of the patient database!")
            .arg(baseFolder));
    if (copy != QMessageBox::Yes)
        return files;
    // mkpath() also succeeds when the folder exists. Two calls within the same second, for the
    // same patient and prefix, thus share a folder, and the free names chosen below keep their
    // files apart.
    if (!QDir().mkpath(target)) {
        QMessageBox::critical(nullptr, tr("Creating Directory"), tr("Directory (%1) could not be created!").arg(target),
                              QMessageBox::Ok);
        return QStringList();
    }

    QStringList copies;
    QStringList failures;
    {
        // Bound to this block, so that the normal cursor is back before the failures are reported.
        const BusyCursor busy;
        CaProgressMonitor* monitor = CaProgressMonitor::getInstance();
        monitor->start("Copying data files...", files.size(), false, true, 1);
        for (const QString& file : files) {
            // Never over an existing file: a second file of the same name
            // gets a name of its own.
            const QString name = krv::freeFileName(target, QFileInfo(file).fileName());
            QFile source(file);
            // An empty name skips the copy and counts as a failure. QFile::copy() does not
            // overwrite either, so a name taken in the meantime ends up among the failures too.
            if (!name.isEmpty() && source.copy(target + name))
                copies << target + name;
            else
                failures << file + QStringLiteral(": ") + source.errorString();
            // Failed files are counted as well, so the ticks add up to the files.size() steps
            // given to start().
            monitor->tick();
        }
        monitor->end();
    }
    // Failures are gathered and reported together after the loop, so one bad file neither stops
    // the rest nor brings a report of its own.
    if (!failures.isEmpty())
        KRV_UERROR << "These files could not be copied to " << target << ":\n" << failures.join('\n');
    return copies;
}
