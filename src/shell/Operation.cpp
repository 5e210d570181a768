#include "shell/Operation.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Errors.h"
#include "platform/FileOps.h"
#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/ImageControl.h"
#include "platform/qt/MessageDlg.h"
#include "shell/Image.h"
#include "shell/Main.h"
#include "shell/PRNG.h"
#include "shell/child.h"

namespace korvanta {

TOperationForm* OperationForm = nullptr;

const QString TOperationForm::kHideTempFile = QStringLiteral("TMP.BMP");
const QString TOperationForm::kRevealTempFile = QStringLiteral("Data_Rev.TMP");
const QString TOperationForm::kTooLarge = QString::fromUtf8(kTooLargeText);
const QString TOperationForm::kNothingHidden = QString::fromUtf8(kNothingHiddenText);

namespace {

// Stops the keystream and empties the passphrase fields however a command
// ends, so neither the key nor the passphrase outlives the command.
class TKeystreamRun {
public:
    TKeystreamRun() { PassForm->init_PRNG(); }
    ~TKeystreamRun()
    {
        PassForm->Close_PRNG();
        PassForm->ForgetPassphrase();
    }
    TKeystreamRun(const TKeystreamRun&) = delete;
    TKeystreamRun& operator=(const TKeystreamRun&) = delete;
};

QString workingFolderMessage(const QString& fileName, const EInOutError& error)
{
    return QStringLiteral("Berkas sementara \"%1\" tidak dapat ditulis di folder kerja \"%2\".\n%3")
        .arg(fileName, QDir::toNativeSeparators(QDir::currentPath()), QString::fromLocal8Bit(error.what()));
}

// Writes one of the commands' temporary files; a failure names the working
// directory, the usual reason being that it cannot be written.
template <class Write>
void writeTemporary(const QString& fileName, Write&& write)
{
    try {
        write();
    } catch (const EInOutError& error) {
        throw EInOutError(workingFolderMessage(fileName, error).toStdString(), error.ErrorCode);
    }
}

std::int64_t sizeOfFileToHide(const QString& fileName)
{
    const std::string path = qt::LocalPath(fileName);
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw EInOutError(QStringLiteral("\"%1\" adalah folder, bukan berkas.").arg(fileName).toStdString(), EISDIR);
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const int code = errno;
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 0)
        throw EInOutError(QStringLiteral("Berkas \"%1\" tidak dapat dibuka: %2.")
                              .arg(fileName, QString::fromLocal8Bit(std::strerror(code)))
                              .toStdString(),
                          code);
    return size;
}

bool requireDocument(TCForm* active)
{
    if (active) return true;
    qt::MessageDlg(TMForm::kNoActiveImage, qt::TMsgDlgType::mtInformation, qt::mbOK);
    return false;
}

}  // namespace

