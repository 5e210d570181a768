#include "shell/Perihal.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "platform/qt/Application.h"
#include "platform/qt/Fonts.h"

namespace korvanta {

TPerihalForm* PerihalForm = nullptr;

namespace {
constexpr QSize kDesignSize{319, 250};
constexpr QPoint kDesignPosition{281, 207};
}  // namespace

TPerihalForm::TPerihalForm(QWidget* parent) : qt::TModalForm(parent)
{
    setObjectName(QStringLiteral("PerihalForm"));
    setWindowTitle(QStringLiteral("Perihal Program"));
    CentreOnScreen = false;

    const auto label = [this](const QString& name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("Rezoruzazizu-Rove"));
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("Korvanta"));
    Label2->setFont(qt::ImpactFont(32));
    Label3 = label(QStringLiteral("Label3"), QStringLiteral("(Versi 1.00)"));
    Label6 = label(QStringLiteral("Label6"), QStringLiteral("Program ini menyembunyikan file dalam sebuah citra BMP"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, [this] { qt::Application::Guard([this] { Button1Click(); }); });

    qt::PlaceAt(*Label1, 16, 8);
    qt::PlaceAt(*Label2, 16, 24);
    // The title's substitute font may be wider than Impact: the version
    // follows it instead of running into it.
    qt::PlaceAt(*Label3, std::max(160, Label2->geometry().right() + 1 + 8), 40);
    qt::PlaceAt(*Label6, 16, 88);
    Panel1->setGeometry(16, 136, std::max(289, Label6->width()), 9);
    qt::PlaceAt(*Button1, 112, 192, 75, 25);
    Button1->setFocus();
    SetDesignOuterSize(kDesignSize);
    move(kDesignPosition);
}

void TPerihalForm::Button1Click() { SetModalResult(qt::mrOk); }

}  // namespace korvanta
