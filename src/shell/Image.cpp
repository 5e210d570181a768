#include "shell/Image.h"

#include <QPushButton>

#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/ImageControl.h"
#include "platform/qt/ModalForm.h"
#include "shell/Main.h"

namespace korvanta {

TImageProcess* ImageProcess = nullptr;

TImageProcess::TImageProcess(QWidget* parent)
    : QWidget(parent, Qt::Window),
      Image1(new qt::TImage(this)),
      Image2(new qt::TImage(this)),
      Exit(new QPushButton(QStringLiteral("Exit"), this)),
      Button2(new QPushButton(QStringLiteral("Button2"), this)),
      OpenDialog1(std::make_unique<qt::TOpenDialog>(this))
{
    setObjectName(QStringLiteral("ImageProcess"));
    setWindowTitle(QStringLiteral("Image Process"));
    setFont(qt::DesignFont());
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2->setObjectName(QStringLiteral("Image2"));
    Exit->setObjectName(QStringLiteral("Exit"));
    Button2->setObjectName(QStringLiteral("Button2"));

    Image1->setGeometry(8, 8, 257, 289);
    Image2->setGeometry(280, 8, 249, 289);
    qt::PlaceAt(*Exit, 344, 312, 75, 25);
    qt::PlaceAt(*Button2, 440, 312, 75, 25);
    move(-4, -4);
    resize(QSize(808, 580) - qt::kDesignFrame);

    connect(Exit, &QPushButton::clicked, this, [this] { ExitClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { qt::Application::Guard([this] { Button2Click(); }); });
}

TImageProcess::~TImageProcess() = default;

void TImageProcess::ConvertForHiding(TBitmap& bitmap)
{
    if (MForm) {
        engine_.ConvertForHiding(bitmap, *MForm);
    } else {
        TSilentProgressHost silent;
        engine_.ConvertForHiding(bitmap, silent);
    }
}

void TImageProcess::ExitClick() { close(); }

void TImageProcess::Button2Click()
{
    if (!OpenDialog1->Execute()) return;
    TBitmap bitmap;
    bitmap.LoadFromFile(qt::LocalPath(OpenDialog1->FileName));
    Image1->SetPicture(bitmap);
    ConvertForHiding(bitmap);
    Image2->SetPicture(std::move(bitmap));
}

}  // namespace korvanta