TOperationForm::TOperationForm(QWidget* parent)
    : qt::TModalForm(parent),
      Label1(new QLabel(QStringLiteral("Nama File :"), this)),
      Label2(new QLabel(QStringLiteral("Ukuran File (Byte) :"), this)),
      Label3(new QLabel(QStringLiteral("  "), this)),
      Label4(new QLabel(QStringLiteral("  "), this)),
      Button1(new QPushButton(QStringLiteral("OK"), this)),
      Button2(new QPushButton(QStringLiteral("Simpan Sebagai"), this))
{
    setObjectName(QStringLiteral("OperationForm"));
    setWindowTitle(QStringLiteral("Data Terungkap"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4->setObjectName(QStringLiteral("Label4"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    // A name read with a wrong passphrase is arbitrary bytes; never rich text.
    Label3->setTextFormat(Qt::PlainText);
    Label4->setTextFormat(Qt::PlainText);

    qt::PlaceAt(*Label1, 24, 16);
    qt::PlaceAt(*Label2, 24, 40);
    qt::PlaceAt(*Button1, 24, 72, 75, 25);
    qt::PlaceAt(*Button2, 120, 72, 105, 25);
    setTabOrder(Button1, Button2);
    fitToLabels();

    connect(Button1, &QPushButton::clicked, this, [this] { qt::Application::Guard([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { qt::Application::Guard([this] { Button2Click(); }); });
}

TOperationForm::~TOperationForm() = default;

void TOperationForm::fitToLabels()
{
    // The values start at 120 unless "Ukuran File (Byte) :" is wider in this font.
    const int valueLeft = std::max(120, std::max(Label1->geometry().right(), Label2->geometry().right()) + 6);
    qt::PlaceAt(*Label3, valueLeft, 16);
    qt::PlaceAt(*Label4, valueLeft, 40);
    SetDesignOuterSize(QSize(262, 133));
}

void TOperationForm::showEvent(QShowEvent* event)
{
    // The revealed name may be wider than the designed dialog.
    fitToLabels();
    qt::TModalForm::showEvent(event);
}

void TOperationForm::HideData()
{
    TCForm* active = MForm->ActiveMDIChild();
    if (!requireDocument(active)) return;

    qt::TOpenDialog& open = *MForm->OpenDialog1;
    open.Filter = QStringLiteral("All files (*.*)|*.*");
    if (!open.Execute()) return;

    ++HideCount;
    const QString title = QStringLiteral("Hide%1.KVX").arg(HideCount);
    const QString sourcePath = open.FileName;

    TBitmap working;
    // A window whose picture failed to load has nothing to copy (a BMP file
    // cannot hold an empty picture); its capacity of 0 refuses every file below.
    if (!active->Image1->Picture().Empty()) {
        writeTemporary(kHideTempFile, [&] { active->Image1->SaveToFile(kHideTempFile); });
        working.LoadFromFile(qt::LocalPath(kHideTempFile));
    }

    const std::int64_t size = sizeOfFileToHide(sourcePath);
    if (!FitsForHiding(size, working)) {
        qt::MessageDlg(kTooLarge, qt::TMsgDlgType::mtError, qt::mbOK);
        return;
    }

    if (!PassForm->AskPassphrase()) {
        PassForm->ForgetPassphrase();
        return;
    }
    ImageProcess->ConvertForHiding(working);
    {
        TKeystreamRun keystream;
        engine_.StartWalk(working);
        engine_.EmbedFile(working, PassForm->Keystream(), *MForm, qt::LocalPath(sourcePath));
    }

    writeTemporary(kHideTempFile, [&] { working.SaveToFile(qt::LocalPath(kHideTempFile)); });
    // The new window loads its picture from the name the open dialog holds.
    open.FileName = kHideTempFile;
    TCForm* result = MForm->CreateCForm();
    result->FileName = title;
    result->SetCaption(title);
    open.FileName = title;
    QFile::remove(kHideTempFile);
    result->ShowAndActivate();
}

void TOperationForm::RevealData()
{
    TCForm* active = MForm->ActiveMDIChild();
    if (!requireDocument(active)) return;

    if (!PassForm->AskPassphrase()) {
        PassForm->ForgetPassphrase();
        return;
    }
    TKeystreamRun keystream;
    const TBitmap& picture = active->Image1->Picture();
    engine_.StartWalk(picture);
    QString name;
    ExtractFile(picture, name);
}

void TOperationForm::ExtractFile(const TBitmap& bitmap, QString& name)
{
    const TExtractResult header = engine_.ReadRecordHeader(bitmap, PassForm->Keystream());
    name = QString::fromUtf8(header.StoredName.data(), static_cast<qsizetype>(header.StoredName.size()));

    // One trap for everything from here on: the content written to the
    // temporary file (a negative size is refused by the gauge) and the dialog.
    try {
        writeTemporary(kRevealTempFile, [&] {
            engine_.ExtractContent(bitmap, *MForm, header, qt::LocalPath(kRevealTempFile));
        });
        Label3->setText(name);
        Label4->setText(QString::number(header.DataSize));
        fitToLabels();
        ShowModal();
    } catch (const EInOutError& error) {
        qt::MessageDlg(QString::fromStdString(error.what()), qt::TMsgDlgType::mtError, qt::mbOK);
    } catch (const std::exception&) {
        qt::MessageDlg(kNothingHidden, qt::TMsgDlgType::mtError, qt::mbOK);
    }
}

void TOperationForm::Button1Click()
{
    QFile::remove(kRevealTempFile);
    SetModalResult(qt::mrOk);
}

void TOperationForm::Button2Click()
{
    qt::TSaveDialog& save = *MForm->SaveDialog1;
    if (save.Execute()) {
        // The revealed data replaces the chosen file in one step, only once it
        // is complete there; until then both stay as they are.
        try {
            ReplaceFile(qt::LocalPath(kRevealTempFile), qt::LocalPath(save.FileName));
        } catch (const EInOutError& error) {
            qt::MessageDlg(QStringLiteral("Data terungkap tidak dapat disimpan sebagai \"%1\".\n%2\n"
                                          "Data tetap ada di \"%3\" dan berkas \"%1\" tidak diubah.")
                               .arg(save.FileName, QString::fromLocal8Bit(error.what()), kRevealTempFile),
                           qt::TMsgDlgType::mtError, qt::mbOK);
            // The dialog stays open, so another name can be chosen.
            return;
        }
    }
    SetModalResult(qt::mrCancel);
}

}  // namespace korvanta
