#pragma once
// TTempFolder: the private folder that holds the hide and reveal commands'
// temporary files ("TMP.BMP", "Data_Rev.TMP") for one program run, so that
// neither a picture copy nor revealed content ever lands in the working
// folder, where a file of the user's could be overwritten or a symbolic link
// planted by someone else could redirect the write.
//
// The folder is made on first use, under a new name (mkdtemp: created fresh,
// mode 0700, so no other user can put a file or a link into it), in
// $XDG_RUNTIME_DIR when that is a private folder of this user (a memory file
// system that the session's end clears), otherwise in the system's temporary
// folder ($TMPDIR or /tmp). It is removed with everything in it by Remove()
// or the destructor, that is when the program ends.
//
// TOperationForm owns the program's one instance.

#include <QString>

namespace korvanta {

class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // The full name of the file called name in the folder, making the folder
    // first if need be. Throws qt::EUserError (in Indonesian, naming the parent
    // folder) when the folder cannot be made.
    QString FilePath(const QString& name);
    // The folder, or an empty text while it has not been made.
    QString Path() const;
    // Removes the folder and everything in it; the next FilePath makes a new one.
    void Remove();

    // Where the folder is made: $XDG_RUNTIME_DIR when it is a folder owned by
    // this user and closed to others, otherwise the system's temporary folder.
    static QString ParentFolder();

private:
    QString path_;
};

}  // namespace korvanta
