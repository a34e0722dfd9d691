#pragma once

#include "IO/DataTreeIO.h"
#include "krvPluginsExport.h"

class QXmlStreamWriter;

// The tree codec of "xml" locations. A file holds the XML declaration, one
// comment with the meta information (see HeadComment.h) and then the content
// of the root node: per node its attributes as Attribute elements, its
// children as Child and its members as Member elements, each group in
// ascending id order; a reference node is an empty element with a "ref"
// attribute in place of "class". The root node itself has no element, so a
// writable tree has exactly one element below its root.
class KRV_PLUGINS_EXPORT XMLDataTreeIO : public DataTreeIO
{
public:
    XMLDataTreeIO() = default;
    XMLDataTreeIO(const XMLDataTreeIO& other) = default;
    XMLDataTreeIO& operator=(const XMLDataTreeIO& other) = default;
    ~XMLDataTreeIO() override;

    // A file that cannot be opened is an error that says so with the
    // system's reason, never a document that is not well-formed; one whose
    // end is missing says that it was cut short, in the words of the head
    // reading.
    CaError read(DataTreeNode* root) override;
    // Replaces the file only when the whole document was written; on any
    // failure the previous file stays as it was (FileReplacement). Nothing
    // else in the folder is touched: what an ended save left there may be
    // a save that another program is making.
    CaError write(DataTreeNode* root, MetaInformation& meta) override;
    // The files of the directory whose names end with ".xml", as locations
    // with the codec scheme "xml". Listing changes nothing in the folder.
    CaError list(const krv::URI& directory, std::vector<krv::URI>& files) const override;
    // Reads the meta information from the head of the file, not the tree,
    // and looks at the file's last bytes to see that the tree below the
    // head is whole (krv::treeFileEnd). Where the file ends otherwise than
    // this codec writes it, or its head cannot be read, the whole document
    // is read: a file that cannot be read then is an error with the reason
    // that read() gives, so that a file is told damaged in one way wherever
    // it is told. A file cut short is an error that says so; meta then
    // holds its head all the same, which still names whose file it was, as
    // it does for any file damaged below its head. A whole document without
    // the head is an error that says so. Where the head cannot be read,
    // meta stays as it was.
    CaError loadPatientMetaInfo(const krv::URI& file, MetaInformation& meta) override;

protected:
    krv::URI _createPatientUri(const krv::URI& directory, const QString& name,
                               CaError& error) const override;
    krv::URI _createConfigurationUri(const krv::URI& directory, const QString& name,
                                     CaError& error) const override;

private:
    static void recWrite(QXmlStreamWriter& writer, const DataTreeNode& node);
};

// Registers the "xml" tree codec unless that was done already (the library
// does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createXMLDataTreeIOFactory();
