// The guard that holds off the user's input while work runs the event loop part way through: what it drops, what
// it lets the program do, and the input that waits in the queue until the work is over.

#include "app/busy_scope.h"
#include "tests/app/user_input.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using userinput::closeAsTheUserDoes;
using userinput::queueClickAndSpace;

class BusyScopeTest : public QObject {
    Q_OBJECT

private slots:
    void inputQueuedDuringTheWorkIsDroppedWhenItEnds()
    {
        QPushButton button(QStringLiteral("Start"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        {
            const UserInputBlocker noInput;
            QTest::mouseClick(&button, Qt::LeftButton); // given while the event loop runs: dropped at once
            queueClickAndSpace(button);                  // given while the work keeps the loop from running
        }
        QCoreApplication::processEvents();
        QCOMPARE(clicks.count(), 0);

        // Once the work is over, input acts again, queued or not.
        queueClickAndSpace(button);
        QCoreApplication::processEvents();
        QCOMPARE(clicks.count(), 2);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 3);
    }

    void theProgramClosesItsOwnWindows_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("QWidget::close") << 0;
        QTest::newRow("QDialog::done") << 1;
        QTest::newRow("QDialog::accept") << 2;
        QTest::newRow("the box's own button, clicked by the program") << 3;
    }

    void theProgramClosesItsOwnWindows()
    {
        QFETCH(int, how);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Done"), QStringLiteral("Saved."), QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const UserInputBlocker noInput;
        const std::function<void()> closers[] = {
            [&] { box.close(); },
            [&] { box.done(0); },
            [&] { box.accept(); },
            [&] { box.button(QMessageBox::Ok)->click(); },
        };
        closers[how]();
        QVERIFY(!box.isVisible());
    }

    void theUsersCloseIsRefused()
    {
        QDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        {
            const UserInputBlocker noInput;
            closeAsTheUserDoes(dialog);
            QVERIFY(dialog.isVisible());
        }
        closeAsTheUserDoes(dialog);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(BusyScopeTest)
#include "busy_scope_test.moc"
