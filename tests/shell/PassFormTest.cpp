// The passphrase dialog: when OK is enabled, which keys close it, and which
// text the keystream comes from.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

#include "ShellFixture.h"
#include "keys/PRNG.h"
#include "platform/qt/DialogDriver.h"
#include "shell/PRNG.h"

using namespace korvanta;
using qt::DialogDriver;

namespace {

TKeystreamBlock firstBlockOf(const std::string& passphrase)
{
    TKeystream keystream;
    keystream.init_PRNG(passphrase);
    TKeystreamBlock block{};
    keystream.Next_Random(block);
    return block;
}

}  // namespace

class PassFormTest : public QObject {
    Q_OBJECT

private slots:
    void init() { DialogDriver::Activate(); }
    void cleanup()
    {
        const int unexpected = DialogDriver::UnexpectedDialogs();
        DialogDriver::Deactivate();
        QCOMPARE(unexpected, 0);
    }

    void okRuleOnKeyRelease_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("both empty, Shift") << "" << "" << int(Qt::Key_Shift) << true;
        QTest::newRow("blanks and case ignored") << "  abc" << "ABC" << int(Qt::Key_C) << true;
        QTest::newRow("only blanks vs empty, Backspace") << "   " << "" << int(Qt::Key_Backspace) << true;
        QTest::newRow("trailing tab ignored") << "kunci" << "KUNCI\t" << int(Qt::Key_Left) << true;
        QTest::newRow("accented letters keep case") << QString::fromUtf8("é") << QString::fromUtf8("É")
                                                    << int(Qt::Key_Right) << false;
        QTest::newRow("one letter differs") << "rahasia" << "rahasiA1" << int(Qt::Key_1) << false;
        QTest::newRow("inner blank counts") << "a b" << "ab" << int(Qt::Key_B) << false;
    }

    void okRuleOnKeyRelease()
    {
        QFETCH(QString, passphrase);
        QFETCH(QString, confirmation);
        QFETCH(int, key);
        QFETCH(bool, enabled);

        TPassForm form;
        form.Edit1->setText(passphrase);
        form.Edit2->setText(confirmation);
        QTest::keyRelease(form.Edit2, Qt::Key(key));
        QCOMPARE(form.Button1->isEnabled(), enabled);
    }

    // OK follows every change of either field, however it is made: a
    // confirmation that stopped matching can never be pressed.
    void okFollowsEveryChangeOfEitherField()
    {
        TPassForm form;
        form.show();
        QTest::keyClicks(form.Edit1, "abc");
        QVERIFY(!form.Button1->isEnabled());
        QTest::keyClicks(form.Edit2, "ABC");
        QVERIFY(form.Button1->isEnabled());
        QTest::keyClicks(form.Edit1, "xyz");  // the change made after confirming
        QVERIFY(!form.Button1->isEnabled());
        form.Edit2->insert("xyz");  // pasted, no key released
        QVERIFY(form.Button1->isEnabled());
        form.Edit1->undo();
        QVERIFY(!form.Button1->isEnabled());
        form.Edit1->setText(" ABCxyz ");
        QVERIFY(form.Button1->isEnabled());
    }

    // Enter and Esc press no button; only the buttons and the close box end it.
    void onlyButtonsEndTheDialog()
    {
        TPassForm form;
        bool okEnabledByTyping = false;
        bool stillOpenAfterKeys = false;
        DialogDriver::OnNextModal([&](QDialog&) {
            QTest::keyClicks(form.Edit1, "x");
            QTest::keyClicks(form.Edit2, "x");
            okEnabledByTyping = form.Button1->isEnabled();
            for (QWidget* target : {static_cast<QWidget*>(form.Edit1), static_cast<QWidget*>(form.Edit2),
                                    static_cast<QWidget*>(form.Button1), static_cast<QWidget*>(form.Button2)}) {
                QTest::keyClick(target, Qt::Key_Return);
                QTest::keyClick(target, Qt::Key_Enter);
                QTest::keyClick(target, Qt::Key_Escape);
            }
            stillOpenAfterKeys = form.isVisible() && QApplication::activeModalWidget() == &form;
            form.Button1->click();
        });
        QVERIFY(form.AskPassphrase());
        QVERIFY(okEnabledByTyping);
        QVERIFY(stillOpenAfterKeys);

        DialogDriver::OnNextModal([&](QDialog&) { form.Button2->click(); });
        QVERIFY(!form.AskPassphrase());

        DialogDriver::OnNextModal([&](QDialog&) { form.close(); });
        QVERIFY(!form.AskPassphrase());
    }

    // Every use starts with empty fields and OK disabled, whatever the last use left.
    void askStartsEmptyAndDisabled()
    {
        TPassForm form;
        form.Edit1->setText("lama");
        form.Edit2->setText("lama");
        form.Button1->setEnabled(true);
        QString seen1 = "unset", seen2 = "unset";
        bool okEnabled = true;
        DialogDriver::OnNextModal([&](QDialog&) {
            seen1 = form.Edit1->text();
            seen2 = form.Edit2->text();
            okEnabled = form.Button1->isEnabled();
            form.Button2->click();
        });
        QVERIFY(!form.AskPassphrase());
        QCOMPARE(seen1, QString());
        QCOMPARE(seen2, QString());
        QVERIFY(!okEnabled);
    }

    // The key comes from Edit1 exactly as typed, in UTF-8; Edit2 never enters it.
    void keystreamFromEdit1AsTyped_data()
    {
        QTest::addColumn<QString>("edit1");
        QTest::addColumn<QString>("edit2");
        QTest::addColumn<QByteArray>("keyText");

        QTest::newRow("blanks and case kept") << "  abc" << "ABC" << QByteArray("  abc");
        QTest::newRow("empty") << "" << " " << QByteArray("");
        QTest::newRow("UTF-8 bytes") << QString::fromUtf8("kunci é") << QString::fromUtf8("KUNCI é")
                                     << QByteArray("kunci \xC3\xA9");
    }

    void keystreamFromEdit1AsTyped()
    {
        QFETCH(QString, edit1);
        QFETCH(QString, edit2);
        QFETCH(QByteArray, keyText);

        TPassForm form;
        form.Edit1->setText(edit1);
        form.Edit2->setText(edit2);
        form.init_PRNG();
        TKeystreamBlock first{}, second{};
        form.Next_Random(first);
        form.Next_Random(second);
        form.Close_PRNG();
        QVERIFY(!form.Keystream().Running());
        QVERIFY(first == firstBlockOf(keyText.toStdString()));
        QVERIFY(first != firstBlockOf(edit2.toUtf8().toStdString()));
        QVERIFY(first != second);

        // A new command starts the sequence afresh.
        form.init_PRNG();
        TKeystreamBlock again{};
        form.Next_Random(again);
        form.Close_PRNG();
        QVERIFY(again == first);
    }
};

KORVANTA_QT_TEST_MAIN(PassFormTest)
#include "PassFormTest.moc"
