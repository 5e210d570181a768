#include "shell/Properti.h"

#include <QLabel>
#include <QPushButton>

#include "platform/Bitmap.h"
#include "platform/qt/Application.h"
#include "engine/PictureFacts.h"

namespace korvanta {

TPropertiForm* PropertiForm = nullptr;

namespace {
constexpr QSize kDesignSize{311, 155};
constexpr int kTitleLeft = 16;
constexpr int kValueLeft = 112;
constexpr int kButtonLeft = 208;
constexpr int kGap = 8;
}  // namespace

TPropertiForm::TPropertiForm(QWidget* parent) : qt::TModalForm(parent)
{
    setObjectName(QStringLiteral("PropertiForm"));
    setWindowTitle(QStringLiteral("Properti Citra"));

    const auto label = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("Lebar : "));
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("Tinggi :"));
    Label3 = label(QStringLiteral("Label3"), QStringLiteral("Bit Per Pixel :"));
    Label4 = label(QStringLiteral("Label4"), QStringLiteral("Memori Terpakai :"));
    Label5 = label(QStringLiteral("Label5"), QStringLiteral("Daya Tampung : "));
    Label6 = label(QStringLiteral("Label6"), QStringLiteral("  "));
    Label7 = label(QStringLiteral("Label7"), QStringLiteral("  "));
    Label8 = label(QStringLiteral("Label8"), QStringLiteral("  "));
    Label9 = label(QStringLiteral("Label9"), QStringLiteral("  "));
    Label10 = label(QStringLiteral("Label10"), QStringLiteral("  "));

    BitBtn1 = new QPushButton(QStringLiteral("&OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("&Bantuan"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Neither button answers Enter on its own; each closes through its handler.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { qt::Application::Guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { qt::Application::Guard([this] { BitBtn2Click(); }); });
    setTabOrder(BitBtn1, BitBtn2);

    QLabel* titles[] = {Label1, Label2, Label3, Label4, Label5};
    int top = 8;
    for (QLabel* title : titles) {
        qt::PlaceAt(*title, kTitleLeft, top);
        top += 24;
    }
    layoutValues();
}

void TPropertiForm::layoutValues()
{
    // The design's columns, moved right only where this system's font makes a
    // title or value wider than the design allowed.
    const QLabel* titles[] = {Label1, Label2, Label3, Label4, Label5};
    QLabel* values[] = {Label6, Label7, Label8, Label9, Label10};
    int valueLeft = kValueLeft;
    for (const QLabel* title : titles) valueLeft = std::max(valueLeft, title->geometry().right() + 1 + kGap);
    int buttonLeft = kButtonLeft;
    int top = 8;
    for (QLabel* value : values) {
        qt::PlaceAt(*value, valueLeft, top);
        buttonLeft = std::max(buttonLeft, value->geometry().right() + 1 + 2 * kGap);
        top += 24;
    }
    qt::PlaceAt(*BitBtn1, buttonLeft, 8, 75, 25);
    qt::PlaceAt(*BitBtn2, buttonLeft, 40, 75, 25);
    SetDesignOuterSize(kDesignSize);
}

void TPropertiForm::Fill(const TBitmap& bitmap)
{
    const TPictureFacts facts = FactsOf(bitmap);
    Label6->setText(QString::number(facts.Width));
    Label7->setText(QString::number(facts.Height));
    // No pixels, so no depth worth naming.
    Label8->setText(bitmap.Empty() ? QStringLiteral("-") : QStringLiteral("%1 Bit").arg(facts.BitsPerPixel));
    Label9->setText(QStringLiteral("%1 Byte").arg(facts.Memory));
    Label10->setText(QStringLiteral("%1 Byte").arg(facts.Capacity));
    layoutValues();
}

void TPropertiForm::ShowFor(const TBitmap& bitmap)
{
    Fill(bitmap);
    ShowModal();
}

void TPropertiForm::BitBtn1Click() { SetModalResult(qt::mrOk); }

void TPropertiForm::BitBtn2Click()
{
    qt::Application::HelpFile = QStringLiteral("Korvanta.Hlp");
    SetModalResult(qt::mrCancel);
    qt::Application::HelpContext(kHelpContext);
}

}  // namespace korvanta
